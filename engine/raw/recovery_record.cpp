// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "engine/drive/full_io.h"
#include "engine/drive/scan_device.h"
#include "engine/drive/volume_services.h"
#include "engine/raw/probe_pattern.h"
#include "engine/raw/raw_seam.h"

namespace korvane::record {

namespace {

// Saves a drive's old data to a file before a test may overwrite it, and reads such a file back
// after an interruption. CreateFor makes the file; a batch then runs Begin, Add for its regions,
// Commit and MarkDone, and Covers can say yes only between the last two. Commit makes data, table,
// marker and pending header durable in that order. Batches alternate between two areas, and
// headers between two slots, with the higher sequence deciding which one counts. LoadRecord and
// ReadSavedData need only the file, not the object that wrote it.
constexpr char kMagic[8] = {'K', 'O', 'R', 'V', 'R', 'E', 'C', '\0'};
constexpr uint32_t kVersion = 1;
constexpr uint64_t kSlotBytes = 4096;
constexpr uint64_t kAreasStart = 2 * kSlotBytes;
// The bytes EncodeTable writes for one region: offset, length, pattern kind, pattern seed and
// hash, 56 in all. ParseRecord finds the table's size with it and CreateFor reserves room with it,
// so it must change together with the encoding.
constexpr std::size_t kEntryBytes = 8 + 4 + 4 + 8 + 32;
constexpr std::size_t kMaxText = 255;
constexpr const char* kSuffix = ".rec";

// Area 0 starts right behind the two header slots. Area 2 holds nothing, but its start is the end
// of the file, which CreateFor uses as the file's length. With areaBytes of 1048576 the areas
// start at 8192 and 1056768, and the file ends at 2105344.
uint64_t AreaStart(uint32_t area, uint64_t areaBytes) {
  return kAreasStart + area * areaBytes;
}

// Little-endian field writer and reader over a byte string.
struct Writer {
  std::string out;
  void U32(uint32_t v) {
    // The cast keeps the low byte of each shift, so 0x01020304 is written as 04 03 02 01 whatever
    // the machine's own byte order.
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
  }
  void Bytes(const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
  void Text(const std::string& s) {
    // Cut to what one length byte can express; without the cut, a size of 256 would be stored as 0
    // and every later field would be misread.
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
    // Failure is sticky: once ok is false no later read advances, even one that would fit.
    // DecodeHeader relies on this and looks at ok only after its last field.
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
    // The length byte comes from the file, so the text it promises is checked against what is left
    // before it is copied.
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
  // The hash covers just the fields written so far. DecodeHeader finds the same range by noting
  // where its own reading stopped, so both must handle the same fields in the same order.
  const Digest sum = Sha256Of(w.out.data(), w.out.size());
  w.Bytes(sum.data(), sum.size());
  w.out.resize(kSlotBytes, '\0');
  return w.out;
}

// kNone when the slot holds a valid header; the reason otherwise.
RecordProblem DecodeHeader(const uint8_t* slot, Header* h) {
  Reader r{slot, kSlotBytes};
  char magic[8];
  r.Bytes(magic, sizeof magic);
  if (std::memcmp(magic, kMagic, sizeof magic) != 0) return RecordProblem::kBadMagic;
  if (r.U32() != kVersion) return RecordProblem::kBadVersion;
  // Kept as the raw number until the hash has passed, so that a value other than 0 or 1 can be
  // refused below and not taken for done.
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
  // A field that ran past the slot counts as a checksum failure. On any failure h may be partly
  // filled, so the caller must look at the result first.
  if (!r.ok || Sha256Of(slot, covered) != stored) return RecordProblem::kHeaderChecksum;
  // Reached only with a matching hash, so these values were written this way and not damaged
  // later. An area above 1 would point behind the file's two areas.
  if (state > 1 || h->area > 1) return RecordProblem::kHeaderInvalid;
  return RecordProblem::kNone;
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

// A directory under `parentFd` that is ours and a real directory (never a symlink), made with
// `mode` if missing. -1 and errno otherwise.
int OpenOwnDirectory(int parentFd, const char* name, mode_t mode) {
  if (::mkdirat(parentFd, name, mode) != 0 && errno != EEXIST) return -1;
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // The directory must belong to the effective user and not be writable by others. If mode grants
  // others nothing, as for records/, an existing directory must grant them nothing either;
  // pending/ may be readable.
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
  // The root is expected to be an absolute path. Everything above its last part must already
  // exist, as only that part is made.
  const auto slash = root.find_last_of('/');
  const std::string parent = slash == 0 ? "/" : root.substr(0, slash);
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return -1;
  const int fd = OpenOwnDirectory(parentFd, root.c_str() + slash + 1, 0755);
  // close may change errno, so the value from opening the directory is kept across it for the
  // caller.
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
  // A failed records/ leaves markersFd at -1 as well, so this one test covers both failures.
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
  // A device number with major 0 belongs to no block device, so it would say nothing about which
  // disk holds the directory.
  if (::fstat(dirFd, &st) == 0 && major(st.st_dev) != 0) devices.push_back(st.st_dev);
  // btrfs shows an anonymous st_dev: take the mount's source device too.
  if (const auto mount = FindMount(dirPath)) {
    struct stat src {};
    if (::stat(mount->source.c_str(), &src) == 0 && S_ISBLK(src.st_mode))
      devices.push_back(src.st_rdev);
  }
  return devices;
}

// A record is an instruction to write to a disk: only one of the user running the repair (root,
// for the helper) that nobody else may change is followed.
bool OwnedRegularFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

bool Written(int fd, const void* data, std::size_t n, uint64_t at) {
  const IoResult r = WriteFullAt(fd, data, n, at);
  // Callers report failures through errno, so the error inside IoResult is copied there.
  if (!r.ok) errno = ErrnoOf(r);
  return r.ok;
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
      // Only the lowest byte of the seed matters: 0x1A5 fills with 0xA5.
      std::memset(out, static_cast<int>(pattern.seed & 0xff), length);
      return true;
    case kPatternProbe: {
      const uint32_t block = ProbeBlockOf(pattern.seed);
      // The block is unpacked from the seed and may come from a file, so its range is tested
      // first; a block of 0 never reaches the divisions. The region must also begin and end on a
      // block boundary.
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
                                                       uint64_t maxBatchBytes, RecordError* why) {
  int err = 0;
  const auto identity = IdentifyDevice(devicePath, &err);
  if (!identity) {
    if (why != nullptr) *why = {RecordProblem::kNoDevice, err, {}, devicePath};
    return nullptr;
  }
  return CreateFor(*identity, devicePath, maxBatchBytes, why);
}

std::unique_ptr<RecoveryRecord> RecoveryRecord::CreateFor(const DeviceIdentity& identity,
                                                          const std::string& devicePath,
                                                          uint64_t maxBatchBytes,
                                                          RecordError* why) {
  // Each refusal goes through here, so why carries the device path along with the reason, and the
  // caller may pass null.
  auto refuse = [&](RecordProblem problem, int err = 0,
                    const std::string& path = {}) -> std::unique_ptr<RecoveryRecord> {
    if (why != nullptr) *why = {problem, err, path, devicePath};
    return nullptr;
  };
  // Besides setting a ceiling of 64 GiB, this keeps the area arithmetic below far from overflow.
  if (maxBatchBytes == 0 || maxBatchBytes > (uint64_t{1} << 36))
    return refuse(RecordProblem::kBadBatchSize);

  // On the drive itself, or on a device that contains it or that it contains, the record could
  // go down with the drive. Asked before anything is made: making the directories would write.
  const dev_t drive = makedev(identity.major, identity.minor);
  const std::string dir = RecordDirectory();
  auto onTheDrive = [&](int fd, const std::string& path) {
    if (major(drive) == 0) return false;  // no kernel device: nothing to share a disk with
    for (const dev_t home : DevicesOfDirectory(fd, path))
      if (DeviceContains(drive, home) || DeviceContains(home, drive)) return true;
    return false;
  };
  {
    std::string existing = dir;
    int fd = -1;
    // Finds the nearest folder that can be opened, going up one level per failure: "/a/b/records",
    // "/a/b", "/a", "/". The question is put to that folder because the missing ones would be made
    // on its file system.
    while ((fd = ::open(existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0 &&
           existing.size() > 1) {
      const auto slash = existing.find_last_of('/');
      existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
    const bool unsafe = fd >= 0 && onTheDrive(fd, existing);
    if (fd >= 0) ::close(fd);
    if (unsafe) return refuse(RecordProblem::kOnTheDrive, 0, dir);
  }

  int recordsFd = -1, markersFd = -1;
  if (!OpenDirectories(&recordsFd, &markersFd))
    return refuse(RecordProblem::kCannotMake, errno, dir);
  // Closes both directory descriptors on each return below; the record itself keeps only its own
  // file open.
  struct Closer {
    int a, b;
    ~Closer() {
      ::close(a);
      ::close(b);
    }
  } closer{recordsFd, markersFd};
  // Asked again of the directory actually opened, since the first look may have judged a parent
  // only.
  if (onTheDrive(recordsFd, dir)) return refuse(RecordProblem::kOnTheDrive, 0, dir);

  auto r = std::unique_ptr<RecoveryRecord>(new RecoveryRecord());
  r->identity_ = identity;
  r->device_ = devicePath;
  r->maxBatchBytes_ = maxBatchBytes;
  // An area must hold a full batch and the largest possible table behind it, so Commit always has
  // room for its table. The sum is rounded up to a multiple of 4096: 10000 becomes (10000 + 4095)
  // / 4096 * 4096 = 12288.
  r->areaBytes_ =
      (maxBatchBytes + uint64_t{kMaxRegionsPerBatch} * kEntryBytes + 4095) / 4096 * 4096;
  // Named by drive, time and process; unique even for records made in one instant.
  static std::atomic<uint32_t> made{0};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::string id = std::to_string(identity.major) + "_" + std::to_string(identity.minor) +
                         "-" + std::to_string(now.tv_sec) +
                         std::to_string(1000000000 + now.tv_nsec).substr(1) + "-" +
                         std::to_string(::getpid()) + "-" + std::to_string(made++);
  r->path_ = dir + "/" + id + kSuffix;
  r->markerPath_ = MarkerDirectory() + "/" + id;
  // O_EXCL makes an existing name an error, so one record never takes over the file of another.
  r->fd_ = ::openat(recordsFd, (id + kSuffix).c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (r->fd_ < 0) return refuse(RecordProblem::kCannotMake, errno, r->path_);
  // From here on the destructor removes the file, so a refusal further down leaves no half-made
  // record behind. It is set only after the open succeeded, because before that there is nothing
  // of ours to remove.
  r->open_ = true;
  // Held while the record is in use: a repair started meanwhile leaves it to us.
  struct flock lock {};
  // The zeroed start and length make the lock span the whole file. An F_OFD lock belongs to this
  // open file and not to the process, so closing another descriptor of the same file does not
  // release it.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(r->fd_, F_OFD_SETLK, &lock) != 0)
    return refuse(RecordProblem::kCannotMake, errno, r->path_);
  // A first header (nothing pending) so that the file is valid from the start.
  if (::ftruncate(r->fd_, static_cast<off_t>(AreaStart(2, r->areaBytes_))) != 0 ||
      !r->WriteHeader(false) || ::fdatasync(r->fd_) != 0 || ::fsync(recordsFd) != 0)
    return refuse(RecordProblem::kCannotMake, errno, r->path_);
  // The marker's directory is checked now, so that a batch never fails for want of it.
  if (::faccessat(markersFd, ".", W_OK, AT_EACCESS) != 0)
    return refuse(RecordProblem::kCannotMake, errno, MarkerDirectory());
  return r;
}

RecoveryRecord::~RecoveryRecord() {
  if (fd_ >= 0) ::close(fd_);
  // A pending record stays on disk with its marker, because its saved data may be the only copy
  // left. Any other record has nothing to restore and is removed.
  if (open_ && !pending_) DropRecord(path_);
}

bool RecoveryRecord::Fail(int err) {
  // An error of 0 becomes EIO, so after a failure lastError_ is never 0. The false result lets
  // callers fail in a single return.
  lastError_ = err != 0 ? err : EIO;
  return false;
}

bool RecoveryRecord::WriteHeader(bool pendingState) {
  Header h;
  // Raised for each header, even if its write then fails, so a later header outranks those before
  // it. If the last done mark had n, Commit writes n + 1 into slot 0 and MarkDone n + 2 into slot
  // 1.
  h.sequence = ++sequence_;
  h.pending = pendingState;
  h.area = static_cast<uint32_t>(batch_ % 2);
  h.areaBytes = areaBytes_;
  h.regionCount = static_cast<uint32_t>(regions_.size());
  h.dataBytes = used_;
  // Encoded afresh from regions_, and the bytes must equal the table Commit has just written, or
  // ParseRecord would reject it. Nothing may change regions_ between the two.
  const std::string table = EncodeTable(regions_);
  h.tableHash = Sha256Of(table.data(), table.size());
  h.identity = identity_;
  const std::string bytes = EncodeHeader(h);
  // Pending headers in slot 0, done ones in slot 1: the write that replaces a pending header
  // comes only after its batch is back in place.
  if (!Written(fd_, bytes.data(), bytes.size(), pendingState ? 0 : kSlotBytes)) return Fail(errno);
  return true;
}

// The world-readable word that a repair is due: durable before anything is overwritten.
bool RecoveryRecord::WriteMarker() {
  // Once up, the marker is not written again until RemoveMarker clears the flag.
  if (markerUp_) return true;
  const std::string dir = MarkerDirectory();
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return Fail(errno);
  const std::string name = markerPath_.substr(markerPath_.find_last_of('/') + 1);
  const int marker =
      ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = marker >= 0;
  // The umask can strip bits from the mode given to openat, so fchmod sets 0644 outright; other
  // users must be able to read the marker.
  if (ok) {
    ::fchmod(marker, 0644);
    const std::string words = DescribeDrive(identity_) + "\n";
    ok = Written(marker, words.data(), words.size(), 0) && ::fsync(marker) == 0;
    const int saved = errno;
    ::close(marker);
    errno = saved;
  }
  // Syncing the file keeps its words; syncing the directory keeps its name. Both are needed for
  // the marker to be found after a crash.
  ok = ok && ::fsync(dirFd) == 0;
  const int saved = errno;
  ::close(dirFd);
  // The marker file may exist even so. markerUp_ stays false, and DropRecord removes the file by
  // the record's id.
  if (!ok) return Fail(saved);
  markerUp_ = true;
  return true;
}

// Not flushed: should the removal be lost, a later repair finds the batch done and says nothing.
void RecoveryRecord::RemoveMarker() {
  if (markerUp_) ::unlink(markerPath_.c_str());
  markerUp_ = false;
}

bool RecoveryRecord::Begin() {
  // Refused while a batch is pending, since regions_ then still describes old data that may have
  // to go back.
  if (!open_ || pending_) return Fail(EINVAL);
  // Moves to the other area, so the previous batch's saved data and table survive while the new
  // batch is filled. The file itself is not touched until Add.
  ++batch_;
  regions_.clear();
  dataOffsets_.clear();
  used_ = 0;
  return true;
}

bool RecoveryRecord::Add(uint64_t offset, const uint8_t* data, uint32_t length,
                         const Pattern& pattern) {
  const uint32_t block = std::max<uint32_t>(identity_.logicalBlockSize, 1);
  // offset is compared with the size before the subtraction, which therefore cannot wrap. The
  // limits mirror those in ParseRecord, so an accepted region is also accepted when read back; the
  // last two keep data and table inside the area.
  if (!open_ || pending_ || length == 0 || length > kMaxRegionBytes || length % block != 0 ||
      offset % block != 0 || offset > identity_.sizeBytes ||
      length > identity_.sizeBytes - offset || used_ + length > maxBatchBytes_ ||
      regions_.size() >= kMaxRegionsPerBatch)
    return Fail(EINVAL);
  // Regions are packed end to end. With areaBytes_ of 1048576, batch 3 uses area 1: its first
  // region goes to 8192 + 1048576 = 1056768, and after 4096 bytes the next goes to 1060864.
  const uint64_t at = AreaStart(batch_ % 2, areaBytes_) + used_;
  // Not flushed here; one flush in Commit covers the whole batch. On failure the lists and used_
  // are unchanged, so the same space is written again by the next Add.
  if (!Written(fd_, data, length, at)) return Fail(errno);
  Region r;
  r.offset = offset;
  r.length = length;
  r.pattern = pattern;
  r.hash = Sha256Of(data, length);
  // regions_ and dataOffsets_ grow together, as ReadSaved uses one index for both.
  regions_.push_back(r);
  dataOffsets_.push_back(at);
  used_ += length;
  return true;
}

bool RecoveryRecord::Commit() {
  // An empty batch is refused because ParseRecord rejects a pending header without regions.
  if (!open_ || pending_ || regions_.empty()) return Fail(EINVAL);
  const std::string table = EncodeTable(regions_);
  if (!Written(fd_, table.data(), table.size(), AreaStart(batch_ % 2, areaBytes_) + used_))
    return Fail(errno);
  // Data and table must be durable before a header points to them. Otherwise a crash could leave a
  // valid pending header over old data that never reached the disk.
  if (::fdatasync(fd_) != 0) return Fail(errno);
  if (!WriteMarker()) return false;
  if (!WriteHeader(true) || ::fdatasync(fd_) != 0) return Fail(errno);
  // Set last: this is what lets Covers say yes, so no write to the drive is allowed before the
  // pending header is durable.
  pending_ = true;
  return true;
}

bool RecoveryRecord::MarkDone() {
  if (!open_ || !pending_) return Fail(EINVAL);
  // Not flushed: should the done mark be lost, the repair finds every region in place and drops
  // the record; the next Commit's flush carries it anyway, before its area is reused.
  if (!WriteHeader(false)) return false;
  pending_ = false;
  RemoveMarker();
  return true;
}

bool RecoveryRecord::Covers(uint64_t offset, uint64_t length) const {
  // Regions that were added but not committed do not count, because their old data might not
  // survive a crash.
  if (!pending_) return false;
  // Regions of a batch are few and mostly in order: walk them, joining what touches.
  uint64_t from = offset;
  const uint64_t end = offset + length;
  // The outer loop repeats while a pass gets further, so regions may be stored in any order. With
  // regions 4096-8192 and 0-4096, a write of 4096 bytes at 2048 moves from to 4096 in the first
  // pass and to 8192 in the second, past its end at 6144. A gap stops the progress and gives
  // false.
  bool moved = true;
  while (from < end && moved) {
    moved = false;
    for (const Region& r : regions_) {
      if (r.offset <= from && from < r.offset + r.length) {
        from = r.offset + r.length;
        moved = true;
      }
    }
  }
  return from >= end;
}

bool RecoveryRecord::ReadSaved(std::size_t i, uint8_t* out) {
  // Regions stay listed after Commit and MarkDone until the next Begin, so they can be read back
  // for that long.
  if (i >= regions_.size()) return Fail(EINVAL);
  const IoResult r = ReadFullAt(fd_, out, regions_[i].length, dataOffsets_[i]);
  if (!r.ok) return Fail(ErrnoOf(r));
  // A full read with the wrong contents is reported as EIO; out then holds data that must not be
  // written back.
  if (Sha256Of(out, regions_[i].length) != regions_[i].hash) return Fail(EIO);
  return true;
}

std::optional<LoadedRecord> ParseRecord(
    uint64_t fileBytes, const std::function<bool(void* out, std::size_t n, uint64_t at)>& readAt,
    RecordError* why) {
  auto fail = [why](RecordProblem problem, uint32_t region = 0) -> std::optional<LoadedRecord> {
    if (why != nullptr) {
      // Only these two fields are set, which leaves the path LoadRecord stored beforehand.
      why->problem = problem;
      why->region = region;
    }
    return std::nullopt;
  };
  std::vector<uint8_t> slots(2 * kSlotBytes, 0);
  // Both slots are read in one go, so a file shorter than 8192 bytes cannot be a record.
  if (fileBytes < kAreasStart || !readAt(slots.data(), slots.size(), 0))
    return fail(RecordProblem::kTruncated);
  Header best;
  bool found = false;
  RecordProblem reason = RecordProblem::kNone;
  for (int s = 0; s < 2; ++s) {
    Header h;
    const RecordProblem r = DecodeHeader(slots.data() + s * kSlotBytes, &h);
    if (r != RecordProblem::kNone) {
      if (reason == RecordProblem::kNone) reason = r;
      continue;
    }
    // Normally both slots are valid: a done mark with the higher sequence overrides the pending
    // header before it, and the next Commit overrides that done mark. If the newer one was torn in
    // writing, its hash fails and the older one decides.
    if (!found || h.sequence > best.sequence) best = h;
    found = true;
  }
  if (!found) return fail(reason);

  LoadedRecord rec;
  rec.identity = best.identity;
  rec.pending = best.pending;
  rec.sequence = best.sequence;
  // With nothing pending there is nothing to restore, so the regions stay empty and the table is
  // not read.
  if (!best.pending) return rec;

  const uint64_t tableBytes = uint64_t{best.regionCount} * kEntryBytes;
  // The header's numbers are limited before they size an allocation or a read. The file must reach
  // the end of the table, which holds even for a barely used area because CreateFor extends the
  // file to full length at the start.
  if (best.regionCount == 0 || best.regionCount > kMaxRegionsPerBatch ||
      best.areaBytes > (uint64_t{1} << 40) || best.dataBytes > best.areaBytes ||
      AreaStart(best.area, best.areaBytes) + best.dataBytes + tableBytes > fileBytes)
    return fail(RecordProblem::kHeaderInvalid);
  const uint64_t start = AreaStart(best.area, best.areaBytes);
  std::vector<uint8_t> table(tableBytes);
  if (!readAt(table.data(), table.size(), start + best.dataBytes))
    return fail(RecordProblem::kTruncated);
  if (Sha256Of(table.data(), table.size()) != best.tableHash)
    return fail(RecordProblem::kTableChecksum);
  // The table is exactly regionCount entries of 56 bytes and the loop reads 56 per turn, so the
  // reader cannot run short.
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
    // A region must lie wholly on the drive and on block boundaries. Testing offset first keeps
    // sizeBytes - offset from wrapping, and the index i tells the caller which entry failed.
    if (g.length == 0 || g.length > kMaxRegionBytes || g.length % block != 0 ||
        g.offset % block != 0 || g.offset > best.identity.sizeBytes ||
        g.length > best.identity.sizeBytes - g.offset)
      return fail(RecordProblem::kRegionOutOfBounds, i);
    if (at + g.length > best.dataBytes) return fail(RecordProblem::kTableInvalid);
    rec.regions.push_back(g);
    // The table stores no file positions; they follow from the order of entries. Lengths 4096 and
    // 8192 put the second piece at start + 4096 and a third at start + 12288.
    rec.dataOffsets.push_back(start + at);
    at += g.length;
  }
  return rec;
}

std::optional<LoadedRecord> LoadRecord(const std::string& path, RecordError* why) {
  auto fail = [&](RecordProblem problem, int err = 0) -> std::optional<LoadedRecord> {
    if (why != nullptr) *why = {problem, err, path, {}, 0};
    return std::nullopt;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return errno == ELOOP ? fail(RecordProblem::kSymlink) : fail(RecordProblem::kCannotOpen, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Checked on the open descriptor, so replacing the path afterwards does not change which file is
  // read.
  if (!OwnedRegularFile(fd)) return fail(RecordProblem::kNotOwned);
  struct stat st {};
  ::fstat(fd, &st);
  if (why != nullptr) why->path = path;
  auto rec = ParseRecord(
      static_cast<uint64_t>(st.st_size),
      [fd](void* out, std::size_t n, uint64_t at) { return ReadFullAt(fd, out, n, at).ok; }, why);
  if (!rec) return std::nullopt;
  rec->path = path;
  const auto slash = path.find_last_of('/');
  // The id doubles as the marker's name, so it has to be cut the same way as in DropRecord.
  rec->id = path.substr(slash + 1, path.size() - slash - 1 - std::strlen(kSuffix));
  return rec;
}

bool ReadSavedData(const LoadedRecord& record, std::size_t i, uint8_t* out) {
  const int fd = ::open(record.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // Evaluated left to right: the owner first, then the read, then the hash, so bytes from a file
  // that fails the first test are never read into out. There is no range check on i.
  const bool ok = OwnedRegularFile(fd) &&
                  ReadFullAt(fd, out, record.regions[i].length, record.dataOffsets[i]).ok &&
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
      // Seconds and nanoseconds are joined into one number, so records written within the same
      // second still sort by age.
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
  // Both directories are synced even if an unlink failed or the marker was already gone; errors
  // are not reported to the caller.
  for (const std::string& dir : {RecordDirectory(), MarkerDirectory()}) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
}

}  // namespace korvane::record
