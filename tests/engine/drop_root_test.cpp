// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/drop_root.h"

#include <gtest/gtest.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace korvane {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// `work`'s result as the exit status of a child: what it changes never reaches the tests.
int InChild(const std::function<int()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DropRoot, RootGoneForGoodWithOnlyTheCallersGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  EXPECT_EQ(InChild([] {
              if (DropRootFor(kNobody, kNoGroup) != 0) return 1;
              gid_t groups[4];
              if (::getgroups(4, groups) != 1 || groups[0] != kNoGroup) return 2;
              if (::getuid() != kNobody || ::geteuid() != kNobody || ::getegid() != kNoGroup)
                return 3;
              return ::setuid(0) == 0 || ::seteuid(0) == 0 ? 4 : 0;
            }),
            0);
}

// With the capabilities kept across the change of uid, setuid(0) would still succeed: the
// drop says so instead of going on as the caller.
TEST(DropRoot, RefusesWhereRootCouldBeTakenBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr int kNoSecureBits = 100;
  const int result = InChild([] {
    if (::prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP) != 0) return kNoSecureBits;
    return DropRootFor(kNobody, kNoGroup) == EPERM ? 0 : 1;
  });
  if (result == kNoSecureBits) GTEST_SKIP() << "securebits cannot be set here";
  EXPECT_EQ(result, 0);
}

TEST(DropRoot, RefusesUidZeroAndAProcessThatIsNotRoot) {
  EXPECT_EQ(DropRootFor(0, 0), EINVAL);  // returns before anything is changed
  EXPECT_EQ(InChild([] {
              if (::geteuid() == 0 && DropRootFor(kNobody, kNoGroup) != 0) return 1;
              return DropRootFor(kNobody - 1, kNoGroup - 1);
            }),
            EPERM);
}

}  // namespace
}  // namespace korvane
