// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/drive_list.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>

#include "engine/drive/services_internal.h"
#include "engine/drive/volume_services.h"
#include "engine/drive/volume_services_internal.h"

namespace korvane {

namespace {

using internal::MountInfoLine;

// Works out which mounted file systems stand on drives that may be offered, and where a single
// path lies, from mountinfo and sysfs. A mount is reduced to a sysfs block device, that device to
// the whole disks beneath it, and those disks are compared with the disks under the system's own
// mounts. ListOfferedDrives parses mountinfo once and uses that list both for the system disks and
// for its own loop; PlaceOfPath makes the same comparison for one path. Nothing is kept between
// calls. A mountinfo that cannot be opened reads as an empty list, so it yields no drives.
std::vector<MountInfoLine> ReadMountInfo(const std::string& root) {
  std::vector<MountInfoLine> lines;
  std::ifstream in(root + "/proc/self/mountinfo");
  std::string text;
  while (std::getline(in, text)) {
    MountInfoLine line;
    if (internal::ParseMountInfoLine(text, &line)) lines.push_back(std::move(line));
  }
  return lines;
}

// The block device a mount stands on, as a sysfs path; empty for tmpfs, network shares, overlay.
std::string MountedDevice(const DeviceDatabase& db, const MountInfoLine& line) {
  const std::string& source = line.entry.source;
  // btrfs shows an anonymous device number (major 0); its source names the device.
  if (line.major != 0) {
    // An empty answer is final only when the source is not a /dev/ path; otherwise the search goes
    // on by the source's name below.
    const std::string device = db.BlockDevice(line.major, line.minor);
    if (!device.empty() || source.rfind("/dev/", 0) != 0) return device;
  }
  if (source.rfind("/dev/", 0) != 0) return {};
  struct stat st {};
  // The node's own number is st_rdev; st_dev would name the file system that holds the node. The
  // root prefix keeps the lookup inside the tree the database reads.
  if (::stat((db.Root() + source).c_str(), &st) == 0 && S_ISBLK(st.st_mode))
    return db.BlockDevice(major(st.st_rdev), minor(st.st_rdev));
  // With no usable node the last path component serves as the name: /dev/sdb1 is looked up as
  // sdb1.
  return db.BlockDeviceNamed(source.substr(source.find_last_of('/') + 1));
}

// The attribute's presence decides; its value is not looked at.
bool IsPartition(const DeviceDatabase& db, const std::string& device) {
  return db.Attribute(device, "partition").has_value();
}

// Walks down through stacked devices and adds only the bottom ones to the set. A mapped volume
// over sda2 and sdb1 has two slaves, each a partition, so sda and sdb are added and the volume
// itself is not.
void CollectDisks(const DeviceDatabase& db, const std::string& device, int depth,
                  std::set<std::string>* out) {
  // The depth limit ends the recursion even if the slave links formed a loop; levels 0 to 16 are
  // followed and anything deeper adds nothing.
  if (device.empty() || depth > 16) return;
  const std::vector<std::string> slaves = db.Slaves(device);
  if (!slaves.empty()) {
    for (const std::string& slave : slaves) CollectDisks(db, slave, depth + 1, out);
    return;
  }
  if (IsPartition(db, device)) {
    // A partition whose parent is unknown adds nothing, so the caller may get an empty set and
    // must handle it.
    const std::string disk = db.Parent(device);
    if (!disk.empty()) out->insert(disk);
    return;
  }
  out->insert(device);
}

// The kernel calls it removable, or it hangs off USB or a memory-card host: what the desktop
// treats as a drive to be unplugged.
bool IsRemovableDisk(const DeviceDatabase& db, const std::string& disk) {
  if (db.Attribute(disk, "removable").value_or("") == "1") return true;
  // USB hard disks commonly report removable as 0, so the ancestors are searched too, up to the
  // first device without a parent.
  for (std::string p = db.Parent(disk); !p.empty(); p = db.Parent(p)) {
    const std::string subsystem = db.Subsystem(p);
    if (subsystem == "usb" || subsystem == "mmc" || subsystem == "memstick") return true;
  }
  return false;
}

// A loop device the user attached: its image file is the user's.
bool IsUsersLoop(const DeviceDatabase& db, const std::string& disk, uid_t uid) {
  // For root no loop device counts as the user's, since an image owned by uid 0 may equally be one
  // the system attached.
  if (uid == 0 || SysName(disk).rfind("loop", 0) != 0) return false;
  std::string backing = db.Attribute(disk, "loop/backing_file").value_or("");
  while (!backing.empty() && (backing.back() == '\n' || backing.back() == ' ')) backing.pop_back();
  // The kernel adds " (deleted)" when the image is gone.
  if (backing.empty() || backing.front() != '/') return false;
  struct stat st {};
  // lstat does not follow a symlink, so a link at the backing path fails the regular-file test
  // whoever owns its target.
  return ::lstat((db.Root() + backing).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_uid == uid;
}

std::string DisplayFileSystem(const DeviceDatabase& db, const MountInfoLine& line) {
  // On this machine the device itself is asked (its boot sector), as the drive page does.
  if (db.Root().empty()) {
    // An empty name counts as a failure here, and the udev properties below decide instead. A
    // database with another root skips this step, because the mount point would then be sought on
    // the running machine.
    uint32_t flags = 0;
    std::string name;
    if (GetVolumeInformation(line.entry.mountPoint, &flags, &name) && !name.empty()) return name;
  }
  internal::ProbedType probed;
  probed.type = db.BlockProperty(line.major, line.minor, "ID_FS_TYPE");
  probed.version = db.BlockProperty(line.major, line.minor, "ID_FS_VERSION");
  return internal::FileSystemDisplayName(line.entry.fsType, {}, probed);
}

// "/media/stick/" gives "stick". For "/" the trimming loop keeps the single slash, and the result
// is an empty string.
std::string LastFolder(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool Intersects(const std::set<std::string>& a, const std::set<std::string>& b) {
  return std::any_of(a.begin(), a.end(), [&](const std::string& x) { return b.count(x) > 0; });
}

// Mount points must match the table exactly, so a separate mount at /home/data does not make its
// disk a system disk. The disks of all matches are united, together with those of the override
// device if one is set.
std::set<std::string> SystemDisksOf(const DeviceDatabase& db,
                                    const std::vector<MountInfoLine>& mounts) {
  static const char* const kSystemMounts[] = {"/", "/usr", "/var", "/home", "/boot", "/boot/efi"};
  std::set<std::string> disks;
  for (const MountInfoLine& line : mounts) {
    const bool system = std::any_of(std::begin(kSystemMounts), std::end(kSystemMounts),
                                    [&](const char* m) { return line.entry.mountPoint == m; });
    if (system) CollectDisks(db, MountedDevice(db, line), 0, &disks);
  }
  if (const auto stand = seam::internal::SystemDeviceOverride()) {
    struct stat st {};
    if (::stat(stand->c_str(), &st) == 0 && S_ISBLK(st.st_mode))
      CollectDisks(db, db.BlockDevice(major(st.st_rdev), minor(st.st_rdev)), 0, &disks);
  }
  return disks;
}

}  // namespace

std::set<std::string> PhysicalDisks(const DeviceDatabase& db, const std::string& device) {
  std::set<std::string> disks;
  CollectDisks(db, device, 0, &disks);
  return disks;
}

// Reads mountinfo afresh on each call; ListOfferedDrives calls SystemDisksOf directly to reuse the
// list it already has.
std::set<std::string> SystemDisks(const DeviceDatabase& db) {
  return SystemDisksOf(db, ReadMountInfo(db.Root()));
}

std::vector<OfferedDrive> ListOfferedDrives(const DeviceDatabase& db, uid_t uid) {
  const std::vector<MountInfoLine> mounts = ReadMountInfo(db.Root());
  const std::set<std::string> system = SystemDisksOf(db, mounts);
  std::set<std::string> seen;
  std::vector<OfferedDrive> drives;
  for (const MountInfoLine& line : mounts) {
    // A folder of a file system bound elsewhere is the same drive again.
    if (line.root != "/") continue;
    const std::string device = MountedDevice(db, line);
    // Duplicates are recognised by sysfs device, so of several mounts of one device the first in
    // mountinfo order supplies the mount point shown.
    if (device.empty() || !seen.insert(device).second) continue;
    const std::set<std::string> disks = PhysicalDisks(db, device);
    // Without a known disk it cannot be shown that the device is apart from the system, so it is
    // left out. One disk in common is enough to exclude it.
    if (disks.empty() || Intersects(disks, system)) continue;
    const bool offered = std::any_of(disks.begin(), disks.end(), [&](const std::string& disk) {
      return IsRemovableDisk(db, disk) || IsUsersLoop(db, disk, uid);
    });
    if (!offered) continue;

    OfferedDrive drive;
    drive.mountPoint = line.entry.mountPoint;
    drive.device = line.entry.source;
    drive.fileSystem = DisplayFileSystem(db, line);
    DriveFacts facts;
    uint32_t maj = line.major, min = line.minor;
    // The sysfs number replaces mountinfo's, which has major 0 for btrfs. "8:17" becomes 8 and 17;
    // text that does not parse into two numbers leaves the mountinfo pair in place.
    if (const auto dev = db.Attribute(device, "dev")) {
      unsigned a = 0, b = 0;
      if (std::sscanf(dev->c_str(), "%u:%u", &a, &b) == 2) {
        maj = a;
        min = b;
      }
    }
    ReadDeviceFacts(db, maj, min, nullptr, &facts);
    drive.label = facts.fsLabel.empty() ? LastFolder(drive.mountPoint) : facts.fsLabel;
    drive.sizeBytes = facts.sizeBytes;
    drive.what = DriveTitle(facts);
    drives.push_back(std::move(drive));
  }
  std::sort(drives.begin(), drives.end(), [](const OfferedDrive& a, const OfferedDrive& b) {
    return a.mountPoint < b.mountPoint;
  });
  return drives;
}

std::string FileSystemNameOf(const std::string& kernelType, const std::string& probedType,
                             const std::string& probedVersion) {
  internal::ProbedType probed{probedType, probedVersion};
  // When the kernel's type is not known, the probed type takes its place as the main name and is
  // still passed on as the probe result.
  return internal::FileSystemDisplayName(kernelType.empty() ? probedType : kernelType, {}, probed);
}

// The kind starts as kNotFound, so the early returns need to set only the error. Once the mount is
// known, its fields are filled whatever kind follows.
PathPlace PlaceOfPath(const std::string& path, const DeviceDatabase& db) {
  PathPlace place;
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    place.error = path.empty() ? ENOENT : errno;
    return place;
  }
  const auto mount = FindMount(path);
  if (!mount) {
    // The error is per thread and may be overwritten by later calls, so it is taken straight after
    // FindMount fails.
    place.error = GetLastError();
    return place;
  }
  place.mountPoint = mount->mountPoint;
  place.device = mount->source;
  place.fileSystem = mount->fsType;
  struct stat dev {};
  // A source under /dev/ that cannot be examined or is no block device also ends as kNoDevice.
  if (mount->source.rfind("/dev/", 0) != 0 || ::stat(mount->source.c_str(), &dev) != 0 ||
      !S_ISBLK(dev.st_mode)) {
    place.kind = PathPlace::Kind::kNoDevice;
    return place;
  }
  // Without sysfs (a bare chroot) nothing is known to be the system's: a block device is a drive.
  const std::string device = db.BlockDevice(major(dev.st_rdev), minor(dev.st_rdev));
  const std::set<std::string> disks = PhysicalDisks(db, device);
  const std::set<std::string> system = SystemDisks(db);
  // One shared disk makes the path a system path, even if its file system spans others; the first
  // match in set order is the one named.
  for (const std::string& disk : disks) {
    if (system.count(disk) == 0) continue;
    place.kind = PathPlace::Kind::kSystemDisk;
    const std::string name = db.Property(disk, "DEVNAME");
    // DEVNAME may come with or without its directory: "sda" and "/dev/sda" both give "/dev/sda".
    // If it is missing, the sysfs name is used.
    place.systemDisk = name.empty()          ? "/dev/" + SysName(disk)
                       : name.front() == '/' ? name
                                             : "/dev/" + name;
    return place;
  }
  place.kind = PathPlace::Kind::kDrive;
  return place;
}

}  // namespace korvane
