// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/device_identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "engine/drive/drive_words.h"
#include "engine/drive/text_format.h"
#include "engine/i18n/tr.h"

namespace korvane {

namespace {

// Finds out what a block device is and puts it into words. IdentifyDevice and ReadDriveFacts start
// from a path and hand its major:minor to ReadDeviceFacts, which walks the device tree and fills a
// DeviceIdentity, a DriveFacts or both. Identity strings are merely trimmed, since SameDrive
// compares them exactly with stored ones; strings for display go through Clean and mostly
// FirstSaying. DriveTitle, DriveFactPairs and the link functions then make text from the finished
// facts without touching the device again.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), {});
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The record's fields keep the trimming they were first stored with.
std::string RecordTrim(std::optional<std::string> s) {
  // A missing attribute and a blank one both become "", so later fallbacks need one test, empty().
  if (!s) return {};
  while (!s->empty() && (s->back() == '\n' || s->back() == ' ')) s->pop_back();
  return *s;
}

// Length of the valid UTF-8 sequence at s[i], 0 when it is not one.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n;
  uint32_t min;
  if (b < 0x80) return 1;
  // The lead byte gives the length n; `min` is the smallest code point that needs that many bytes,
  // for the overlong test below.
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    min = 0x10000;
  } else {
    // A continuation byte or 0xF8 and above cannot start a sequence.
    return 0;
  }
  // A sequence cut off by the end of the string is refused before its missing bytes are read.
  if (i + n > s.size()) return 0;
  // The mask keeps the lead byte's payload: 0x1F for n = 2, 0x0F for 3, 0x07 for 4. E4 B8 AD
  // starts as 4, becomes 0x138, then 0x4E2D.
  uint32_t cp = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Refuses overlong forms (C0 80 decodes to 0, below 0x80), values past the end of Unicode, and
  // UTF-16 surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Device strings come from the device itself: anything can be in them. Control characters become
// blanks, bytes that are not UTF-8 become U+FFFD, blanks are collapsed and trimmed.
std::string Clean(const std::string& raw) {
  std::string out;
  // A blank is remembered here and written only when a visible character follows. That collapses
  // runs and drops blanks at both ends: "  Ultra \t Fit " becomes "Ultra Fit".
  bool blank = false;
  for (std::size_t i = 0; i < raw.size();) {
    const std::size_t n = Utf8Length(raw, i);
    const auto b = static_cast<unsigned char>(raw[i]);
    if (n == 1 && (b < 0x20 || b == 0x7F || b == ' ')) {
      blank = true;
      ++i;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    // One bad byte is replaced at a time, so a valid sequence right after it is still recognised.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(raw, i, n);
      i += n;
    }
  }
  return out;
}

// A name made only of replacement characters says nothing.
bool Says(const std::string& cleaned) {
  std::string rest = cleaned;
  // U+FFFD is three bytes in UTF-8, hence the 3.
  for (std::size_t at; (at = rest.find("\xEF\xBF\xBD")) != std::string::npos;) rest.erase(at, 3);
  // Question marks count as nothing too: "? ?" is no name, while "A?" is one.
  return rest.find_first_not_of(" ?") != std::string::npos;
}

// udev's _ENC values escape blanks and odd bytes as \xHH.
std::string DecodeUdev(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(s[i + 2]) &&
        std::isxdigit(s[i + 3])) {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      // With the loop's own step this passes the four characters of the escape: "Ultra\x20Fit"
      // becomes "Ultra Fit". The result can hold any byte, so callers here pass it on through
      // FirstSaying, which cleans it.
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string ToLower(std::string s) {
  // tolower is undefined for negative values, which UTF-8 bytes become where char is signed; hence
  // the cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Vendor strings that name no maker: the hardware database knows better.
bool IsPlaceholderVendor(const std::string& vendor) {
  static const char* const kPlaceholders[] = {"generic", "usb",          "general", "unknown",
                                              "vendor",  "usb2.0",       "usb 2.0", "usb3.0",
                                              "usb 3.0", "mass storage", "ata"};
  // The whole string must match: "Generic" is a placeholder, "Generic Storage" is not.
  const std::string lower = ToLower(vendor);
  return std::any_of(std::begin(kPlaceholders), std::end(kPlaceholders),
                     [&](const char* p) { return lower == p; });
}

bool LooksLikeCardReader(const std::string& text) {
  // Here a word anywhere in the text is enough, in either case: "Multi-Card" matches through
  // "card".
  const std::string lower = ToLower(text);
  for (const char* word :
       {"reader", "sd/mmc", "sd/ms", "crw", "card", "sdxc", "sdhc", "microsd", "multi-slot"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string DeviceNode(const DeviceDatabase& db, const std::string& device) {
  if (device.empty()) return {};
  // DEVNAME may come with or without its directory ("/dev/sdb1" or "sdb1"); both give /dev/sdb1.
  // Without the property, the last part of the sysfs path serves.
  const std::string name = db.Property(device, "DEVNAME");
  if (name.empty()) return "/dev/" + SysName(device);
  return name.front() == '/' ? name : "/dev/" + name;
}

// The candidates stand in order of preference; the first that still says something after cleaning
// wins and is returned cleaned. With none, the result is empty.
std::string FirstSaying(std::initializer_list<std::string> candidates) {
  for (const std::string& c : candidates) {
    const std::string cleaned = Clean(c);
    if (Says(cleaned)) return cleaned;
  }
  return {};
}

// An empty half leaves no stray blank behind.
std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  // "SanDisk" and "SanDisk Ultra": the model already names the maker.
  if (ToLower(b).rfind(ToLower(a), 0) == 0) return b;
  return a + " " + b;
}

std::optional<double> ParseNumber(const std::string& text) {
  // from_chars does not skip leading blanks, so they are taken off first; " 2.10" then reads as
  // 2.1.
  const std::string t = Clean(text);
  double value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // Text after the number is ignored; text that does not start with one, the empty string
  // included, gives nullopt.
  if (ec != std::errc() || end == t.data()) return std::nullopt;
  return value;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FsUuidFromLinks(const std::string& root, dev_t device) {
  // /dev/disk/by-uuid names the device when udev keeps no data file.
  std::string found;
  const std::string dir = root + "/dev/disk/by-uuid";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      struct stat target {};
      const std::string link = dir + "/" + e->d_name;
      // stat follows the link, so the device number compared is that of the node it points to, and
      // the link's own name is the UUID. A dangling link fails here and is passed over.
      if (::stat(link.c_str(), &target) == 0 && S_ISBLK(target.st_mode) &&
          target.st_rdev == device) {
        found = e->d_name;
        break;
      }
    }
    ::closedir(d);
  }
  return found;
}

// `usb` is the USB device above `disk`; `scsi` may be empty, and then gives no names.
void ReadUsbFacts(const DeviceDatabase& db, const std::string& usb, const std::string& disk,
                  const std::string& scsi, DriveFacts* facts) {
  const std::string idVendor = ToLower(Clean(db.Attribute(usb, "idVendor").value_or("")));
  const std::string idProduct = ToLower(Clean(db.Attribute(usb, "idProduct").value_or("")));
  // Half an ID would mislead, so it is set only when both parts are known.
  if (!idVendor.empty() && !idProduct.empty()) facts->vidPid = idVendor + ":" + idProduct;
  facts->usbVersion = Clean(db.Attribute(usb, "version").value_or(""));
  facts->linkSpeed = Clean(db.Attribute(usb, "speed").value_or(""));
  facts->busPath = SysName(usb);
  facts->serial =
      FirstSaying({db.Attribute(usb, "serial").value_or(""), db.Property(disk, "ID_SERIAL_SHORT")});

  // The hardware database's names are kept apart from the device's own, because they rank below
  // them.
  const std::string dbVendor = FirstSaying(
      {db.Property(usb, "ID_VENDOR_FROM_DATABASE"), db.Property(disk, "ID_VENDOR_FROM_DATABASE")});
  const std::string dbModel = FirstSaying(
      {db.Property(usb, "ID_MODEL_FROM_DATABASE"), db.Property(disk, "ID_MODEL_FROM_DATABASE")});
  const std::string scsiVendor = scsi.empty() ? "" : db.Attribute(scsi, "vendor").value_or("");
  const std::string scsiModel = scsi.empty() ? "" : db.Attribute(scsi, "model").value_or("");
  // The names the device gives itself, as the desktop shows them; the hardware database where
  // the device names nobody.
  facts->vendor = FirstSaying({db.Attribute(usb, "manufacturer").value_or(""),
                               DecodeUdev(db.Property(disk, "ID_VENDOR_ENC")),
                               db.Property(disk, "ID_VENDOR"), scsiVendor});
  // A placeholder gives way only if the database has a name; otherwise "Generic" stays, being
  // better than nothing.
  if (facts->vendor.empty() || (IsPlaceholderVendor(facts->vendor) && !dbVendor.empty()))
    facts->vendor = dbVendor;
  // Unlike the vendor, the model gets no placeholder test; the database is simply the last
  // candidate.
  facts->model = FirstSaying({db.Attribute(usb, "product").value_or(""),
                              DecodeUdev(db.Property(disk, "ID_MODEL_ENC")),
                              db.Property(disk, "ID_MODEL"), scsiModel, dbModel});

  // Any one of udev's card flags is enough. Where none is set, the names decide, and the SCSI
  // model is tested beside the chosen one because the USB product name may have hidden it.
  const bool flagged = db.Property(disk, "ID_DRIVE_FLASH_SD") == "1" ||
                       db.Property(disk, "ID_DRIVE_MEDIA_FLASH_SD") == "1" ||
                       db.Property(disk, "ID_DRIVE_FLASH_MS") == "1";
  facts->kind = flagged || LooksLikeCardReader(facts->model) || LooksLikeCardReader(scsiModel)
                    ? DriveKind::kUsbCardReader
                    : DriveKind::kUsb;
}

}  // namespace

bool SameDrive(const DeviceIdentity& now, const DeviceIdentity& then) {
  // Strings must match exactly, so a serial that is empty on one side alone makes the drives
  // differ. The file system's UUID is softer: it counts only when both sides have one.
  return now.major == then.major && now.minor == then.minor && now.sizeBytes == then.sizeBytes &&
         now.logicalBlockSize == then.logicalBlockSize && now.serial == then.serial &&
         now.model == then.model && now.vendor == then.vendor &&
         (now.fsUuid.empty() || then.fsUuid.empty() || now.fsUuid == then.fsUuid);
}

// Either output may be null and is then skipped. `facts` is replaced as a whole at the end, so
// nothing of its earlier content survives.
void ReadDeviceFacts(const DeviceDatabase& db, uint32_t maj, uint32_t min, DeviceIdentity* identity,
                     DriveFacts* facts) {
  const std::string node = db.BlockDevice(maj, min);
  // sysfs gives the "partition" attribute to partitions alone; a partition's parent is its disk.
  // For a whole disk, `node` and `disk` are the same.
  const bool partition = !node.empty() && db.Attribute(node, "partition").has_value();
  const std::string disk = partition ? db.Parent(node) : node;

  if (identity != nullptr) {
    // The disk's device holds the model and vendor (for a partition: its disk's).
    identity->model = RecordTrim(db.Attribute(disk, "device/model"));
    identity->vendor = RecordTrim(db.Attribute(disk, "device/vendor"));
    identity->serial = RecordTrim(db.Attribute(disk, "device/serial"));
    // Asked by number rather than by sysfs path, so it can answer even when `node` is empty.
    if (identity->serial.empty()) identity->serial = db.BlockProperty(maj, min, "ID_SERIAL_SHORT");
    // A loop device is who its backing file is.
    if (identity->serial.empty()) {
      // The "loop:" prefix keeps a file path from being taken for a hardware serial.
      const std::string backing = RecordTrim(db.Attribute(node, "loop/backing_file"));
      if (!backing.empty()) identity->serial = "loop:" + backing;
    }
    identity->fsUuid = db.BlockProperty(maj, min, "ID_FS_UUID");
    if (identity->fsUuid.empty()) identity->fsUuid = FsUuidFromLinks(db.Root(), makedev(maj, min));
  }
  if (facts == nullptr) return;

  DriveFacts f;
  f.blockDevice = DeviceNode(db, node);
  f.disk = DeviceNode(db, disk);
  // sysfs counts in units of 512 bytes whatever the drive's sector size: 2048 gives 1 MiB.
  if (const auto sectors = ParseNumber(db.Attribute(node, "size").value_or("")))
    f.sizeBytes = static_cast<uint64_t>(*sectors) * 512;
  f.fsLabel = FirstSaying({DecodeUdev(db.BlockProperty(maj, min, "ID_FS_LABEL_ENC")),
                           db.BlockProperty(maj, min, "ID_FS_LABEL")});

  std::string usb, scsi, mmc, nvme, virt;
  // Climbs from the disk to the top of the tree, and the empty() tests keep the nearest match of
  // each kind. Hubs above a stick are usb_device too; without the test the topmost one would
  // replace the stick.
  for (std::string p = db.Parent(disk); !p.empty(); p = db.Parent(p)) {
    const std::string subsystem = db.Subsystem(p);
    const std::string type = db.Property(p, "DEVTYPE");
    if (subsystem == "usb" && type == "usb_device" && usb.empty()) usb = p;
    if (subsystem == "scsi" && type == "scsi_device" && scsi.empty()) scsi = p;
    if (subsystem == "mmc" && mmc.empty()) mmc = p;
    if (subsystem == "nvme" && nvme.empty()) nvme = p;
    if ((subsystem == "virtio" || subsystem == "xen") && virt.empty()) virt = p;
  }
  const std::string diskName = SysName(disk);
  const auto backing = db.Attribute(disk, "loop/backing_file");
  // The order matters. A USB stick usually has a SCSI device above it as well, so USB is asked
  // first and SCSI alone decides only at the very end.
  if (!usb.empty()) {
    ReadUsbFacts(db, usb, disk, scsi, &f);
  } else if (!mmc.empty()) {
    f.kind = DriveKind::kMemoryCard;
    f.cardType = Clean(db.Attribute(mmc, "type").value_or(""));
    f.model = FirstSaying({db.Attribute(mmc, "name").value_or("")});
    f.serial = FirstSaying({db.Attribute(mmc, "serial").value_or("")});
  } else if (backing.has_value() || diskName.rfind("loop", 0) == 0) {
    f.kind = DriveKind::kLoop;
    f.backingFile = Clean(backing.value_or(""));
  } else {
    // Virtual comes before SCSI because a virtio disk can have both above it.
    f.kind = !nvme.empty()   ? DriveKind::kNvme
             : !virt.empty() ? DriveKind::kVirtual
             : !scsi.empty() ? DriveKind::kAta
                             : DriveKind::kUnknown;
    f.vendor = FirstSaying({db.Attribute(disk, "device/vendor").value_or("")});
    // A value such as "0x1af4" is a numeric ID, not a maker's name.
    if (IsPlaceholderVendor(f.vendor) || f.vendor.rfind("0x", 0) == 0) f.vendor.clear();
    f.model = FirstSaying({db.Attribute(disk, "device/model").value_or("")});
    f.serial = FirstSaying({db.Attribute(disk, "device/serial").value_or(""),
                            db.Attribute(disk, "serial").value_or(""),
                            db.BlockProperty(maj, min, "ID_SERIAL_SHORT")});
  }
  *facts = std::move(f);
}

std::string DevicePathOf(uint32_t maj, uint32_t min) {
  const std::string link = "/dev/block/" + std::to_string(maj) + ":" + std::to_string(min);
  char resolved[PATH_MAX];
  std::string path;
  // The link resolves to the device's usual node, so 8:17 may give /dev/sdb1.
  if (::realpath(link.c_str(), resolved) != nullptr) {
    path = resolved;
  } else {
    // No /dev/block (a minimal /dev): the kernel's name for it.
    const std::string name = ReadSmallFile("/sys/dev/block/" + std::to_string(maj) + ":" +
                                           std::to_string(min) + "/uevent");
    const auto at = name.find("DEVNAME=");
    if (at == std::string::npos) return {};
    // The 8 is the length of "DEVNAME=". When no newline follows, the length becomes huge and
    // substr stops at the end of the string.
    path = "/dev/" + name.substr(at + 8, name.find('\n', at) - at - 8);
  }
  // The name is accepted only if it now leads to a block device with the number asked for;
  // otherwise the result is empty.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != makedev(maj, min))
    return {};
  return path;
}

std::optional<DeviceIdentity> IdentifyDevice(const std::string& devicePath, int* error,
                                             DriveFacts* facts) {
  auto fail = [error](int err) -> std::optional<DeviceIdentity> {
    if (error != nullptr) *error = err;
    return std::nullopt;
  };
  // Opened for reading, without waiting; the descriptor serves only the queries below.
  const int fd = ::open(devicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  struct stat st {};
  DeviceIdentity id;
  uint64_t bytes = 0;
  int sector = 0;
  // The tests stop at the first failure, so the ioctls are sent to block devices alone.
  const bool ok = ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) &&
                  ::ioctl(fd, BLKGETSIZE64, &bytes) == 0 && ::ioctl(fd, BLKSSZGET, &sector) == 0;
  // Taken before close, which may change errno.
  const int err = ok ? 0 : (errno != 0 ? errno : ENOTBLK);
  ::close(fd);
  // A regular file passes fstat without setting errno, so the mode is tested again and ENOTBLK
  // reported in place of an unrelated number.
  if (!ok) return fail(S_ISBLK(st.st_mode) ? err : ENOTBLK);
  id.major = major(st.st_rdev);
  id.minor = minor(st.st_rdev);
  id.sizeBytes = bytes;
  id.logicalBlockSize = static_cast<uint32_t>(sector);
  const auto database = MakeSystemDeviceDatabase();
  ReadDeviceFacts(*database, id.major, id.minor, &id, facts);
  if (facts != nullptr) {
    // The size the device itself reported replaces the one from sysfs, so facts and identity
    // agree.
    facts->sizeBytes = bytes;
    if (facts->blockDevice.empty()) facts->blockDevice = devicePath;
  }
  if (error != nullptr) *error = 0;
  return id;
}

// Uses stat and the database without opening the device, so the caller needs no right to read it.
// The size therefore comes from sysfs and stays at its default when that is absent.
std::optional<DriveFacts> ReadDriveFacts(const std::string& devicePath, int* error) {
  struct stat st {};
  const int err = ::stat(devicePath.c_str(), &st) != 0 ? errno : !S_ISBLK(st.st_mode) ? ENOTBLK : 0;
  if (error != nullptr) *error = err;
  if (err != 0) return std::nullopt;
  DriveFacts facts;
  // A null identity skips that half of the work.
  ReadDeviceFacts(*MakeSystemDeviceDatabase(), major(st.st_rdev), minor(st.st_rdev), nullptr,
                  &facts);
  if (facts.blockDevice.empty()) facts.blockDevice = devicePath;
  // Without sysfs (a bare chroot) the kernel's name still says what a loop device is.
  if (facts.kind == DriveKind::kUnknown && BaseName(facts.blockDevice).rfind("loop", 0) == 0)
    facts.kind = DriveKind::kLoop;
  return facts;
}

std::string DescribeDrive(const DeviceIdentity& identity) {
  // The path is looked up anew from the number, since the identity holds none; if that fails, the
  // number itself is shown, as "8:16".
  std::string path = DevicePathOf(identity.major, identity.minor);
  if (path.empty()) path = std::to_string(identity.major) + ":" + std::to_string(identity.minor);
  std::string name = identity.vendor;
  if (!identity.model.empty()) name += (name.empty() ? "" : " ") + identity.model;
  const std::string size = SizeText(identity.sizeBytes);
  return name.empty() ? FillIn(drive_words::DriveWithSize(), {path, size})
                      : FillIn(drive_words::DriveWithNameAndSize(), {path, name, size});
}

namespace {

// `kind`, followed by `name` after a blank where there is one.
std::string KindAndName(const char* kind, const std::string& name) {
  return name.empty() ? std::string(kind) : kind + (" " + name);
}

}  // namespace

std::string DriveTitle(const DriveFacts& f) {
  namespace w = drive_words;
  // The title starts from vendor and model joined; the cases below differ in what stands in when
  // both are empty.
  const std::string name = Join(f.vendor, f.model);
  const std::string ids = f.vidPid.empty() ? "" : " (" + f.vidPid + ")";
  // Named after the whole disk where it is known, so a partition's title says sdb rather than
  // sdb1.
  const std::string diskName = BaseName(f.disk.empty() ? f.blockDevice : f.disk);
  switch (f.kind) {
    case DriveKind::kUsb:
      return (name.empty() ? w::UsbStorage() : name) + ids;
    case DriveKind::kUsbCardReader:
      return FillIn(w::CardInUsbReader(), {(name.empty() ? w::UsbReader() : name) + ids});
    case DriveKind::kMemoryCard: {
      // Filled in two steps: the card's type first, then that phrase, with the model if any, into
      // the reader's sentence.
      const std::string card =
          FillIn(w::CardOfType(), {f.cardType.empty() ? w::CardTypeUnknown() : f.cardType});
      return FillIn(w::CardInBuiltInReader(), {KindAndName(card.c_str(), f.model)});
    }
    case DriveKind::kLoop:
      return f.backingFile.empty()
                 ? FillIn(w::LoopDevice(), {diskName})
                 : FillIn(w::LoopDeviceWithImage(), {diskName, BaseName(f.backingFile)});
    case DriveKind::kNvme:
      return KindAndName(w::NvmeDisk(), name);
    case DriveKind::kAta:
      return KindAndName(w::HardDisk(), name);
    case DriveKind::kVirtual:
      return FillIn(w::VirtualDisk(), {diskName});
    case DriveKind::kUnknown:
      break;
  }
  // An unknown kind still shows its name if it has one, and falls back to the disk's kernel name.
  if (!name.empty()) return name;
  return KindAndName(w::Disk(), diskName);
}

std::optional<LinkCap> FindLinkCap(const DriveFacts& f) {
  // An unreadable, missing or zero speed proves no limit, so none is reported.
  const auto speed = ParseNumber(f.linkSpeed);
  if (!speed || *speed <= 0) return std::nullopt;
  const auto version = ParseNumber(f.usbVersion);
  const bool usb3 = version && *version >= 3.0;
  // At 12 Mb/s or less there is a cap whatever the version; that only decides which faster link is
  // named. An unreadable version counts as below 3.
  if (*speed <= 12) return LinkCap{"USB 1.1", "1 MiB/s", usb3 ? "USB 3" : "USB 2.0"};
  // 480 Mb/s is a cap only for a device that can do more: "480" with version "3.20" gives one,
  // with "2.00" none. Higher speeds give none either.
  if (*speed <= 480 && usb3) return LinkCap{"USB 2.0", "38 MiB/s", "USB 3"};
  return std::nullopt;
}

std::string LinkCapLine(const LinkCap& cap) {
  return FillIn(drive_words::LinkCapLine(), {cap.link, cap.limit, cap.faster});
}

std::string LinkCapLine(const DriveFacts& f) {
  // No cap gives an empty string, which DriveFactPairs then leaves out.
  const auto cap = FindLinkCap(f);
  return cap ? LinkCapLine(*cap) : std::string();
}

std::string LinkCapVerdictNote(const LinkCap& cap) {
  return FillIn(drive_words::LinkCapVerdictNote(), {cap.link, cap.limit});
}

std::string LinkCapShort(const DriveFacts& f) {
  const auto cap = FindLinkCap(f);
  if (!cap) return {};
  return FillIn(drive_words::LinkCapShort(), {cap->link, cap->limit});
}

std::string UsbVersionName(const std::string& bcdUsb) {
  const std::string t = Clean(bcdUsb);
  const auto dot = t.find('.');
  if (t.empty()) return {};
  // Without a digit after the dot there is no minor version to pick: "3" becomes "USB 3".
  if (dot == std::string::npos || dot + 1 >= t.size()) return "USB " + t;
  const std::string major = t.substr(0, dot);
  const char first = t[dot + 1];
  if (major == "2") return "USB 2.0";
  // Keeps one digit after the dot: "3.20" becomes "USB 3.2" and "1.10" becomes "USB 1.1". For
  // major 2 the digit is dropped above, so "2.10" reads "USB 2.0".
  if (major == "1" || major == "3") return "USB " + major + "." + first;
  return "USB " + t;
}

std::string LinkSpeedName(const std::string& mbps) {
  const std::string t = Clean(mbps);
  if (t.empty()) return {};
  // A speed that drive_words does not know comes back empty and is shown as its plain number
  // below.
  if (const std::string_view name = drive_words::LinkSpeedName(t); !name.empty())
    return std::string(name);
  return t + " Mb/s";
}

std::vector<std::pair<std::string, std::string>> DriveFactPairs(const DriveFacts& f) {
  namespace w = drive_words;
  std::vector<std::pair<std::string, std::string>> pairs;
  // Empty values are left out here, so the lines below need no tests of their own; their order is
  // the order of the result.
  auto add = [&pairs](const char* name, const std::string& value) {
    if (!value.empty()) pairs.emplace_back(name, value);
  };
  add(w::FactDevice(), DriveTitle(f));
  add(w::FactKind(), w::KindName(f.kind));
  add(w::FactVendor(), f.vendor);
  add(w::FactModel(), f.model);
  add("VID:PID", f.vidPid);
  add(w::FactSerial(), f.serial);
  add(w::FactUsbVersion(), UsbVersionName(f.usbVersion));
  add(w::FactLinkSpeed(), LinkSpeedName(f.linkSpeed));
  add(w::FactSpeedCap(), LinkCapLine(f));
  add(w::FactBusPath(), f.busPath);
  add(w::FactBlockDevice(), f.blockDevice);
  // For a whole disk both paths are equal and the second would only repeat the first.
  if (f.disk != f.blockDevice) add(w::FactWholeDevice(), f.disk);
  add(w::FactImageFile(), f.backingFile);
  add(w::FactLabel(), f.fsLabel);
  return pairs;
}

}  // namespace korvane
