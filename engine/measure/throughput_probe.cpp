// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/measure/throughput_probe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <random>

#include "engine/drive/volume_services.h"
#include "engine/measure/measure_words.h"

namespace korvane {

namespace {

// One block buffer per probe, aligned for unbuffered transfers. aligned_alloc wants a whole
// number of alignment units; a size of 0 still gets a valid address for its zero-byte transfers.
class BlockBuffer {
 public:
  explicit BlockBuffer(uint32_t size) {
    std::size_t units =
        (static_cast<std::size_t>(size) + kDirectIoAlignment - 1) / kDirectIoAlignment;
    if (units == 0) units = 1;
    data_ = static_cast<unsigned char*>(
        std::aligned_alloc(kDirectIoAlignment, units * kDirectIoAlignment));
    if (data_ == nullptr) throw std::bad_alloc();
    std::minstd_rand random(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
    for (uint32_t i = 0; i < size; ++i) data_[i] = static_cast<unsigned char>(random() & 0xFF);
  }
  ~BlockBuffer() { std::free(data_); }
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;
  unsigned char* data() const { return data_; }

 private:
  unsigned char* data_ = nullptr;
};

// The copy file lives in a world-writable directory: whatever sits there and is not a regular
// file of ours (a planted symlink, a directory, another user's file) is neither written nor
// deleted. The open itself does not follow a symlink; the owner check is made on the open file.
Handle OpenCopyFile(bool* ours) {
  *ours = false;
  Handle copy = CreateFile(kCopyFilePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE,
                           OPEN_ALWAYS, FILE_FLAG_NO_BUFFERING);
  if (!copy.valid()) return INVALID_HANDLE_VALUE;
  struct stat st {};
  if (fstat(copy.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    CloseHandle(copy);
    return INVALID_HANDLE_VALUE;
  }
  *ours = true;
  return copy;
}

}  // namespace

double SpeedKBps(uint32_t blockSize, int32_t successfulBlocks, std::chrono::nanoseconds elapsed) {
  if (elapsed.count() <= 0) return 0.0;
  const double seconds = static_cast<double>(elapsed.count()) / 1e9;
  return static_cast<double>(blockSize) / 1024.0 * successfulBlocks / seconds;
}

void RunThroughputProbe(DiskCheckState* page, const BlockPlan* plan, ThroughputResult* result) {
  if (!ProbeWorkFile(page->m_strWorkFile, page->m_bCompressed != 0, *plan, result))
    FatalMessageExit(page, measure_words::OpenFileFailed());
}

bool ProbeWorkFile(const std::string& workFile, bool compressed, const BlockPlan& plan,
                   ThroughputResult* result) {
  const uint32_t size = plan.nBlockSize;
  const uint32_t count = plan.nBlockCount;
  BlockBuffer buffer(size);

  Handle file = CreateFile(workFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE, OPEN_EXISTING,
                           FILE_FLAG_NO_BUFFERING);
  if (!file.valid()) return false;
  // A compressing file system serves unbuffered transfers on a compressed file through its page
  // cache all the same: flush and drop as for a buffered handle, so the figures are the device's.
  if (compressed) file.buffered = true;

  int32_t successful = 0;
  std::chrono::nanoseconds start = GetSystemTime();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t written = 0;
    if (WriteFile(file, buffer.data(), size, &written) && written == size) ++successful;
  }
  // Only a handle that goes through the page cache has anything to flush; the flush belongs to
  // the pass.
  if (file.buffered && !FlushFileBuffers(file)) successful = 0;
  std::chrono::nanoseconds end = GetSystemTime();
  result->dWriteSpeed = SpeedKBps(size, successful, end - start);

  // The read pass goes on from where the write pass left the file position.
  successful = 0;
  if (!compressed) {
    if (file.buffered) DropFileCache(file);
    start = GetSystemTime();
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t read = 0;
      if (ReadFile(file, buffer.data(), size, &read) && read == size) ++successful;
    }
    end = GetSystemTime();
  } else {
    // One copy file for every drive: the station's sweeps take it in turn.
    static std::mutex copyFileInUse;
    std::lock_guard lock(copyFileInUse);
    bool ours = false;
    Handle copy = OpenCopyFile(&ours);
    if (file.buffered) DropFileCache(file);
    start = GetSystemTime();
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t read = 0;
      if (!ReadFile(file, buffer.data(), size, &read) || read != size) continue;
      uint32_t written = 0;
      if (WriteFile(copy, buffer.data(), size, &written) && written == size) ++successful;
    }
    // Copies that went into the page cache have reached the system disk only once flushed.
    if (copy.buffered && !FlushFileBuffers(copy)) successful = 0;
    end = GetSystemTime();
    CloseHandle(copy);
    if (ours) DeleteFile(kCopyFilePath);
  }
  result->dReadSpeed = SpeedKBps(size, successful, end - start);

  CloseHandle(file);
  return true;
}

}  // namespace korvane
