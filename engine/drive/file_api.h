// SPDX-License-Identifier: GPL-3.0-or-later
// The file and device calls the engine makes on the test drive: opens that never follow a
// symlink, transfers through the test seam, attributes, flush and cache drop. Texts are UTF-8.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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

}  // namespace korvane
