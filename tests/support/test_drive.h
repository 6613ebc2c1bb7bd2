// SPDX-License-Identifier: GPL-3.0-or-later
// Throwaway drives for tests and benchmarks: image files on loop devices this process attaches
// and detaches itself. Nothing else on the machine is touched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvane::testing {

// Empty when this machine can attach loop devices and mount file systems (root, loop-control,
// the tools); otherwise why not, for GTEST_SKIP.
std::string WhyNoDrives();

// Runs a shell command, returns its exit status; output goes to *out when given.
int RunCommand(const std::string& command, std::string* out = nullptr);

class TestDrive {
 public:
  struct Options {
    std::string fsType = "ext4";  // ext4, btrfs, xfs, exfat (FUSE), or "" for no file system
    uint64_t sizeBytes = 256ull << 20;
    std::string mountOptions;  // e.g. "compress=zstd" on btrfs
    bool mount = true;
  };
  // Image in a fresh directory under /var/tmp, loop device with --direct-io=on, file system,
  // mounted on a fresh directory. nullptr and *whyNot on failure (everything made is removed).
  static std::unique_ptr<TestDrive> Make(const Options& options, std::string* whyNot);
  ~TestDrive();  // unmounts, detaches every loop device it attached, removes image and dirs

  const std::string& mountPoint() const { return mountPoint_; }
  const std::string& device() const { return device_; }
  const std::string& image() const { return image_; }

  // A second loop device over the same image: an unmounted view of the same bytes, for raw
  // writes the kernel refuses on the mounted device. Detached by the destructor.
  std::string AttachRawView();
  // Unmounts (keeping the loop device and image) / mounts again.
  bool Unmount();
  bool Remount();
  // Unmounts and mounts again, the FUSE driver gone from the device in between: the file
  // system's own writes at an unmount and a mount (exFAT's share in use, ext4's mount count) are
  // made before a comparison, so that a check that unmounts the stick can be held to every byte.
  bool Settle();
  // HashPerMiB of the stick as its file system leaves it when unmounted (every driver gone from
  // the device), then mounted again: a mounted FUSE file system writes its own marks in its own
  // time. Empty when it cannot be unmounted or mounted again.
  std::vector<std::string> HashUnmounted();
  // SHA-256 (or another strong hash) of every MiB of the image, for before/after comparisons.
  std::vector<std::string> HashPerMiB() const;

 private:
  TestDrive() = default;
  std::string dir_, image_, device_, mountPoint_, fsType_, mountOptions_;
  std::vector<std::string> extraDevices_;
  bool mounted_ = false;
};

// A slow, USB-like drive: a FUSE file system serves one image file at a capped rate, with a loop
// device (--direct-io=on) over the served file, optionally formatted and mounted. Faults can be
// switched on at chosen MiB ranges of the image while it runs.
//
// Rate: reads and writes share one serial timeline; 1 MiB O_DIRECT passes repeat within a few
// percent as long as the caller itself gets the CPU (on a crowded machine, run benchmarks at a
// raised priority). Formatting runs uncapped. The server's own notes: slow_drive_fs.py.
class SlowDrive {
 public:
  // What a counterfeit drive does past its real size (slow_drive_fs.py has the details).
  enum class Fake { kHonest, kWrap, kDropZeros, kDropGarbage };
  struct Options {
    uint64_t sizeBytes = 256ull << 20;  // the size the drive announces
    double writeMBps = 20.0;            // 0 = uncapped
    double readMBps = 30.0;
    std::string fsType = "ext4";  // "" = raw device only; also exfat, vfat (FAT32, FUSE)
    // A counterfeit or damaged drive. The image (the real store) holds realBytes, sparse; 0 means
    // the whole announced size.
    Fake fake = Fake::kHonest;
    uint64_t realBytes = 0;
    uint64_t cacheBytes = 0;        // last writes past the real size answered from a cache
    std::vector<uint64_t> badMiBs;  // MiBs of the real store that take no write
    uint32_t sectorBytes = 512;     // the loop device's logical sector size
  };
  // kSlowRead: reads in the range pass at readMBps instead of the drive's rate.
  enum class FaultKind { kReadEIO, kWriteEIO, kDropWrite, kSlowRead };
  struct Fault {
    FaultKind kind;
    uint64_t firstMiB;
    uint64_t lastMiB;  // inclusive
    // Counted in the caller's transfers per MiB of the range, in the fault's direction: a 1 MiB
    // O_DIRECT transfer counts once and fails or passes whole (the kernel hands it to the server
    // in 128 KiB pieces), a 2 MiB one counts twice, small transfers once each unless each
    // continues the previous one. SetFaults starts every count afresh.
    int skip = 0;         // matching transfers let through before the fault starts
    int count = -1;       // matching transfers that fail after that; -1 = every one
    double readMBps = 0;  // kSlowRead's rate
  };
  static std::unique_ptr<SlowDrive> Make(const Options& options, std::string* whyNot);
  ~SlowDrive();  // unmounts, detaches, stops the FUSE server, removes everything

  const std::string& device() const { return device_; }
  const std::string& mountPoint() const { return mountPoint_; }  // empty without a file system
  // A second loop device over the served file: an unmounted view of the same slow bytes, for raw
  // writes the kernel refuses on the mounted device. Detached by the destructor.
  std::string AttachRawView();
  void SetFaults(const std::vector<Fault>& faults);
  // As TestDrive::Settle and TestDrive::HashUnmounted.
  bool Settle();
  std::vector<std::string> HashUnmounted();
  // New rates; the first `fastWriteBytes` written from now on pass at `fastWriteMBps` (0 =
  // uncapped) instead: a stick with a fast cache in front of slow flash.
  void SetRates(double writeMBps, double readMBps, uint64_t fastWriteBytes = 0,
                double fastWriteMBps = 0);
  void ClearFaults();
  // Of the real store (the backing image), bypassing faults, caches and aliases.
  std::vector<std::string> HashPerMiB() const;
  const std::string& realStore() const { return image_; }

 private:
  SlowDrive() = default;
  std::string dir_, image_, fuseMount_, served_, device_, mountPoint_, control_, fsType_;
  int serverPid_ = -1;
  bool mounted_ = false;
};

}  // namespace korvane::testing
