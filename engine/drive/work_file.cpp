// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/work_file.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/drive/drive_words.h"
#include "engine/drive/volume_services.h"

namespace korvane {

std::string GetWorkFilePath() {
  return GetWorkFilePath(GetTestDrivePath());
}

std::string GetWorkFilePath(const std::string& modulePath) {
  const std::string root = DriveRootOf(modulePath);
  // Without a drive root the bare name would be relative to whatever the current directory is;
  // an empty path makes every open of it fail instead.
  if (root.empty()) return {};
  return root + kWorkFileName;
}

void CreateWorkFile(MessageOwner* owner) {
  if (!WriteWorkFile(GetWorkFilePath())) FatalMessageExit(owner, drive_words::InitFileFailure());
}

bool WriteWorkFile(const std::string& path) {
  void* buffer = std::aligned_alloc(kDirectIoAlignment, kWorkFileSize);
  if (buffer == nullptr) throw std::bad_alloc();
  // The bytes carry no meaning, but leftover heap content should not end up on a removable drive.
  std::memset(buffer, 0, kWorkFileSize);

  Handle file = CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE, OPEN_ALWAYS,
                           FILE_FLAG_NO_BUFFERING);
  bool ok = file.valid();
  if (ok) {
    SetFileAttributes(path, FILE_ATTRIBUTE_HIDDEN);
    uint32_t written = 0;
    ok = WriteFile(file, buffer, kWorkFileSize, &written) && written == kWorkFileSize;
    // A file system that refused O_DIRECT took the write into the page cache: the space is only
    // known to be there once the data has reached the device.
    if (ok && file.buffered) ok = FlushFileBuffers(file);
    CloseHandle(file);
  }
  std::free(buffer);
  return ok;
}

}  // namespace korvane
