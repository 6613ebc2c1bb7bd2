// The opening every raw check of a drive shares (the bad-block scan, the counterfeit-capacity
// check): which device, whether it may be written, and the handle to it. The same refusals and
// the same lines, whichever check asks.
#pragma once

#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "engine/drive/volume_services.h"

namespace korvane {

// The raw device behind `target` (a file or folder on the drive, or the block device itself) and
// the mount it is frozen and measured through (empty when the device is not mounted).
struct ScanTarget {
  std::string device;
  std::string driveText;
  std::string driveRoot;
};
ScanTarget ResolveScanTarget(const std::string& target);

struct RawOpening {
  Handle h;               // O_DIRECT, read-write; closed by the destructor
  std::string device;     // resolved block device path
  std::string driveText;  // its mount point, empty when not mounted
  std::string driveRoot;
  uint32_t sectorsPerCluster = 0, bytesPerSector = 0, totalClusters = 0;
  RawOpening() = default;
  RawOpening(const RawOpening&) = delete;
  RawOpening& operator=(const RawOpening&) = delete;
  ~RawOpening();
};

// Opens the raw device behind `target` for `checkName` ("坏块检测", "黑块检测"). On a refusal
// says why through `say` (one line) and returns false; nothing is written either way.
bool OpenRawTarget(const std::string& target, const std::string& checkName,
                   const std::function<void(const std::string&)>& say, RawOpening* out);

// The device's size in bytes (BLKGETSIZE64, or the file system's size when that fails).
uint64_t RawVolumeBytes(Handle h, const std::string& driveRoot);

// Memory for O_DIRECT transfers: aligned, rounded up to whole alignment units, zeroed (nothing
// left over in memory ever reaches a drive). Empty when memory runs out.
struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<uint8_t, FreeDeleter>;
AlignedBuffer AllocateAligned(std::size_t bytes);

// Stop signals go to another thread while a raw check runs: a handler that ran here, between a
// freeze and its thaw, could end the process with the file system frozen.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked();
  ~StopSignalsBlocked();
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

}  // namespace korvane
