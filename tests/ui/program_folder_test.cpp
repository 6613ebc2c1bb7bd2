// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program is, however it was started: directly, through the launcher, through the
// dynamic loader (/proc/self/exe then names the loader), or by name from PATH.
#include "ui/system/program_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace korvane::ui {
namespace {

TEST(ProgramFolder, DecidedFromTheCluesThatDoNotNameTheLoader) {
  QTemporaryDir stick;
  ASSERT_TRUE(stick.isValid());
  // Results are compared as plain strings, and the case spelled with "/../" expects a normalised
  // answer. Resolving symlinks here keeps a linked temp directory from making the same file look
  // different.
  const std::string root = QDir(stick.path()).canonicalPath().toStdString();
  const std::string folder = root + "/Korvane";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
  const std::string program = folder + "/Korvane";
  {
    QFile file(QString::fromStdString(program));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // The file stays empty; it only has to exist and be executable to stand for the program, and a
  // newly created file has no execute bit.
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  const std::string loader = "/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2";

  struct Case {
    const char* how;
    ProgramPathClues clues;
    std::string expected;
  };
  // Clues run in the order executable path, launcher's folder, argv[0], PATH. In the renamed case
  // "korvane" matches no file, so the folder alone must lead to folder + "/Korvane". In the PATH
  // case /nonexistent is passed over.
  const std::vector<Case> cases = {
      {"started directly", {program, "", program, ""}, program},
      {"through the loader, by the launcher", {loader, folder, program, ""}, program},
      {"launcher's folder, argv[0] renamed", {loader, folder, "korvane", ""}, program},
      {"through the loader by hand", {loader, "", folder + "/../Korvane/Korvane", ""}, program},
      {"through the loader, from PATH", {loader, "", "Korvane", "/nonexistent:" + folder}, program},
      {"nothing fits", {loader, root + "/nowhere", "", ""}, ""},
      {"argv[0] is the loader", {loader, "", loader, ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    EXPECT_EQ(DecideProgramPath(c.clues), c.expected);
  }
}

}  // namespace
}  // namespace korvane::ui
