// SPDX-License-Identifier: GPL-3.0-or-later
// Volume facts and file operations on real file systems (throwaway loop drives), and the pure
// pieces under them.
#include "engine/drive/volume_services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "engine/drive/services_seam.h"
#include "engine/drive/volume_services_internal.h"
#include "tests/engine/scratch_dir.h"
#include "tests/support/test_drive.h"

namespace korvane {
namespace {

using testing::RunCommand;
using testing::ScratchDir;
using testing::TestDrive;

// WriteFileAt and the raw volume open in the last test both ask for reading and writing together.
constexpr uint32_t kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr uint32_t kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Skips when this machine cannot make drives at all; a drive that should have been made but
// was not is a failure.
#define MAKE_DRIVE(var, ...)                                                          \
  if (const std::string whyNoDrives = testing::WhyNoDrives(); !whyNoDrives.empty()) { \
    GTEST_SKIP() << whyNoDrives;                                                      \
  }                                                                                   \
  std::string var##WhyNot;                                                            \
  std::unique_ptr<TestDrive> var = TestDrive::Make(__VA_ARGS__, &var##WhyNot);        \
  ASSERT_TRUE(var) << var##WhyNot

// Only the file system type must be given. The default size is 256ull << 20, which is 268435456
// bytes (256 MiB); the suffix makes the shift run in 64 bits. Callers pass another size where mkfs
// needs more room, as the xfs case does.
TestDrive::Options Drive(const std::string& fsType, uint64_t sizeBytes = 256ull << 20,
                         const std::string& mountOptions = "") {
  TestDrive::Options options;
  options.fsType = fsType;
  options.sizeBytes = sizeBytes;
  options.mountOptions = mountOptions;
  return options;
}

// Wraps `s` as one single-quoted shell word. Nothing can be escaped inside single quotes, so an
// embedded quote closes the word, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
// Paths must pass through here before they are joined into a RunCommand string.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs `command` and reads whitespace-separated unsigned numbers from its output.
std::vector<uint64_t> Numbers(const std::string& command) {
  std::string out;
  std::vector<uint64_t> numbers;
  // A failing command gives an empty vector, the same as output without numbers, so callers assert
  // the size before they index into it.
  if (RunCommand(command, &out) != 0) return numbers;
  std::istringstream in(out);
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(word.c_str(), &end, 10);
    // A word counts only if strtoull consumed all of it. That drops the heading words df prints
    // above its figures, and something like 12K is left out rather than read as 12.
    if (end != word.c_str() && *end == '\0') numbers.push_back(n);
  }
  return numbers;
}

// OPEN_ALWAYS creates the file when it is missing, so this also works on fresh paths. The path
// comes back whether or not the write succeeded, which lets the call stand inside an expression; a
// failure shows up only in what the caller then checks on the file.
std::string WriteFileAt(const std::string& path, const std::string& bytes = "x") {
  Handle h = CreateFile(path, kReadWrite, kShareAll, OPEN_ALWAYS, 0);
  uint32_t done = 0;
  if (h.valid()) WriteFile(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &done);
  CloseHandle(h);
  return path;
}

// ---- pure pieces -----------------------------------------------------------------------------

TEST(MountInfoLineTest, ParsesTheKernelsFormat) {
  // The fields after `line` are the expected parse results. `options` means the text after the
  // source, not the per-mount options before the dash: the first row wants rw,errors=continue and
  // not rw,noatime. The rows carry zero, one or three optional fields before the dash, so its
  // position cannot be fixed. Escapes are a backslash with three octal digits (\040 is a blank);
  // an incomplete \04 or a \x stays as written. Missing options at the end give an empty string,
  // not a failure.
  struct Case {
    const char* line;
    uint64_t id;
    unsigned major, minor;
    const char *mountPoint, *fsType, *source, *options;
  } cases[] = {
      {"36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue", 36,
       98, 0, "/mnt/parent", "ext3", "/dev/root", "rw,errors=continue"},
      {"21 27 0:20 / /proc rw,relatime - proc proc rw", 21, 0, 20, "/proc", "proc", "proc", "rw"},
      {"90 27 0:45 / /srv rw shared:1 master:2 propagate_from:3 - btrfs /dev/sdb1 "
       "rw,compress=zstd:3,subvol=/",
       90, 0, 45, "/srv", "btrfs", "/dev/sdb1", "rw,compress=zstd:3,subvol=/"},
      {"40 27 7:1 / /media/anna/MY\\040STICK rw - ext4 /dev/odd\\040name rw", 40, 7, 1,
       "/media/anna/MY STICK", "ext4", "/dev/odd name", "rw"},
      {"41 27 7:2 / /m/tab\\011nl\\012back\\134slash rw - fuseblk /dev/loop2 rw", 41, 7, 2,
       "/m/tab\tnl\nback\\slash", "fuseblk", "/dev/loop2", "rw"},
      {"42 27 7:3 / /m/not\\xescape\\04 rw - xfs /dev/loop3 rw", 42, 7, 3, "/m/not\\xescape\\04",
       "xfs", "/dev/loop3", "rw"},
      {"43 27 7:4 / /m rw - ext4 /dev/loop4", 43, 7, 4, "/m", "ext4", "/dev/loop4", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    internal::MountInfoLine line;
    // An assertion, because the fields below mean nothing unless the parse succeeded.
    ASSERT_TRUE(internal::ParseMountInfoLine(c.line, &line));
    EXPECT_EQ(line.id, c.id);
    EXPECT_EQ(line.major, c.major);
    EXPECT_EQ(line.minor, c.minor);
    EXPECT_EQ(line.entry.mountPoint, c.mountPoint);
    EXPECT_EQ(line.entry.fsType, c.fsType);
    EXPECT_EQ(line.entry.source, c.source);
    EXPECT_EQ(line.entry.options, c.options);
  }

  // Each string breaks one thing the parser relies on: no fields at all, too few fields, no dash,
  // nothing after the dash, a type without a source, an id that is not a number, and a device
  // number without its colon.
  for (const char* bad :
       {"", "garbage", "36 35 98:0 / /m rw master:1 ext3 /dev/root rw", "36 35 98:0 / /m rw -",
        "36 35 98:0 / /m rw - ext4", "x6 35 98:0 / /m rw - ext4 /dev/sda1 rw",
        "36 35 980 / /m rw - ext4 /dev/sda1 rw"}) {
    internal::MountInfoLine line;
    EXPECT_FALSE(internal::ParseMountInfoLine(bad, &line)) << bad;
  }
}

// Makes a sector of 512 zero bytes with `signature` at `offset`. Eight bytes are replaced by the
// whole string, so a signature has to be exactly eight characters, padded with blanks, or the
// sector would no longer be 512 bytes long.
std::string BootSector(std::size_t offset, const char* signature) {
  std::string sector(512, '\0');
  sector.replace(offset, 8, signature);
  return sector;
}

TEST(FileSystemNameTest, ShowsTheFileSystemTheDriveHas) {
  // The offsets are where each format keeps its name: byte 3 for exFAT and NTFS, 82 for FAT32, 54
  // for FAT12 and FAT16.
  const std::string exfat = BootSector(3, "EXFAT   "), ntfs = BootSector(3, "NTFS    ");
  const std::string fat32 = BootSector(82, "FAT32   "), fat16 = BootSector(54, "FAT16   ");
  const std::string fat12 = BootSector(54, "FAT12   "), blank(512, '\0');
  using Probed = internal::ProbedType;
  // The rows fix an order of evidence for the ambiguous types: the boot sector first, then udev's
  // record, then a fallback. With neither source, vfat is shown as FAT32 while fuseblk keeps its
  // own type as the name. An unrecognised probe such as crypto_LUKS also ends at the fallback. The
  // sector cut to 60 bytes still holds the exFAT signature at bytes 3 to 10, yet is rejected for
  // its length.
  struct Case {
    const char* fsType;
    std::string bootSector;
    Probed probed;  // what udev recorded
    const char* name;
    bool compresses;
  } cases[] = {
      {"ext4", "", {}, "ext4", false},
      {"ext3", "", {}, "ext3", false},
      {"ext2", "", {}, "ext2", false},
      {"btrfs", "", {}, "Btrfs", true},
      {"xfs", "", {}, "XFS", false},
      {"exfat", "", {}, "exFAT", false},
      {"ntfs3", "", {}, "NTFS", true},
      {"ntfs", "", {}, "NTFS", true},
      {"vfat", fat32, {}, "FAT32", false},
      {"vfat", fat16, {}, "FAT16", false},
      {"vfat", fat12, {}, "FAT12", false},
      {"vfat", "", {}, "FAT32", false},  // device not readable
      {"vfat", "", {"vfat", "FAT16"}, "FAT16", false},
      {"msdos", fat16, {}, "FAT16", false},
      {"fuseblk", exfat, {}, "exFAT", false},
      {"fuseblk", ntfs, {}, "NTFS", true},
      {"fuseblk", fat32, {}, "FAT32", false},
      {"fuseblk", blank, {}, "fuseblk", false},
      {"fuseblk", "", {}, "fuseblk", false},
      {"fuseblk", exfat.substr(0, 60), {}, "fuseblk", false},  // too short to judge
      {"fuseblk", "", {"ntfs", "3.1"}, "NTFS", true},
      {"fuseblk", "", {"vfat", "FAT16"}, "FAT16", false},
      {"fuseblk", "", {"vfat", ""}, "FAT32", false},
      {"fuseblk", "", {"ext4", "1.0"}, "ext4", false},
      {"fuseblk", "", {"crypto_LUKS", "2"}, "fuseblk", false},
      {"fuseblk", exfat, {"ntfs", "3.1"}, "exFAT", false},  // the device itself comes first
      {"fuse.exfat", "", {}, "exFAT", false},
      {"fuse.sshfs", "", {}, "sshfs", false},
      {"tmpfs", "", {}, "tmpfs", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fsType) + " / expected " + c.name);
    const std::string name = internal::FileSystemDisplayName(c.fsType, c.bootSector, c.probed);
    EXPECT_EQ(name, c.name);
    // Takes the display name from the line above, not the mount type, so ntfs3 and a fuseblk drive
    // recognised as NTFS get the same answer.
    EXPECT_EQ(internal::FileSystemCompresses(name), c.compresses);
  }
  for (const char* type : {"vfat", "msdos", "fuseblk", "fuse.exfat"}) {
    EXPECT_TRUE(internal::NameNeedsBootSector(type)) << type;
  }
  // For these the mount type alone settles the name, as their rows above show with an empty sector
  // and an empty probe, so the device need not be read.
  for (const char* type : {"ext4", "btrfs", "exfat", "ntfs3"}) {
    EXPECT_FALSE(internal::NameNeedsBootSector(type)) << type;
  }
}

TEST(FileSystemNameTest, ReadsUdevsRecord) {
  // The version comes before the type, and other ID_FS_ keys surround them, so the values must be
  // found by their full key and not by position. The last line has no newline. The second record
  // below has no ID_FS_ keys and must give empty strings.
  const internal::ProbedType probed = internal::ParseUdevRecord(
      "S:disk/by-uuid/1234-ABCD\nE:ID_FS_UUID=1234-ABCD\nE:ID_FS_VERSION=FAT16\n"
      "E:ID_FS_TYPE=vfat\nE:ID_FS_USAGE=filesystem");
  EXPECT_EQ(probed.type, "vfat");
  EXPECT_EQ(probed.version, "FAT16");
  const internal::ProbedType none = internal::ParseUdevRecord("S:disk/by-id/x\nE:ID_BUS=usb\n");
  EXPECT_EQ(none.type, "");
  EXPECT_EQ(none.version, "");
}

// ---- real drives -----------------------------------------------------------------------------

class DriveTest : public ::testing::Test {
 protected:
  // The seam's state outlives a single test, so it is cleared on both sides: nothing leaks in from
  // an earlier test or out to a later one.
  void SetUp() override { seam::Reset(); }
  void TearDown() override { seam::Reset(); }
};

// Undoes a mount made by the test, also when an assertion fails.
struct MountGuard {
  std::string path;
  // An empty path means there is nothing to undo. MNT_DETACH takes the mount out of the tree even
  // while something still has it open, so a handle left by a failed test cannot block the cleanup.
  ~MountGuard() {
    if (!path.empty()) umount2(path.c_str(), MNT_DETACH);
  }
};

TEST_F(DriveTest, EscapedMountPointsAndBindMountsOfOneDevice) {
  MAKE_DRIVE(drive, Drive("ext4"));
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // Blank, tab, newline and backslash all come escaped in mountinfo.
  const std::string odd = dir / "MY STICK\t\n\\x";
  ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
  ASSERT_EQ(mount(drive->mountPoint().c_str(), odd.c_str(), nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
  // Declared after `drive` and `dir`, so it is destroyed first and the bind mount is gone before
  // either of them is torn down.
  MountGuard guard{odd};

  const std::string file = WriteFileAt(odd + "/Korvane");
  const auto mount = FindMount(file);
  ASSERT_TRUE(mount);
  EXPECT_EQ(mount->mountPoint, odd);
  EXPECT_EQ(mount->source, drive->device());
  EXPECT_EQ(mount->fsType, "ext4");
  // The drive text has no trailing slash and the drive root has one. RawVolumePath accepts the
  // mount point in both forms.
  EXPECT_EQ(DriveTextOf(file), odd);
  EXPECT_EQ(DriveRootOf(file), odd + "/");
  EXPECT_EQ(RawVolumePath(odd), drive->device());
  EXPECT_EQ(RawVolumePath(odd + "/"), drive->device());

  // The same file through the first mount: same device number, other mount.
  const std::string same = drive->mountPoint() + "/Korvane";
  struct stat a {
  }, b{};
  ASSERT_EQ(stat(file.c_str(), &a), 0);
  ASSERT_EQ(stat(same.c_str(), &b), 0);
  // A precondition of this part: with equal device numbers, st_dev cannot tell the two mounts
  // apart, so the different answers below must come from the path.
  ASSERT_EQ(a.st_dev, b.st_dev);
  EXPECT_EQ(DriveTextOf(same), drive->mountPoint());
  EXPECT_EQ(DriveRootOf(drive->mountPoint()), drive->mountPoint() + "/");

  // A directory inside is no mount point, and a missing path has no drive.
  ASSERT_EQ(mkdir((odd + "/sub").c_str(), 0755), 0);
  // RawVolumePath answers only for a mount point itself, while DriveTextOf resolves an existing
  // path anywhere below it.
  EXPECT_EQ(RawVolumePath(odd + "/sub"), "");
  EXPECT_EQ(DriveTextOf(odd + "/sub"), odd);
  EXPECT_EQ(DriveTextOf(odd + "/missing"), "");
  EXPECT_EQ(DriveRootOf(odd + "/missing"), "");
  EXPECT_EQ(GetLastError(), ENOENT);
}

TEST_F(DriveTest, BtrfsSubvolumeFindsItsMountThoughDeviceNumbersDiffer) {
  MAKE_DRIVE(drive, Drive("btrfs"));
  const std::string sub = drive->mountPoint() + "/sub";
  ASSERT_EQ(RunCommand("btrfs -q subvolume create " + Quote(sub)), 0);
  const std::string file = WriteFileAt(sub + "/Korvane");
  struct stat inSub {
  }, atRoot{};
  ASSERT_EQ(stat(file.c_str(), &inSub), 0);
  ASSERT_EQ(stat(drive->mountPoint().c_str(), &atRoot), 0);
  // Btrfs gives every subvolume its own device number. Without this difference the lookup below
  // would prove nothing about finding a mount whose number does not match the file's.
  ASSERT_NE(inSub.st_dev, atRoot.st_dev);

  const auto mount = FindMount(file);
  ASSERT_TRUE(mount);
  EXPECT_EQ(mount->mountPoint, drive->mountPoint());
  EXPECT_EQ(mount->source, drive->device());
  EXPECT_EQ(mount->fsType, "btrfs");
  EXPECT_EQ(DriveRootOf(file), drive->mountPoint() + "/");
}

TEST_F(DriveTest, RootFileSystemDriveTextIsSlash) {
  // Here the text already ends in a slash, so the root must not gain a second one.
  EXPECT_EQ(DriveTextOf("/"), "/");
  EXPECT_EQ(DriveRootOf("/"), "/");
}

// Space, geometry, name and device of each kind of drive, against the system's own tools.
TEST_F(DriveTest, DriveFactsMatchTheSystemTools) {
  struct Case {
    const char* fsType;
    uint64_t sizeBytes;
    const char* mountedAs;  // the type mountinfo gives
    const char* name;
    uint32_t flags;
  } cases[] = {
      {"ext4", 256ull << 20, "ext4", "ext4", 0},
      {"btrfs", 256ull << 20, "btrfs", "Btrfs", FILE_FILE_COMPRESSION},
      {"xfs", 320ull << 20, "xfs", "XFS", 0},          // mkfs.xfs wants 300 MiB
      {"exfat", 256ull << 20, "fuseblk", "exFAT", 0},  // named by its boot sector
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fsType);
    // The macro declares the drive in the loop body, so each one is destroyed before the next is
    // made.
    MAKE_DRIVE(drive, Drive(c.fsType, c.sizeBytes));
    const std::string root = drive->mountPoint() + "/";

    const auto mount = FindMount(root);
    ASSERT_TRUE(mount);
    EXPECT_EQ(mount->fsType, c.mountedAs);
    // Starts from a value no case expects, so that an expected 0 proves the call stored it.
    uint32_t flags = 0xdead;
    std::string name;
    ASSERT_TRUE(GetVolumeInformation(root, &flags, &name));
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(RawVolumePath(drive->mountPoint()), drive->device());

    uint64_t freeBytes = 0, totalBytes = 0;
    ASSERT_TRUE(GetDiskFreeSpaceEx(root, &freeBytes, &totalBytes));
    const std::vector<uint64_t> df = Numbers("df -B1 --output=avail,size " + Quote(root));
    ASSERT_EQ(df.size(), 2u);
    EXPECT_EQ(freeBytes, df[0]);
    EXPECT_EQ(totalBytes, df[1]);
    // A plausibility bound: a 256 MiB drive must report more than 128 MiB, with the rest left for
    // the file system's own structures.
    EXPECT_GT(totalBytes, c.sizeBytes / 2);

    uint32_t perCluster = 0, sector = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpace(root, &perCluster, &sector, &freeClusters, &clusters));
    const std::vector<uint64_t> ss = Numbers("blockdev --getss " + Quote(drive->device()));
    // Block size, total blocks and blocks available to ordinary users, in that order. The free
    // cluster count is compared with the available blocks, not with all free ones.
    const std::vector<uint64_t> fs = Numbers("stat -f -c '%S %b %a' " + Quote(root));
    ASSERT_EQ(ss.size(), 1u);
    ASSERT_EQ(fs.size(), 3u);
    EXPECT_EQ(sector, ss[0]);
    // A cluster is one file system block: 4096-byte blocks on 512-byte sectors would give 8
    // sectors per cluster. Widening first keeps the product in 64 bits.
    EXPECT_EQ(uint64_t{perCluster} * sector, fs[0]);
    EXPECT_EQ(clusters, fs[1]);
    EXPECT_EQ(freeClusters, fs[2]);
  }
}

// A device with 4 KiB logical sectors: the sector size comes from the device, not a default.
TEST_F(DriveTest, GeometryUsesTheDevicesLogicalSectorSize) {
  if (const std::string why = testing::WhyNoDrives(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string image = dir / "img", mountPoint = dir / "mnt";
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  ASSERT_EQ(RunCommand("truncate -s 64M " + Quote(image)), 0);
  std::string device;
  ASSERT_EQ(RunCommand("losetup -f --show --direct-io=on -b 4096 " + Quote(image), &device), 0);
  while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
  // Declared before the mount guard below, so destruction unmounts the file system first and only
  // then detaches the loop device under it.
  struct Detach {
    std::string device;
    ~Detach() { RunCommand("losetup -d " + Quote(device)); }
  } detach{device};
  // Turning off lazy initialisation makes mkfs write the inode tables and journal now, so the
  // kernel does no such work in the background after the mount.
  ASSERT_EQ(RunCommand("mkfs.ext4 -q -F -b 4096 -E lazy_itable_init=0,lazy_journal_init=0 " +
                       Quote(device)),
            0);
  ASSERT_EQ(mount(device.c_str(), mountPoint.c_str(), "ext4", 0, nullptr), 0)
      << std::strerror(errno);
  MountGuard guard{mountPoint};

  uint32_t perCluster = 0, sector = 0, freeClusters = 0, clusters = 0;
  ASSERT_TRUE(GetDiskFreeSpace(mountPoint + "/", &perCluster, &sector, &freeClusters, &clusters));
  EXPECT_EQ(sector, 4096u);
  // 4096-byte blocks over 4096-byte sectors give 1; an assumed 512-byte sector would give 8.
  EXPECT_EQ(perCluster, 1u);
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(mountPoint.c_str(), &vfs), 0);
  EXPECT_EQ(clusters, vfs.f_blocks);
}

TEST_F(DriveTest, CompressedAttributeOnBtrfs) {
  {
    // Each drive sits in a block of its own, because the macro declares the same names every time
    // and the drive should go before the next one is made.
    MAKE_DRIVE(drive, Drive("btrfs"));
    const std::string plain = WriteFileAt(drive->mountPoint() + "/plain");
    const std::string packed = drive->mountPoint() + "/.packed";
    ASSERT_EQ(RunCommand("touch " + Quote(packed) + " && chattr +c " + Quote(packed)), 0);
    EXPECT_EQ(GetFileAttributes(plain), FILE_ATTRIBUTE_NORMAL);
    // The leading dot in the name is what makes the file hidden; the compressed bit comes from
    // chattr +c.
    EXPECT_EQ(GetFileAttributes(packed), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_COMPRESSED);
    // Compression is no attribute one sets: it stays when the set is replaced.
    EXPECT_TRUE(SetFileAttributes(packed, FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributes(packed), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_COMPRESSED);
  }
  {
    // A compressing mount sets no flag on its files; they count as compressed all the same.
    MAKE_DRIVE(drive, Drive("btrfs", 256ull << 20, "compress=zstd"));
    const std::string file = WriteFileAt(drive->mountPoint() + "/.~DiverTestTemp$$$");
    EXPECT_EQ(GetFileAttributes(file), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_COMPRESSED);
    EXPECT_EQ(GetFileAttributes(drive->mountPoint()),
              FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_COMPRESSED);
  }
  {
    MAKE_DRIVE(drive, Drive("ext4"));
    const std::string file = WriteFileAt(drive->mountPoint() + "/.~DiverTestTemp$$$");
    // The same file name as on the compressing btrfs mount, but here only the hidden bit remains.
    EXPECT_EQ(GetFileAttributes(file), FILE_ATTRIBUTE_HIDDEN);
  }
}

TEST_F(DriveTest, UnbufferedOpensBypassTheCache) {
  MAKE_DRIVE(drive, Drive("ext4"));
  const std::string file = drive->mountPoint() + "/.~DiverTestTemp$$$";
  Handle h = CreateFile(file, kReadWrite, FILE_SHARE_NONE, OPEN_ALWAYS, FILE_FLAG_NO_BUFFERING);
  ASSERT_TRUE(h.valid()) << GetLastError();
  EXPECT_FALSE(h.buffered);
  // Checks the descriptor itself as well as the handle's own `buffered` field.
  EXPECT_NE(fcntl(h.fd, F_GETFL) & O_DIRECT, 0);

  void* raw = nullptr;
  // Two halves of 65536 bytes: the first holds the data to write, the second receives it when read
  // back. The second half is aligned too as long as 65536 is a multiple of kDirectIoAlignment.
  ASSERT_EQ(posix_memalign(&raw, kDirectIoAlignment, 2 * 65536), 0);
  // Memory from posix_memalign must be released with free, hence the custom deleter.
  std::unique_ptr<char, decltype(&free)> buffer(static_cast<char*>(raw), &free);
  std::memset(buffer.get(), '$', 65536);
  uint32_t done = 0;
  EXPECT_TRUE(WriteFile(h, buffer.get(), 65536, &done));
  EXPECT_EQ(done, 65536u);
  // The device's rules hold: a misaligned buffer is refused rather than quietly cached.
  EXPECT_FALSE(WriteFile(h, buffer.get() + 1, 4096, &done));
  EXPECT_EQ(GetLastError(), EINVAL);
  EXPECT_TRUE(FlushFileBuffers(h));

  // The write left the file position at 65536, the end of the file, so without this the read would
  // find nothing.
  ASSERT_TRUE(SetFilePointer(h, 0));
  char* back = buffer.get() + 65536;
  EXPECT_TRUE(ReadFile(h, back, 65536, &done));
  EXPECT_EQ(done, 65536u);
  EXPECT_EQ(std::memcmp(back, buffer.get(), 65536), 0);
  CloseHandle(h);

  // The raw volume behind the drive, shared as the scan opens it.
  Handle volume = CreateFile(RawVolumePath(drive->mountPoint()), kReadWrite, kShareAll,
                             OPEN_EXISTING, FILE_FLAG_NO_BUFFERING);
  ASSERT_TRUE(volume.valid()) << GetLastError();
  EXPECT_FALSE(volume.buffered);
  // The offset is 1 MiB, well inside the 256 MiB device and a multiple of its sector size, as
  // unbuffered access demands. The file system is still mounted, so the volume is only read here.
  ASSERT_TRUE(SetFilePointer(volume, 1 << 20));
  EXPECT_TRUE(ReadFile(volume, back, 65536, &done));
  EXPECT_EQ(done, 65536u);
  CloseHandle(volume);
}

}  // namespace
}  // namespace korvane
