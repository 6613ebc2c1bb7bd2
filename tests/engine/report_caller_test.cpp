// SPDX-License-Identifier: GPL-3.0-or-later
// Whose rights a report is written with: the sudo caller's, or pkexec's caller with their group
// from the passwd file, nogroup where they are not in it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/report/report_writer.h"
#include "tests/engine/scratch_dir.h"

namespace korvane::raw {
namespace {

TEST(ReportCaller, SudoThenPkexecWithTheGroupFromThePasswdFile) {
  testing::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string passwd = dir.Write("passwd",
                                       "root:x:0:0:root:/root:/bin/sh\n"
                                       "broken line without fields\n"
                                       "anna:x:1000:1234:Anna:/home/anna:/bin/sh\n"
                                       "bob:x:10001:10001::/home/bob:/bin/sh\n");
  struct Case {
    const char *sudoUid, *sudoGid, *pkexecUid;
    uid_t uid;
    gid_t gid;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 0, 0},        // root itself
      {"1000", "77", "10001", 1000, 77},        // sudo names both
      {nullptr, nullptr, "1000", 1000, 1234},   // pkexec: the group from the file
      {nullptr, nullptr, "100", 100, 65534},    // a uid that is a prefix of another: nogroup
      {nullptr, nullptr, "4242", 4242, 65534},  // not in the file
      {nullptr, nullptr, "12x", 0, 0},          // not a number: nobody
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pkexecUid != nullptr ? c.pkexecUid : "-");
    for (const auto& [name, value] :
         {std::pair{"SUDO_UID", c.sudoUid}, std::pair{"SUDO_GID", c.sudoGid},
          std::pair{"PKEXEC_UID", c.pkexecUid}}) {
      if (value != nullptr)
        ::setenv(name, value, 1);
      else
        ::unsetenv(name);
    }
    const Caller caller = CallerOf(passwd);
    EXPECT_EQ(caller.uid, c.uid);
    EXPECT_EQ(caller.gid, c.gid);
  }
  for (const char* name : {"SUDO_UID", "SUDO_GID", "PKEXEC_UID"}) ::unsetenv(name);
}

}  // namespace
}  // namespace korvane::raw
