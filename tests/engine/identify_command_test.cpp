// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-raw identify and list, run by a user who is not root against a real loop drive: the
// facts come from sysfs and udev's files, so no root is needed, and the user's own image is
// offered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/reachable_copy.h"
#include "tests/support/test_drive.h"

namespace korvane {
namespace {

constexpr uid_t kNobody = 65534;

struct HelperRun {
  int status = -1;
  std::string out, err;
};

// Runs `helper` with `args` as `uid` (the test itself is root).
HelperRun RunAs(const std::string& helper, uid_t uid, const std::vector<std::string>& args) {
  HelperRun run;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(120);
    std::vector<char*> argv{const_cast<char*>(helper.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(121);
  }
  ::close(out[1]);
  ::close(err[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, n);
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) run.err.append(buffer, n);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class IdentifyCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = testing::WhyNoDrives();
    if (!why.empty()) GTEST_SKIP() << "needs a loop drive: " << why;
    drive_ = testing::TestDrive::Make({}, &why);
    if (!drive_) GTEST_SKIP() << "no loop drive could be made: " << why;
    // The drive's folder (image and mount point) must be reachable for the user.
    const std::string image = drive_->image();
    ASSERT_EQ(::chmod(image.substr(0, image.rfind('/')).c_str(), 0711), 0);
    ASSERT_TRUE(helper_.ok()) << "no copy of " << KORVANE_RAW_HELPER << " under /var/tmp";
  }
  HelperRun RunHelperAs(uid_t uid, const std::vector<std::string>& args) {
    return RunAs(helper_.path(), uid, args);
  }
  std::unique_ptr<testing::TestDrive> drive_;
  // The build tree may be out of the user's reach.
  testing::ReachableCopy helper_{KORVANE_RAW_HELPER};
};

TEST_F(IdentifyCommand, AUserWhoIsNotRootLearnsWhatTheDriveIs) {
  const std::string image = drive_->image();
  const std::string imageName = image.substr(image.rfind('/') + 1);
  for (const std::string& target : {drive_->mountPoint(), drive_->device()}) {
    SCOPED_TRACE(target);
    const HelperRun run = RunHelperAs(kNobody, {"identify", target});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("设备：回环设备 " + drive_->device().substr(5) + "（映像 " + imageName +
                           "）\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("块设备：" + drive_->device() + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("映像文件：" + image + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("挂载点：" + drive_->mountPoint() + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("容量：256 MiB\n"), std::string::npos) << run.out;
  }
  const HelperRun missing = RunHelperAs(kNobody, {"identify", drive_->mountPoint() + "/nothing"});
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.err.find("找不到"), std::string::npos) << missing.err;
  EXPECT_TRUE(missing.out.empty());
}

TEST_F(IdentifyCommand, ListOffersTheUsersImageOnlyToThatUser) {
  const std::string line = drive_->mountPoint() + "\t" + drive_->device() + "\t";
  // The image is root's: nobody is not offered it.
  HelperRun run = RunHelperAs(kNobody, {"list"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find(line), std::string::npos) << run.out;

  ASSERT_EQ(::chown(drive_->image().c_str(), kNobody, kNobody), 0);
  run = RunHelperAs(kNobody, {"list"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto at = run.out.find(line);
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::string ours = run.out.substr(at, run.out.find('\n', at) - at);
  EXPECT_NE(ours.find("\t256 MiB\t回环设备 "), std::string::npos) << ours;
  // Root is never offered an image, its own or another's.
  EXPECT_EQ(RunHelperAs(0, {"list"}).out.find(line), std::string::npos);
}

}  // namespace
}  // namespace korvane
