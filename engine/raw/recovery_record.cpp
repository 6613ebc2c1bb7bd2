#include "engine/raw/recovery_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "engine/drive/device_identity.h"
#include "engine/drive/scan_device.h"
#include "engine/drive/volume_services.h"
#include "engine/raw/probe_pattern.h"
#include "engine/raw/raw_seam.h"

namespace korvane::record {

namespace {

constexpr char kMagic[8] = {'K', 'O', 'R', 'V', 'R', 'E', 'C', '\0'};
constexpr uint32_t kVersion = 1;
constexpr uint64_t kSlotBytes = 4096;
constexpr uint64_t kAreasStart = 2 * kSlotBytes;
constexpr std::size_t kEntryBytes = 8 + 4 + 4 + 8 + 32;
constexpr std::size_t kMaxText = 255;
constexpr const char* kSuffix = ".rec";

uint64_t AreaStart(uint32_t area, uint64_t areaBytes) {
  return kAreasStart + area * areaBytes;
}

// Little-endian field writer and reader over a byte string.
struct Writer {
  std::string out;
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
  }
  void Bytes(const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
  void Text(const std::string& s) {
    const std::string t = s.substr(0, kMaxText);
    out += static_cast<char>(t.size());
    out += t;
  }
};

struct Reader {
  const uint8_t* p;
  std::size_t n, at = 0;
  bool ok = true;
  bool Take(std::size_t k) {
    if (!ok || n - at < k) return ok = false;
    return true;
  }
  uint32_t U32() {
    if (!Take(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{p[at + i]} << (8 * i);
    at += 4;
    return v;
  }
  uint64_t U64() {
    if (!Take(8)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t{p[at + i]} << (8 * i);
    at += 8;
    return v;
  }
  void Bytes(void* out, std::size_t k) {
    if (!Take(k)) return;
    std::memcpy(out, p + at, k);
    at += k;
  }
  std::string Text() {
    if (!Take(1)) return {};
    const std::size_t k = p[at++];
    if (!Take(k)) return {};
    std::string s(reinterpret_cast<const char*>(p + at), k);
    at += k;
    return s;
  }
};

struct Header {
  uint64_t sequence = 0;
  bool pending = false;
  uint32_t area = 0;
  uint64_t areaBytes = 0;
  uint32_t regionCount = 0;
  uint64_t dataBytes = 0;  // saved data in the area; the table follows it
  Digest tableHash{};
  DeviceIdentity identity;
};

// The header bytes: fields, then the SHA-256 of everything before it.
std::string EncodeHeader(const Header& h) {
  Writer w;
  w.Bytes(kMagic, sizeof kMagic);
  w.U32(kVersion);
  w.U32(h.pending ? 1 : 0);
  w.U64(h.sequence);
  w.U32(h.area);
  w.U64(h.areaBytes);
  w.U32(h.regionCount);
  w.U64(h.dataBytes);
  w.Bytes(h.tableHash.data(), h.tableHash.size());
  w.U32(h.identity.major);
  w.U32(h.identity.minor);
  w.U64(h.identity.sizeBytes);
  w.U32(h.identity.logicalBlockSize);
  w.Text(h.identity.serial);
  w.Text(h.identity.model);
  w.Text(h.identity.vendor);
  w.Text(h.identity.fsUuid);
  const Digest sum = Sha256Of(w.out.data(), w.out.size());
  w.Bytes(sum.data(), sum.size());
  w.out.resize(kSlotBytes, '\0');
  return w.out;
}

// Empty string when the slot holds a valid header; the reason otherwise.
std::string DecodeHeader(const uint8_t* slot, Header* h) {
  Reader r{slot, kSlotBytes};
  char magic[8];
  r.Bytes(magic, sizeof magic);
  if (std::memcmp(magic, kMagic, sizeof magic) != 0) return "标识不符";
  if (r.U32() != kVersion) return "版本不符";
  const uint32_t state = r.U32();
  h->pending = state == 1;
  h->sequence = r.U64();
  h->area = r.U32();
  h->areaBytes = r.U64();
  h->regionCount = r.U32();
  h->dataBytes = r.U64();
  r.Bytes(h->tableHash.data(), h->tableHash.size());
  h->identity.major = r.U32();
  h->identity.minor = r.U32();
  h->identity.sizeBytes = r.U64();
  h->identity.logicalBlockSize = r.U32();
  h->identity.serial = r.Text();
  h->identity.model = r.Text();
  h->identity.vendor = r.Text();
  h->identity.fsUuid = r.Text();
  const std::size_t covered = r.at;
  Digest stored{};
  r.Bytes(stored.data(), stored.size());
  if (!r.ok || Sha256Of(slot, covered) != stored) return "记录头校验和不符";
  if (state > 1 || h->area > 1) return "记录头内容无效";
  return {};
}

std::string EncodeTable(const std::vector<Region>& regions) {
  Writer w;
  for (const Region& r : regions) {
    w.U64(r.offset);
    w.U32(r.length);
    w.U32(r.pattern.kind);
    w.U64(r.pattern.seed);
    w.Bytes(r.hash.data(), r.hash.size());
  }
  return w.out;
}

bool PwriteAll(int fd, const void* data, std::size_t n, uint64_t at) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    at += static_cast<uint64_t>(w);
  }
  return true;
}

bool PreadAll(int fd, void* data, std::size_t n, uint64_t at) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;
      return false;
    }
    p += r;
    n -= static_cast<std::size_t>(r);
    at += static_cast<uint64_t>(r);
  }
  return true;
}

