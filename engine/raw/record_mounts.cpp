// SPDX-License-Identifier: GPL-3.0-or-later
// The mount notes' files: their bytes, where they live, how they are read back and removed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "engine/drive/full_io.h"
#include "engine/raw/mount_record.h"
#include "engine/raw/record_internal.h"
#include "engine/raw/sha256.h"

namespace korvane::record {

using namespace internal;
using access::StickMount;

namespace {

// Turns a drive's identity and its list of mounts into a checksummed text file, and reads that
// file back only if every line passes its checks. Remember writes the file under records/, keeps
// it open and locked, and puts a marker under pending/ once the file is durable. The held lock is
// what MountRecordInUse tests, so a record whose holder has gone reads as idle. LoadMountRecord
// goes through DecodeMounts, which refuses the whole record rather than drop one bad mount. Forget
// and DropMountRecord take file and marker away again.
constexpr const char* kMountSuffix = ".mounts";
constexpr const char* kMagicLine = "korvane-mounts 1";
constexpr std::size_t kMostBytes = 1 << 20;
constexpr std::size_t kMostMounts = 64;
constexpr std::size_t kMostArgs = 64;

// Names and paths may hold spaces or line breaks, which would split a field when DecodeMounts
// reads it with >>. "ab" becomes "x6162" and an empty string "x"; a truly empty field would be
// skipped and shift all that follow it.
std::string Hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "x";  // never an empty field
  // Unsigned, so that a byte above 0x7f shifts to 8..15 and not to a negative index.
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool Unhex(const std::string& field, std::string* out) {
  // The 'x' plus two digits per byte makes an odd length: "x6162" has 5 characters.
  if (field.empty() || field[0] != 'x' || field.size() % 2 != 1) return false;
  out->clear();
  auto value = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (std::size_t i = 1; i < field.size(); i += 2) {
    const int hi = value(field[i]), lo = value(field[i + 1]);
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi * 16 + lo);
  }
  // A NUL would cut the string short wherever it is later passed on as a C string.
  return out->find('\0') == std::string::npos;
}

// An absolute path without "." or ".." parts: what a mount point or a program must be.
bool PlainAbsolute(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  std::size_t at = 1;
  // Up to and including size(), so a trailing slash gives an empty part. Empty parts pass;
  // "/media/../etc" gives "media", then "..", and is refused.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    if (part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

// The order of fields here is the order DecodeMounts extracts them in: change both together, and
// kMagicLine with them.
std::string Body(const DeviceIdentity& id, const std::vector<StickMount>& mounts) {
  std::ostringstream out;
  out << kMagicLine << "\n";
  out << "identity " << id.major << " " << id.minor << " " << id.sizeBytes << " "
      << id.logicalBlockSize << " " << Hex(id.serial) << " " << Hex(id.model) << " "
      << Hex(id.vendor) << " " << Hex(id.fsUuid) << "\n";
  for (const StickMount& m : mounts) {
    // The argument count ends the fixed fields, so the reader knows how many hex fields follow it.
    out << "mount " << static_cast<int>(m.way) << " " << Hex(m.mountPoint) << " " << Hex(m.root)
        << " " << Hex(m.fsType) << " " << Hex(m.source) << " " << m.sourceDevice << " "
        << m.fileSystem << " " << m.flags << " " << Hex(m.data) << " " << Hex(m.bindFrom) << " "
        << static_cast<int>(m.guard) << " " << m.folderFlags << " " << m.fuseCommand.size();
    for (const std::string& a : m.fuseCommand) out << " " << Hex(a);
    out << "\n";
  }
  return out.str();
}

// The marker's name for a record path: "/r/8_1-5-mounts.mounts" gives "8_1-5-mounts", the id_ that
// Remember named the marker by. The min keeps a name shorter than the suffix from wrapping the
// unsigned length.
std::string IdOf(const std::string& path) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  return name.substr(0, name.size() - std::min(name.size(), std::strlen(kMountSuffix)));
}

// Makes removed names durable. A failure is not reported.
void SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

std::string EncodeMounts(const DeviceIdentity& identity, const std::vector<StickMount>& mounts) {
  const std::string body = Body(identity, mounts);
  return body + "sha256 " + HexOf(Sha256Of(body.data(), body.size())) + "\n";
}

std::optional<LoadedMounts> DecodeMounts(const std::string& text) {
  // The last match is the checksum line, since the free text before it is hex and cannot spell
  // "sha256 ".
  const auto sumAt = text.rfind("sha256 ");
  if (sumAt == std::string::npos || text.size() > kMostBytes) return std::nullopt;
  const std::string body = text.substr(0, sumAt);
  // Compares the whole rest of the text, so anything after the checksum's line break is refused
  // too.
  if (text.substr(sumAt) != "sha256 " + HexOf(Sha256Of(body.data(), body.size())) + "\n")
    return std::nullopt;
  std::istringstream in(body);
  std::string line;
  if (!std::getline(in, line) || line != kMagicLine) return std::nullopt;
  LoadedMounts loaded;
  DeviceIdentity& id = loaded.identity;
  {
    if (!std::getline(in, line)) return std::nullopt;
    std::istringstream f(line);
    std::string word, serial, model, vendor, uuid;
    if (!(f >> word >> id.major >> id.minor >> id.sizeBytes >> id.logicalBlockSize >> serial >>
          model >> vendor >> uuid) ||
        word != "identity" || !Unhex(serial, &id.serial) || !Unhex(model, &id.model) ||
        !Unhex(vendor, &id.vendor) || !Unhex(uuid, &id.fsUuid))
      return std::nullopt;
  }
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string word, point, root, type, source, data, bind;
    int way = 0, guard = 0;
    uint64_t sourceDevice = 0, fileSystem = 0;
    std::size_t args = 0;
    StickMount m;
    // way and guard are read as plain ints and held to 0..2 before the casts to their enums below.
    // The cap on args is checked before the loop that trusts it as a count.
    if (!(f >> word >> way >> point >> root >> type >> source >> sourceDevice >> fileSystem >>
          m.flags >> data >> bind >> guard >> m.folderFlags >> args) ||
        word != "mount" || way < 0 || way > 2 || guard < 0 || guard > 2 || args > kMostArgs ||
        !Unhex(point, &m.mountPoint) || !Unhex(root, &m.root) || !Unhex(type, &m.fsType) ||
        !Unhex(source, &m.source) || !Unhex(data, &m.data) || !Unhex(bind, &m.bindFrom))
      return std::nullopt;
    m.way = static_cast<StickMount::Way>(way);
    m.guard = static_cast<access::Guard>(guard);
    m.sourceDevice = static_cast<dev_t>(sourceDevice);
    m.fileSystem = static_cast<dev_t>(fileSystem);
    for (std::size_t i = 0; i < args; ++i) {
      std::string a, text;
      if (!(f >> a) || !Unhex(a, &text)) return std::nullopt;
      m.fuseCommand.push_back(text);
    }
    // "/" passes PlainAbsolute, its only part being empty, so it is refused by name. A kFuse mount
    // needs a command of at least three words starting with a program's absolute path, a kBind
    // mount an absolute path to bind from.
    if (!PlainAbsolute(m.mountPoint) || m.mountPoint == "/" ||
        (m.way == StickMount::Way::kFuse &&
         (m.fuseCommand.size() < 3 || !PlainAbsolute(m.fuseCommand.front()))) ||
        (m.way == StickMount::Way::kBind && !PlainAbsolute(m.bindFrom)))
      return std::nullopt;
    loaded.mounts.push_back(std::move(m));
    // Checked after the push: the 64th mount is accepted, the 65th refuses the record.
    if (loaded.mounts.size() > kMostMounts) return std::nullopt;
  }
  return loaded;
}

