// SPDX-License-Identifier: GPL-3.0-or-later
// The only way the engine and the drive page reach the test drive: a small set of volume and
// file operations with the names, arguments and results the rest of Korvane relies on, provided
// on Linux (POSIX, /proc, ioctls). Texts are UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

inline constexpr uint32_t GENERIC_READ = 0x80000000u;
inline constexpr uint32_t GENERIC_WRITE = 0x40000000u;

inline constexpr uint32_t FILE_SHARE_NONE = 0;  // an OFD write lock keeps other openers out
inline constexpr uint32_t FILE_SHARE_READ = 1;
inline constexpr uint32_t FILE_SHARE_WRITE = 2;

inline constexpr uint32_t OPEN_EXISTING = 3;
inline constexpr uint32_t OPEN_ALWAYS = 4;

inline constexpr uint32_t FILE_FLAG_NO_BUFFERING = 0x20000000u;  // O_DIRECT

inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t FILE_ATTRIBUTE_COMPRESSED = 0x800;
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

inline constexpr uint32_t FILE_FILE_COMPRESSION = 0x10;

// Unbuffered transfers need buffers aligned to this (and sizes that are multiples of the
// device's logical block size).
inline constexpr std::size_t kDirectIoAlignment = 4096;

// An open file or device. `buffered` is set when the file system refused O_DIRECT and the
// layer fell back to the page cache (and for opens that never asked to bypass it):
// FlushFileBuffers/DropFileCache then do real work.
struct Handle {
  int fd = -1;
  bool buffered = false;
  bool valid() const { return fd >= 0; }
};
inline constexpr Handle INVALID_HANDLE_VALUE{};

// errno of the calling thread's last failed operation of this layer (0 if none failed).
int GetLastError();

// The program's own full path: what SetModuleFileName was given, else /proc/self/exe with
// symlinks resolved.
std::string GetModuleFileName();
// Names the program's file where /proc/self/exe cannot: started through the dynamic loader
// (`ld-linux-x86-64.so.2 /media/anna/STICK/Korvane/Korvane`, as the launcher does on a FAT
// stick) it names the loader, and the test drive would be the system disk. Call before any
// thread starts; an empty path goes back to /proc/self/exe.
void SetModuleFileName(const std::string& path);

// The drive Korvane tests: the file system that holds this path. Set at start when the drive was
// chosen (or given on the command line); until then, and when set empty, the program's own path.
void SetTestDrivePath(const std::string& path);
std::string GetTestDrivePath();

// The mounted file system that holds `path`: mountinfo's entry whose mount id matches statx.
struct MountEntry {
  std::string mountPoint;  // unescaped, e.g. /media/anna/MY STICK
  std::string source;      // the mounted device, e.g. /dev/sdb1
  std::string fsType;      // e.g. ext4, btrfs, exfat, fuseblk
  std::string options;     // super options (e.g. compress=zstd:3)
};
std::optional<MountEntry> FindMount(const std::string& path);

// The first mount of block device `devicePath` (by device number), if it is mounted.
std::optional<MountEntry> FindMountOfDevice(const std::string& devicePath);

// Drive text: the mount point of the file system that holds `path`. Drive root: drive text
// followed by "/" ("/" for the root file system). Empty when the mount cannot be found.
std::string DriveTextOf(const std::string& path);
std::string DriveRootOf(const std::string& path);

// statvfs: f_bavail * f_frsize, f_blocks * f_frsize.
bool GetDiskFreeSpaceEx(const std::string& root, uint64_t* freeBytesAvailableToCaller,
                        uint64_t* totalNumberOfBytes);

// Geometry: bytes per sector = the device's logical block size (512 when it cannot be asked),
// sectors per cluster = f_frsize / bytes per sector, clusters in f_frsize units.
bool GetDiskFreeSpace(const std::string& root, uint32_t* sectorsPerCluster,
                      uint32_t* bytesPerSector, uint32_t* numberOfFreeClusters,
                      uint32_t* totalNumberOfClusters);

// File-system flags word (FILE_FILE_COMPRESSION where the file system compresses) and the
// file system's display name (FAT32, exFAT, NTFS, ext4, Btrfs, XFS, ...).
bool GetVolumeInformation(const std::string& root, uint32_t* fileSystemFlags,
                          std::string* fileSystemName);

// FILE_ATTRIBUTE_HIDDEN for dot names (and the DOS hidden bit on FAT), READONLY when the owner
// may not write, COMPRESSED for FS_COMPR_FL or a compressing mount.
uint32_t GetFileAttributes(const std::string& path);
// Hidden is the dot name itself; on FAT the DOS attribute is set too. Read-only is cleared.
bool SetFileAttributes(const std::string& path, uint32_t attributes);

// Opens never follow a symlink at the last component and are close-on-exec.
Handle CreateFile(const std::string& path, uint32_t desiredAccess, uint32_t shareMode,
                  uint32_t creationDisposition, uint32_t flagsAndAttributes);
bool ReadFile(Handle h, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead);
bool WriteFile(Handle h, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten);
// Positioned forms (the file position is left alone), through the same seam.
bool ReadFileAt(Handle h, uint64_t offset, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead);
bool WriteFileAt(Handle h, uint64_t offset, const void* buffer, uint32_t bytesToWrite,
                 uint32_t* bytesWritten);
// Always from the start of the file (FILE_BEGIN); 64-bit positions.
bool SetFilePointer(Handle h, int64_t distanceToMove);
// For a buffered fallback handle: fdatasync. No-op (true) for unbuffered handles.
bool FlushFileBuffers(Handle h);
// For a buffered fallback handle: drop its cached pages so the next reads come from the device.
void DropFileCache(Handle h);
bool CloseHandle(Handle h);
bool DeleteFile(const std::string& path);

// Monotonic clock reading, full resolution (the seam may replace it).
std::chrono::nanoseconds GetSystemTime();

// Profile reader with the platform's semantics: section and key match case-insensitively,
// blanks and one pair of surrounding quotes are trimmed from the value, ';' starts a comment
// line, first matching section and key win, the value is cut to capacity - 1 characters.
// A bare file name is looked up in the configuration directory; a missing file, section or key
// gives `defaultValue`.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, std::size_t capacity,
                                    const std::string& fileName);

// Where bare profile names are looked up (/etc unless built or told otherwise).
std::string ConfigDirectory();

// The block device behind the drive text (its mount point): mountinfo's source, or what the
// seam says.
std::string RawVolumePath(const std::string& driveText);

}  // namespace korvane