// A directory under `parentFd` that is ours and a real directory (never a symlink), made with
// `mode` if missing. -1 and errno otherwise.
int OpenOwnDirectory(int parentFd, const char* name, mode_t mode) {
  if (::mkdirat(parentFd, name, mode) != 0 && errno != EEXIST) return -1;
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0 ||
      ((mode & 077) == 0 && (st.st_mode & 077) != 0)) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

int OpenRoot() {
  const std::string root = raw_seam::RecordRoot();
  const auto slash = root.find_last_of('/');
  const std::string parent = slash == 0 ? "/" : root.substr(0, slash);
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return -1;
  const int fd = OpenOwnDirectory(parentFd, root.c_str() + slash + 1, 0755);
  const int saved = errno;
  ::close(parentFd);
  errno = saved;
  return fd;
}

// Opens records/ (0700) and pending/ (0755) under the root; false and errno on failure.
bool OpenDirectories(int* recordsFd, int* markersFd) {
  const int rootFd = OpenRoot();
  if (rootFd < 0) return false;
  *recordsFd = OpenOwnDirectory(rootFd, "records", 0700);
  *markersFd = *recordsFd < 0 ? -1 : OpenOwnDirectory(rootFd, "pending", 0755);
  const int saved = errno;
  ::close(rootFd);
  if (*markersFd < 0) {
    if (*recordsFd >= 0) ::close(*recordsFd);
    errno = saved;
    return false;
  }
  return true;
}

// The block devices the file system of directory fd `dirFd` lives on.
std::vector<dev_t> DevicesOfDirectory(int dirFd, const std::string& dirPath) {
  std::vector<dev_t> devices;
  struct stat st {};
  if (::fstat(dirFd, &st) == 0 && major(st.st_dev) != 0) devices.push_back(st.st_dev);
  // btrfs shows an anonymous st_dev: take the mount's source device too.
  if (const auto mount = FindMount(dirPath)) {
    struct stat src {};
    if (::stat(mount->source.c_str(), &src) == 0 && S_ISBLK(src.st_mode))
      devices.push_back(src.st_rdev);
  }
  return devices;
}

bool OwnedRegularFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 022) == 0;
}

}  // namespace

std::string RecordDirectory() {
  return raw_seam::RecordRoot() + "/records";
}
std::string MarkerDirectory() {
  return raw_seam::RecordRoot() + "/pending";
}

bool FillPattern(const Pattern& pattern, uint64_t deviceOffset, uint8_t* out, std::size_t length) {
  switch (pattern.kind) {
    case kPatternFill:
      std::memset(out, static_cast<int>(pattern.seed & 0xff), length);
      return true;
    case kPatternProbe: {
      const uint32_t block = ProbeBlockOf(pattern.seed);
      if (block < 512 || block > (1u << 20) || deviceOffset % block != 0 || length % block != 0)
        return false;
      FillProbe(ProbeSaltOf(pattern.seed), deviceOffset, block, out, length);
      return true;
    }
    default:
      return false;
  }
}

