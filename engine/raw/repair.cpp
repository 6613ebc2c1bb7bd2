#include "engine/raw/repair.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <unordered_set>

#include "engine/drive/scan_device.h"
#include "engine/raw/recovery_record.h"

namespace korvane {

namespace {

using record::LoadedRecord;
using record::Region;

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

Buffer Aligned(std::size_t bytes) {
  return Buffer(static_cast<uint8_t*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096)));
}

uint64_t SectorKey(const uint8_t* p, std::size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

bool ReadDevice(int fd, uint8_t* buffer, const Region& r) {
  std::size_t done = 0;
  while (done < r.length) {
    const ssize_t n =
        ::pread(fd, buffer + done, r.length - done, static_cast<off_t>(r.offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int WriteDevice(int fd, const uint8_t* buffer, const Region& r) {
  std::size_t done = 0;
  while (done < r.length) {
    const ssize_t n =
        ::pwrite(fd, buffer + done, r.length - done, static_cast<off_t>(r.offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// The drive of a record: the same device, size, block size and names. A file-system UUID counts
// only when both sides have one: the pattern over a superblock hides it until the repair.
bool SameDrive(const DeviceIdentity& now, const DeviceIdentity& then) {
  return now.major == then.major && now.minor == then.minor && now.sizeBytes == then.sizeBytes &&
         now.logicalBlockSize == then.logicalBlockSize && now.serial == then.serial &&
         now.model == then.model && now.vendor == then.vendor &&
         (now.fsUuid.empty() || then.fsUuid.empty() || now.fsUuid == then.fsUuid);
}

std::string At(const std::string& device, uint64_t offset) {
  return device + " 偏移 " + std::to_string(offset) + " 字节";
}

// Holds a record's lock for as long as it lives; a record locked by a running helper is in use.
class RecordLock {
 public:
  explicit RecordLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  ~RecordLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool inUse() const { return fd_ >= 0 && !held_; }

 private:
  int fd_;
  bool held_ = false;
};

enum class Outcome { kInPlace, kRepaired, kKept, kInvalid, kInUse };

Outcome RepairOne(const std::string& path, WindowOps* pList) {
  auto say = [pList](const std::string& line) {
    if (pList != nullptr) pList->AddString(line);
  };
  const RecordLock lock(path);
  if (lock.inUse()) return Outcome::kInUse;
  std::string why;
  const auto rec = record::LoadRecord(path, &why);
  if (!rec) {
    say("恢复记录 " + path + " 无效（" + why + "），未写入任何数据，已保留");
    return Outcome::kInvalid;
  }
  if (!rec->pending) {
    record::DropRecord(path);
    return Outcome::kInPlace;
  }
  const std::string drive = DescribeDrive(rec->identity);
  const std::string device = DevicePathOf(rec->identity.major, rec->identity.minor);
  if (device.empty()) {
    say("磁盘 " + drive + " 不在，上次中断的检测留下的数据尚未恢复；插回后运行 " +
        std::string(kRepairCommand));
    return Outcome::kKept;
  }
  int err = 0;
  const auto now = IdentifyDevice(device, &err);
  if (!now || !SameDrive(*now, rec->identity)) {
    say("磁盘 " + device + " 不是恢复记录 " + path + " 所记的磁盘，未写入任何数据，恢复记录已保留");
    return Outcome::kKept;
  }

  // Everything is checked before a byte is written: the saved data against its hashes, then what
  // the drive holds now against the saved data and the patterns.
  const uint32_t sector = std::max<uint32_t>(rec->identity.logicalBlockSize, 512);
  std::unordered_set<uint64_t> known;  // sectors of saved data and of patterns of this batch
  uint32_t longest = 0;
  for (const Region& r : rec->regions) longest = std::max(longest, r.length);
  Buffer saved = Aligned(longest), onDrive = Aligned(longest);
  if (!saved || !onDrive) {
    say("内存不足，无法恢复 " + drive);
    return Outcome::kKept;
  }
  for (std::size_t i = 0; i < rec->regions.size(); ++i) {
    const Region& r = rec->regions[i];
    if (!record::ReadSavedData(*rec, i, saved.get())) {
      say("恢复记录 " + path + " 无效（数据校验和不符），未写入任何数据，已保留");
      return Outcome::kInvalid;
    }
    for (uint32_t s = 0; s < r.length; s += sector)
      known.insert(SectorKey(saved.get() + s, sector));
    if (record::FillPattern(r.pattern, r.offset, onDrive.get(), r.length))
      for (uint32_t s = 0; s < r.length; s += sector)
        known.insert(SectorKey(onDrive.get() + s, sector));
  }

  const int fd = ::open(device.c_str(), O_RDWR | O_DIRECT | O_CLOEXEC);
  if (fd < 0) {
    say("无法打开磁盘设备 " + device + "：" + DescribeOpenError(errno) +
        "，上次中断的检测留下的数据尚未恢复");
    return Outcome::kKept;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  std::vector<bool> toWrite(rec->regions.size(), false), leftAlone(rec->regions.size(), false);
  for (std::size_t i = 0; i < rec->regions.size(); ++i) {
    const Region& r = rec->regions[i];
    if (!ReadDevice(fd, onDrive.get(), r)) {
      say("无法读取 " + At(device, r.offset) + "（" + DescribeIoError(errno) +
          "），未写入任何数据，恢复记录已保留");
      return Outcome::kKept;
    }
    if (Sha256Of(onDrive.get(), r.length) == r.hash) continue;
    bool ours = true;
    for (uint32_t s = 0; s < r.length && ours; s += sector)
      ours = known.count(SectorKey(onDrive.get() + s, sector)) != 0;
    // A probe block stays on the drive while its file system runs: what was written there since
    // is the file system's, and putting the old data back would undo it.
    if (!ours && r.pattern.kind == record::kPatternProbe) {
      leftAlone[i] = true;
      continue;
    }
    if (!ours) {
      say(At(device, r.offset) + "处的数据在检测中断后已被改写，未写入任何数据，恢复记录已保留：" +
          path);
      return Outcome::kKept;
    }
    toWrite[i] = true;
  }
  const auto count = std::count(toWrite.begin(), toWrite.end(), true);
  if (count == 0) {
    record::DropRecord(path);
    return Outcome::kInPlace;
  }

  // Newest first, so writes through an alias are undone in the order they were made.
  for (std::size_t k = rec->regions.size(); k-- > 0;) {
    if (!toWrite[k]) continue;
    const Region& r = rec->regions[k];
    if (!record::ReadSavedData(*rec, k, saved.get())) {
      say("恢复记录 " + path + " 无效（数据校验和不符），恢复记录已保留");
      return Outcome::kInvalid;
    }
    if (const int e = WriteDevice(fd, saved.get(), r); e != 0) {
      say(At(device, r.offset) + "的原数据无法写回（" +
          (IsWriteRefusal(e) ? DescribeWriteRefusal(e) : DescribeIoError(e)) +
          "），恢复记录已保留");
      return Outcome::kKept;
    }
  }
  if (::fdatasync(fd) != 0) {
    say(At(device, 0) + "：写回后无法刷新磁盘缓存（" + DescribeIoError(errno) +
        "），恢复记录已保留");
    return Outcome::kKept;
  }
  for (std::size_t i = 0; i < rec->regions.size(); ++i) {
    const Region& r = rec->regions[i];
    if (leftAlone[i]) continue;
    bool equal = ReadDevice(fd, onDrive.get(), r) && Sha256Of(onDrive.get(), r.length) == r.hash;
    if (!equal && r.pattern.kind == record::kPatternProbe &&
        record::FillPattern(r.pattern, r.offset, saved.get(), r.length)) {
      // Past a counterfeit drive's real size a write back does not stay either: what counts
      // there is that no probe is left.
      bool probeLeft = false;
      for (uint32_t s = 0; s < r.length && !probeLeft; s += sector)
        probeLeft = std::memcmp(onDrive.get() + s, saved.get() + s, sector) == 0;
      equal = !probeLeft;
    }
    if (!equal && record::ReadSavedData(*rec, i, saved.get())) {
      // On a drive whose addresses alias, a region may hold another region's saved data.
      equal = true;
      for (uint32_t s = 0; s < r.length && equal; s += sector)
        equal = std::memcmp(onDrive.get() + s, saved.get() + s, sector) == 0;
    }
    if (!equal) {
      say(At(device, r.offset) + "写回后读出的数据与原数据不同，恢复记录已保留：" + path);
      return Outcome::kKept;
    }
  }
  record::DropRecord(path);
  say(device + " 上次中断的检测留下的 " + std::to_string(count) + " 处数据已恢复");
  return Outcome::kRepaired;
}

}  // namespace

std::vector<PendingRepair> PendingRepairs() {
  std::vector<PendingRepair> out;
  const std::string dir = record::MarkerDirectory();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name);
    PendingRepair p;
    p.id = e->d_name;
    std::getline(in, p.drive);
    out.push_back(std::move(p));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(),
            [](const PendingRepair& a, const PendingRepair& b) { return a.id < b.id; });
  return out;
}

RepairReport RunPendingRepairs(WindowOps* pList) {
  RepairReport report;
  auto files = record::RecordFiles();
  std::reverse(files.begin(), files.end());
  for (const std::string& path : files) {
    switch (RepairOne(path, pList)) {
      case Outcome::kInPlace:
        ++report.alreadyInPlace;
        break;
      case Outcome::kRepaired:
        ++report.repaired;
        break;
      case Outcome::kKept:
        ++report.kept;
        break;
      case Outcome::kInvalid:
        ++report.invalid;
        break;
      case Outcome::kInUse:
        break;  // another helper is working with it
    }
  }
  return report;
}

}  // namespace korvane
