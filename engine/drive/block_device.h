// SPDX-License-Identifier: GPL-3.0-or-later
// Every raw transfer of Korvane goes through one interface: the POSIX device below, an emulated
// stick for tests (emulated_stick.h), and the recovery record's decorator that saves a region
// before its first overwrite (engine/raw/recorded_device.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/drive/full_io.h"
#include "engine/drive/volume_services.h"

namespace korvane {

class BlockDevice {
 public:
  virtual ~BlockDevice() = default;
  // Exactly `length` bytes at `offset` (multiples of the sector size, buffers aligned for
  // O_DIRECT). A transfer that moves less is a failure with error 0 and is not retried: on a
  // block device only a fault or the device's end cuts one short.
  virtual IoResult Read(uint64_t offset, void* buffer, std::size_t length) = 0;
  virtual IoResult Write(uint64_t offset, const void* buffer, std::size_t length) = 0;
  // Sends the drive's own cache to its flash; 0 or the errno of the failure.
  virtual int Flush() = 0;
  virtual uint64_t Size() const = 0;
  virtual uint32_t SectorSize() const = 0;
};

// A block device opened read-write and unbuffered (a cached read-back would find the pattern
// whatever the drive kept), through the volume services and so through their fault seam.
class PosixBlockDevice : public BlockDevice {
 public:
  // nullptr and *error (an errno; EINVAL where the device refuses O_DIRECT) on failure. Read-only
  // for a run whose checks only read.
  static std::unique_ptr<PosixBlockDevice> Open(const std::string& path, int* error,
                                                bool writable = true);
  ~PosixBlockDevice() override;
  PosixBlockDevice(const PosixBlockDevice&) = delete;
  PosixBlockDevice& operator=(const PosixBlockDevice&) = delete;

  IoResult Read(uint64_t offset, void* buffer, std::size_t length) override;
  IoResult Write(uint64_t offset, const void* buffer, std::size_t length) override;
  int Flush() override;
  uint64_t Size() const override { return size_; }
  uint32_t SectorSize() const override { return sector_; }
  const std::string& path() const { return path_; }
  int fd() const { return h_.fd; }

 private:
  PosixBlockDevice() = default;
  Handle h_;
  std::string path_;
  uint64_t size_ = 0;
  uint32_t sector_ = 512;
};

}  // namespace korvane
