// SPDX-License-Identifier: GPL-3.0-or-later
// One tester per stick: an advisory lock on a file named after the stick's whole disk
// (major:minor) in a root-only run folder, held for a worker's life. A second Korvane, or a batch
// that names the same stick twice by two names, is refused before it writes. The folder is on
// the system's tmpfs, never on a stick: taking a lock writes nothing to the drive under test.
#pragma once

#include <memory>
#include <string>

namespace korvane::station {

class DeviceLock {
 public:
  enum class Problem {
    kNone,
    kInUse,      // another tester holds the stick
    kCannotAsk,  // the run folder or the lock file could not be made (`error`)
  };
  // The lock for the block device `device` (a partition locks its whole disk). Never null:
  // problem() says why it is not held.
  static std::unique_ptr<DeviceLock> Take(const std::string& device);
  ~DeviceLock();
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

  bool held() const { return problem_ == Problem::kNone; }
  Problem problem() const { return problem_; }
  int error() const { return error_; }

 private:
  DeviceLock() = default;
  int fd_ = -1;
  Problem problem_ = Problem::kNone;
  int error_ = 0;
};

// Whether a tester holds the lock of `device` now, asked without taking it: the lock file's
// flock as /proc/locks lists it, so a window that is not root can ask as well. False when the
// device or its lock file is not there, or nothing can be read.
bool HeldByATester(const std::string& device);

// The folder the locks live in: /run/korvane, 0711 (anyone may look up a lock file by its name,
// only root may list, open or make them).
std::string RunFolder();

}  // namespace korvane::station