std::unique_ptr<RecoveryRecord> RecoveryRecord::Create(const std::string& devicePath,
                                                       uint64_t maxBatchBytes,
                                                       std::string* whyNot) {
  auto refuse = [&](const std::string& why) -> std::unique_ptr<RecoveryRecord> {
    if (whyNot != nullptr) *whyNot = "没有安全的地方存放恢复记录（" + why + "），未写入任何数据";
    return nullptr;
  };
  int err = 0;
  const auto identity = IdentifyDevice(devicePath, &err);
  if (!identity) return refuse(devicePath + "：" + DescribeOpenError(err));
  if (maxBatchBytes == 0 || maxBatchBytes > (uint64_t{1} << 36)) return refuse("批量大小无效");

  // On the drive itself, or on a device that contains it or that it contains, the record could
  // go down with the drive. Asked before anything is made: making the directories would write.
  const dev_t drive = makedev(identity->major, identity->minor);
  const std::string dir = RecordDirectory();
  auto onTheDrive = [&](int fd, const std::string& path) {
    for (const dev_t home : DevicesOfDirectory(fd, path))
      if (DeviceContains(drive, home) || DeviceContains(home, drive)) return true;
    return false;
  };
  {
    std::string existing = dir;
    int fd = -1;
    while ((fd = ::open(existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0 &&
           existing.size() > 1) {
      const auto slash = existing.find_last_of('/');
      existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
    const bool unsafe = fd >= 0 && onTheDrive(fd, existing);
    if (fd >= 0) ::close(fd);
    if (unsafe) return refuse(dir + " 位于被检测的磁盘 " + devicePath + " 上");
  }

  int recordsFd = -1, markersFd = -1;
  if (!OpenDirectories(&recordsFd, &markersFd)) return refuse(dir + "：" + std::strerror(errno));
  struct Closer {
    int a, b;
    ~Closer() {
      ::close(a);
      ::close(b);
    }
  } closer{recordsFd, markersFd};
  if (onTheDrive(recordsFd, dir)) return refuse(dir + " 位于被检测的磁盘 " + devicePath + " 上");

  auto r = std::unique_ptr<RecoveryRecord>(new RecoveryRecord());
  r->identity_ = *identity;
  r->maxBatchBytes_ = maxBatchBytes;
  r->areaBytes_ =
      (maxBatchBytes + uint64_t{kMaxRegionsPerBatch} * kEntryBytes + 4095) / 4096 * 4096;
  // Named by drive, time and process; unique even for records made in one instant.
  static std::atomic<uint32_t> made{0};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::string id = std::to_string(identity->major) + "_" + std::to_string(identity->minor) +
                         "-" + std::to_string(now.tv_sec) +
                         std::to_string(1000000000 + now.tv_nsec).substr(1) + "-" +
                         std::to_string(::getpid()) + "-" + std::to_string(made++);
  r->path_ = dir + "/" + id + kSuffix;
  r->markerPath_ = MarkerDirectory() + "/" + id;
  r->fd_ = ::openat(recordsFd, (id + kSuffix).c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (r->fd_ < 0) return refuse(r->path_ + "：" + std::strerror(errno));
  r->open_ = true;
  // Held while the record is in use: a repair started meanwhile leaves it to us.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(r->fd_, F_OFD_SETLK, &lock) != 0)
    return refuse(r->path_ + "：" + std::strerror(errno));
  // A first header (nothing pending) so that the file is valid from the start.
  if (::ftruncate(r->fd_, static_cast<off_t>(AreaStart(2, r->areaBytes_))) != 0 ||
      !r->WriteHeader(false) || ::fdatasync(r->fd_) != 0 || ::fsync(recordsFd) != 0)
    return refuse(r->path_ + "：" + std::strerror(errno));

  const int marker =
      ::openat(markersFd, id.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (marker < 0) return refuse(r->markerPath_ + "：" + std::strerror(errno));
  ::fchmod(marker, 0644);
  const std::string words = DescribeDrive(*identity) + "\n";
  const bool written = PwriteAll(marker, words.data(), words.size(), 0) && ::fsync(marker) == 0;
  ::close(marker);
  if (!written || ::fsync(markersFd) != 0)
    return refuse(r->markerPath_ + "：" + std::strerror(errno));
  return r;
}

RecoveryRecord::~RecoveryRecord() {
  if (fd_ >= 0) ::close(fd_);
  if (open_ && !pending_) DropRecord(path_);
}

bool RecoveryRecord::Fail(int err) {
  lastError_ = err != 0 ? err : EIO;
  return false;
}

bool RecoveryRecord::WriteHeader(bool pendingState) {
  Header h;
  h.sequence = ++sequence_;
  h.pending = pendingState;
  h.area = static_cast<uint32_t>(batch_ % 2);
  h.areaBytes = areaBytes_;
  h.regionCount = static_cast<uint32_t>(regions_.size());
  h.dataBytes = used_;
  const std::string table = EncodeTable(regions_);
  h.tableHash = Sha256Of(table.data(), table.size());
  h.identity = identity_;
  const std::string bytes = EncodeHeader(h);
  // Pending headers in slot 0, done ones in slot 1: the write that replaces a pending header
  // comes only after its batch is back in place.
  if (!PwriteAll(fd_, bytes.data(), bytes.size(), pendingState ? 0 : kSlotBytes))
    return Fail(errno);
  return true;
}

bool RecoveryRecord::Begin() {
  if (!open_ || pending_) return Fail(EINVAL);
  ++batch_;
  regions_.clear();
  dataOffsets_.clear();
  used_ = 0;
  return true;
}

bool RecoveryRecord::Add(uint64_t offset, const uint8_t* data, uint32_t length,
                         const Pattern& pattern) {
  const uint32_t block = std::max<uint32_t>(identity_.logicalBlockSize, 1);
  if (!open_ || pending_ || length == 0 || length > kMaxRegionBytes || length % block != 0 ||
      offset % block != 0 || offset > identity_.sizeBytes ||
      length > identity_.sizeBytes - offset || used_ + length > maxBatchBytes_ ||
      regions_.size() >= kMaxRegionsPerBatch)
    return Fail(EINVAL);
  const uint64_t at = AreaStart(batch_ % 2, areaBytes_) + used_;
  if (!PwriteAll(fd_, data, length, at)) return Fail(errno);
  Region r;
  r.offset = offset;
  r.length = length;
  r.pattern = pattern;
  r.hash = Sha256Of(data, length);
  regions_.push_back(r);
  dataOffsets_.push_back(at);
  used_ += length;
  return true;
}

bool RecoveryRecord::Commit() {
  if (!open_ || pending_ || regions_.empty()) return Fail(EINVAL);
  const std::string table = EncodeTable(regions_);
  if (!PwriteAll(fd_, table.data(), table.size(), AreaStart(batch_ % 2, areaBytes_) + used_))
    return Fail(errno);
  if (::fdatasync(fd_) != 0) return Fail(errno);
  if (!WriteHeader(true) || ::fdatasync(fd_) != 0) return Fail(errno);
  pending_ = true;
  return true;
}

bool RecoveryRecord::MarkDone() {
  if (!open_ || !pending_) return Fail(EINVAL);
  // Not flushed: should the done mark be lost, the repair finds every region in place and drops
  // the record; the next Commit's flush carries it anyway, before its area is reused.
  if (!WriteHeader(false)) return false;
  pending_ = false;
  return true;
}

bool RecoveryRecord::ReadSaved(std::size_t i, uint8_t* out) {
  if (i >= regions_.size()) return Fail(EINVAL);
  if (!PreadAll(fd_, out, regions_[i].length, dataOffsets_[i])) return Fail(errno);
  if (Sha256Of(out, regions_[i].length) != regions_[i].hash) return Fail(EIO);
  return true;
}

std::optional<LoadedRecord> LoadRecord(const std::string& path, std::string* why) {
  auto fail = [why](const std::string& reason) -> std::optional<LoadedRecord> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno == ELOOP ? "是符号链接" : std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (!OwnedRegularFile(fd)) return fail("不是 root 所有的普通文件");
  struct stat st {};
  ::fstat(fd, &st);
  const uint64_t fileBytes = static_cast<uint64_t>(st.st_size);

  std::vector<uint8_t> slots(2 * kSlotBytes, 0);
  if (fileBytes < kAreasStart || !PreadAll(fd, slots.data(), slots.size(), 0))
    return fail("文件不完整");
  Header best;
  bool found = false;
  std::string reason;
  for (int s = 0; s < 2; ++s) {
    Header h;
    const std::string r = DecodeHeader(slots.data() + s * kSlotBytes, &h);
    if (!r.empty()) {
      if (reason.empty()) reason = r;
      continue;
    }
    if (!found || h.sequence > best.sequence) best = h;
    found = true;
  }
  if (!found) return fail(reason);

  LoadedRecord rec;
  rec.path = path;
  const auto slash = path.find_last_of('/');
  rec.id = path.substr(slash + 1, path.size() - slash - 1 - std::strlen(kSuffix));
  rec.identity = best.identity;
  rec.pending = best.pending;
  rec.sequence = best.sequence;
  if (!best.pending) return rec;

  const uint64_t start = AreaStart(best.area, best.areaBytes);
  const uint64_t tableBytes = uint64_t{best.regionCount} * kEntryBytes;
  if (best.regionCount == 0 || best.regionCount > kMaxRegionsPerBatch ||
      best.areaBytes > (uint64_t{1} << 40) || best.dataBytes > best.areaBytes ||
      start + best.dataBytes + tableBytes > fileBytes)
    return fail("记录头内容无效");
  std::vector<uint8_t> table(tableBytes);
  if (!PreadAll(fd, table.data(), table.size(), start + best.dataBytes)) return fail("文件不完整");
  if (Sha256Of(table.data(), table.size()) != best.tableHash) return fail("区域表校验和不符");
  Reader r{table.data(), table.size()};
  const uint32_t block = std::max<uint32_t>(best.identity.logicalBlockSize, 1);
  uint64_t at = 0;
  for (uint32_t i = 0; i < best.regionCount; ++i) {
    Region g;
    g.offset = r.U64();
    g.length = r.U32();
    g.pattern.kind = r.U32();
    g.pattern.seed = r.U64();
    r.Bytes(g.hash.data(), g.hash.size());
    if (g.length == 0 || g.length > kMaxRegionBytes || g.length % block != 0 ||
        g.offset % block != 0 || g.offset > best.identity.sizeBytes ||
        g.length > best.identity.sizeBytes - g.offset)
      return fail("区域 " + std::to_string(i + 1) + " 超出磁盘范围");
    if (at + g.length > best.dataBytes) return fail("区域表内容无效");
    rec.regions.push_back(g);
    rec.dataOffsets.push_back(start + at);
    at += g.length;
  }
  return rec;
}

bool ReadSavedData(const LoadedRecord& record, std::size_t i, uint8_t* out) {
  const int fd = ::open(record.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = OwnedRegularFile(fd) &&
                  PreadAll(fd, out, record.regions[i].length, record.dataOffsets[i]) &&
                  Sha256Of(out, record.regions[i].length) == record.regions[i].hash;
  ::close(fd);
  return ok;
}

std::vector<std::string> RecordFiles() {
  std::vector<std::pair<int64_t, std::string>> found;
  const std::string dir = RecordDirectory();
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() <= std::strlen(kSuffix) ||
          name.compare(name.size() - std::strlen(kSuffix), std::string::npos, kSuffix) != 0)
        continue;
      struct stat st {};
      const std::string path = dir + "/" + name;
      if (::lstat(path.c_str(), &st) != 0) continue;
      found.emplace_back(static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                         path);
    }
    ::closedir(d);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& f : found) paths.push_back(std::move(f.second));
  return paths;
}

void DropRecord(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string name = path.substr(slash + 1);
  const std::string id = name.substr(0, name.size() - std::min(name.size(), std::strlen(kSuffix)));
  ::unlink(path.c_str());
  ::unlink((MarkerDirectory() + "/" + id).c_str());
  for (const std::string& dir : {RecordDirectory(), MarkerDirectory()}) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
}

}  // namespace korvane::record