MountRecord::MountRecord(const DeviceIdentity& identity) : identity_(identity) {}

// Closes the file but leaves it and its marker on disk. The lock goes with the descriptor, so a
// record not forgotten first is from then on free for a repair to take.
MountRecord::~MountRecord() {
  if (fd_ >= 0) ::close(fd_);
}

bool MountRecord::Remember(const std::vector<StickMount>& mounts) {
  // Unlinks only while fd_ is open, which means this object created the file: when O_EXCL finds
  // the name taken, that other file stays. A failure never leaves 0 in lastError_.
  auto fail = [this](int err) {
    lastError_ = err != 0 ? err : EIO;
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
      ::unlink(path_.c_str());
    }
    return false;
  };
  const std::string dir = RecordDirectory();
  // Asked before OpenDirectories, which would otherwise create folders on the very drive
  // concerned.
  if (NearestFolderOnDrive(identity_, dir)) return fail(EXDEV);
  const OpenedDirectories dirs;
  if (!dirs.ok) return fail(errno);
  const int recordsFd = dirs.records, markersFd = dirs.markers;
  // Asked again of the directory actually opened, the one the file is created in.
  if (DirectoryOnDrive(identity_, recordsFd, dir)) return fail(EXDEV);
  id_ = NewRecordId(identity_) + "-mounts";
  path_ = dir + "/" + id_ + kMountSuffix;
  fd_ = ::openat(recordsFd, (id_ + kMountSuffix).c_str(),
                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return fail(errno);
  // Zeroed start and length cover the whole file. The lock belongs to the open file description,
  // so it lasts as long as fd_ and conflicts even with another open in this process.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) return fail(errno);
  const std::string text = EncodeMounts(identity_, mounts);
  // File first, then the directory entry: both must be durable before a marker may point to them.
  if (!Written(fd_, text.data(), text.size(), 0) || ::fsync(fd_) != 0 || ::fsync(recordsFd) != 0)
    return fail(errno);
  // The marker last: a window that finds it asks for the repair that mounts the stick back.
  const int marker =
      ::openat(markersFd, id_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  // The umask can take bits off the mode given to openat, so fchmod sets 0644 outright.
  if (marker < 0) return fail(errno);
  ::fchmod(marker, 0644);
  const std::string words = DescribeDrive(identity_) + "\n";
  const bool ok = Written(marker, words.data(), words.size(), 0) && ::fsync(marker) == 0;
  // Kept because close may change errno.
  const int saved = errno;
  ::close(marker);
  if (!ok || ::fsync(markersFd) != 0) {
    ::unlinkat(markersFd, id_.c_str(), 0);
    return fail(ok ? errno : saved);
  }
  return true;
}

void MountRecord::Forget() {
  if (path_.empty()) return;
  // Dropped while the lock is still held: closed first, the record would look abandoned to
  // MountRecordInUse for a moment.
  DropMountRecord(path_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Makes a second Forget do nothing.
  path_.clear();
}

std::vector<std::string> MountRecordFiles() {
  return FilesEndingIn(kMountSuffix);
}

std::optional<LoadedMounts> LoadMountRecord(const std::string& path, RecordError* why) {
  auto fail = [&](RecordProblem problem, int err = 0) -> std::optional<LoadedMounts> {
    if (why != nullptr) *why = {problem, err, path, {}, 0};
    return std::nullopt;
  };
  const OwnedFd file = OpenOwnedRecord(path, why);
  if (file.fd < 0) return std::nullopt;
  const int fd = file.fd;
  // One byte more than allowed, so that an oversized file shows up as too long in DecodeMounts
  // instead of being cut to fit.
  std::string text(kMostBytes + 1, '\0');
  const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
  if (n < 0) return fail(RecordProblem::kCannotOpen, errno);
  text.resize(static_cast<std::size_t>(n));
  auto loaded = DecodeMounts(text);
  // DecodeMounts gives no reason, so a bad field is reported the same way as a bad checksum.
  if (!loaded) return fail(RecordProblem::kHeaderChecksum);
  loaded->path = path;
  return loaded;
}

bool MountRecordInUse(const std::string& path) {
  // Opened for writing because a write lock needs a writable descriptor. A file that cannot be
  // opened counts as not in use.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // Any failure to lock counts as in use. A lock gained here is only a test and goes with the
  // close.
  const bool inUse = ::fcntl(fd, F_OFD_SETLK, &lock) != 0;
  ::close(fd);
  return inUse;
}

void DropMountRecord(const std::string& path) {
  ::unlink(path.c_str());
  ::unlink((MarkerDirectory() + "/" + IdOf(path)).c_str());
  SyncDirectory(RecordDirectory());
  SyncDirectory(MarkerDirectory());
}

}  // namespace korvane::record
