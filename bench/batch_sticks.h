// SPDX-License-Identifier: GPL-3.0-or-later
// The sticks of the many-sticks benchmarks (bench/batch.cpp, bench/batch_window.cpp): loop
// devices throttled in the kernel by one blkio cgroup, honest image files and FUSE counterfeits.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_drive.h"

namespace korvane::bench {

using korvane::testing::SlowDrive;
using korvane::testing::TestDrive;
using Fake = SlowDrive::Fake;
inline constexpr uint64_t kMiB = 1ull << 20;
inline constexpr uint64_t kWriteBps = 20 * kMiB;
inline constexpr uint64_t kReadBps = 30 * kMiB;

// A blkio cgroup (v1) that throttles each device given to it at its own rates, for the processes
// put in it. Removed on the way out (its processes have ended by then).
class Throttle {
 public:
  static constexpr const char* kRoot = "/sys/fs/cgroup/blkio";
  // Empty when the controller is there; otherwise why not.
  static std::string WhyMissing() {
    if (::access((std::string(kRoot) + "/blkio.throttle.write_bps_device").c_str(), W_OK) != 0)
      return std::string("no writable blkio controller (cgroup v1) at ") + kRoot;
    return "";
  }
  bool Make(std::string* why) {
    dir_ = std::string(kRoot) + "/korvane-batch-" + std::to_string(::getpid());
    if (::mkdir(dir_.c_str(), 0755) != 0) {
      *why = "mkdir " + dir_ + ": " + std::strerror(errno);
      dir_.clear();
      return false;
    }
    return true;
  }
  bool Limit(const std::string& device, std::string* why) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
      return *why = device + " is no block device", false;
    const std::string id =
        std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    return Write("blkio.throttle.write_bps_device", id + " " + std::to_string(kWriteBps), why) &&
           Write("blkio.throttle.read_bps_device", id + " " + std::to_string(kReadBps), why);
  }
  // `pid` and everything it forks from now on (a forked child before exec, or this process).
  bool Join(pid_t pid) const { return Move(dir_, pid); }
  // This process back in the root cgroup, so that this one can go.
  bool Leave() const { return Move(kRoot, ::getpid()); }
  ~Throttle() {
    if (!dir_.empty() && ::rmdir(dir_.c_str()) != 0)
      std::printf("could not remove %s: %s\n", dir_.c_str(), std::strerror(errno));
  }

 private:
  bool Write(const char* file, const std::string& line, std::string* why) {
    const std::string path = dir_ + "/" + file;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool ok =
        fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (!ok) *why = path + " <- " + line + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return ok;
  }
  static bool Move(const std::string& group, pid_t pid) {
    const int fd = ::open((group + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string id = std::to_string(pid);
    const bool ok = ::write(fd, id.data(), id.size()) == static_cast<ssize_t>(id.size());
    ::close(fd);
    return ok;
  }
  std::string dir_;
};

struct StickPlan {
  const char* name;
  uint64_t claimedMiB, realMiB;
  Fake fake;
};

// The first n make a batch of n: every batch holds honest sticks and counterfeits of each kind
// it has room for.
constexpr StickPlan kSticks[] = {
    {"honest 256M", 256, 256, Fake::kHonest}, {"wrap 1G@256M", 1024, 256, Fake::kWrap},
    {"honest 256M", 256, 256, Fake::kHonest}, {"zeros 1G@192M", 1024, 192, Fake::kDropZeros},
    {"honest 256M", 256, 256, Fake::kHonest}, {"garbage 512M@320M", 512, 320, Fake::kDropGarbage},
    {"honest 256M", 256, 256, Fake::kHonest}, {"wrap 512M@128M", 512, 128, Fake::kWrap},
};

struct Stick {
  const StickPlan* plan;
  std::unique_ptr<TestDrive> loop;   // honest
  std::unique_ptr<SlowDrive> fused;  // counterfeit
  std::string device;
};

// Every stick of kSticks, each throttled; empty and *why when one cannot be made.
inline std::vector<Stick> MakeSticks(Throttle& throttle, std::string* why) {
  std::vector<Stick> sticks;
  for (const StickPlan& plan : kSticks) {
    Stick s{&plan, nullptr, nullptr, ""};
    if (plan.fake == Fake::kHonest) {
      TestDrive::Options o;
      o.fsType = "";
      o.mount = false;
      o.sizeBytes = plan.claimedMiB * kMiB;
      s.loop = TestDrive::Make(o, why);
      if (s.loop) s.device = s.loop->device();
    } else {
      SlowDrive::Options o;
      o.fsType = "";
      o.sizeBytes = plan.claimedMiB * kMiB;
      o.realBytes = plan.realMiB * kMiB;
      o.fake = plan.fake;
      o.writeMBps = 0;  // the cgroup throttles it
      o.readMBps = 0;
      s.fused = SlowDrive::Make(o, why);
      if (s.fused) s.device = s.fused->device();
    }
    if (s.device.empty()) {
      *why = std::string("stick ") + plan.name + ": " + *why;
      return {};
    }
    if (!throttle.Limit(s.device, why)) return {};
    sticks.push_back(std::move(s));
  }
  return sticks;
}

}  // namespace korvane::bench
