// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>

#include "engine/drive/services_seam.h"
#include "engine/drive/volume_services.h"
#include "tests/engine/scratch_dir.h"

namespace korvane {
namespace {

using testing::ScratchDir;
using namespace std::string_literals;

// The tests write small INI files into a scratch directory, read single keys back with
// GetPrivateProfileString and compare the text returned. SetUp makes that directory the
// configuration directory through the seam, so a bare file name leads to the file a test has just
// written. The seam's setting lives outside the fixture and is therefore reset before and after
// each test. One test runs a table of syntax rules, two cover where a file is looked for, and the
// last feeds the reader files that could block it or flood it.
class ProfileReaderTest : public ::testing::Test {
 protected:
  // Reset has to come before SetConfigDirectory, because it drops the override. If the scratch
  // directory could not be made, the ASSERT ends SetUp and the test body does not run.
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    seam::Reset();
    seam::SetConfigDirectory(dir_.path());
  }
  // Runs before dir_ is destroyed, so the override does not outlast the directory object it was
  // taken from.
  void TearDown() override { seam::Reset(); }

  ScratchDir dir_;
};

// text is a std::string so that it can hold NUL bytes; the rows that need them use the s suffix,
// as a plain literal would be cut at the first NUL. capacity counts a terminating byte, so at most
// capacity - 1 bytes come back.
struct ProfileCase {
  const char* what;
  std::string text;
  std::string section, key, defaultValue;
  std::size_t capacity;
  std::string expected;
};

TEST_F(ProfileReaderTest, ReadsValuesAsThePlatformDoes) {
  // The UTF-8 rows show how the cut works: each of the two characters takes 3 bytes. Capacity 6
  // leaves room for 5 bytes, so the second character is dropped whole; capacity 7 leaves 6 and
  // both fit.
  const ProfileCase cases[] = {
      {"plain", "[DiskInfo]\nszGMiniFiles=150.5\n", "DiskInfo", "szGMiniFiles", "100.0", 255,
       "150.5"},
      {"section and key ignore ASCII case", "[diskINFO]\nSZGMINIFILES=7\n", "DiskInfo",
       "szGMiniFiles", "d", 255, "7"},
      {"blanks around names and value", "  [ DiskInfo ]  \n \t szGMiniFiles \t=\t 42  \n",
       "DiskInfo", "szGMiniFiles", "d", 255, "42"},
      {"blanks inside a key", "[S]\nsz G = 1\n", "S", "sz G", "d", 255, "1"},
      {"double quotes, inner blanks kept", "[S]\nk=\"  12 \"\n", "S", "k", "d", 255, "  12 "},
      {"single quotes", "[S]\nk = '12'\n", "S", "k", "d", 255, "12"},
      {"only one pair of quotes", "[S]\nk=\"\"12\"\"\n", "S", "k", "d", 255, "\"12\""},
      {"mismatched quotes stay", "[S]\nk=\"12'\n", "S", "k", "d", 255, "\"12'"},
      {"a lone quote stays", "[S]\nk=\"\n", "S", "k", "d", 255, "\""},
      {"empty value is not the default", "[S]\nk=\nj=2\n", "S", "k", "d", 255, ""},
      {"value may hold '='", "[S]\nk=a=b\n", "S", "k", "d", 255, "a=b"},
      {"';' line is a comment", "[S]\n;k=1\n   ; k=2\nk=3\n", "S", "k", "d", 255, "3"},
      {"';' inside a value is text", "[S]\nk=5 ; fast\n", "S", "k", "d", 255, "5 ; fast"},
      {"'#' is no comment marker: its line is a key of its own", "[S]\n#k=1\n", "S", "#k", "d", 255,
       "1"},
      {"a '#' line never sets the plain key", "[S]\n# k=1\nk=2\n", "S", "k", "d", 255, "2"},
      {"first key wins", "[S]\nk=1\nK=2\n", "S", "k", "d", 255, "1"},
      {"first matching section only", "[S]\na=1\n[T]\nb=2\n[s]\nb=3\n", "S", "b", "d", 255, "d"},
      {"first section still found before a repeat", "[S]\na=1\n[T]\n[S]\na=2\n", "S", "a", "d", 255,
       "1"},
      {"key of another section", "[T]\nk=1\n[S]\nj=2\n", "S", "k", "d", 255, "d"},
      {"key before any section", "k=1\n[S]\nj=2\n", "S", "k", "d", 255, "d"},
      {"missing section", "[T]\nk=1\n", "S", "k", "dflt", 255, "dflt"},
      {"missing key", "[S]\nj=1\n", "S", "k", "dflt", 255, "dflt"},
      {"line without '=' is ignored", "[S]\nk\nk 9\nk=3\n", "S", "k", "d", 255, "3"},
      {"CRLF lines", "[S]\r\nj=0\r\nk=\"4\"\r\n", "S", "k", "d", 255, "4"},
      {"last line without newline", "[S]\nk=5", "S", "k", "d", 255, "5"},
      {"UTF-8 byte order mark", "\xEF\xBB\xBF[S]\nk=5\n", "S", "k", "d", 255, "5"},
      {"text after ']' is ignored", "[S] trailing\nk=1\n", "S", "k", "d", 255, "1"},
      {"unclosed section name", "[S\nk=1\n", "S", "k", "d", 255, "1"},
      {"cut to capacity - 1", "[S]\nk=123456\n", "S", "k", "d", 4, "123"},
      {"capacity 1 leaves nothing", "[S]\nk=123456\n", "S", "k", "d", 1, ""},
      {"capacity 0 leaves nothing", "[S]\nk=123456\n", "S", "k", "d", 0, ""},
      {"UTF-8 sequence not split", "[S]\nk=速度\n", "S", "k", "d", 6, "速"},
      {"UTF-8 sequence fits exactly", "[S]\nk=速度\n", "S", "k", "d", 7, "速度"},
      {"UTF-8 names and values", "[磁盘]\n速度=快\n", "磁盘", "速度", "d", 255, "快"},
      {"default cut too", "[S]\n", "S", "k", "abcdef", 3, "ab"},
      {"default loses trailing blanks", "[S]\n", "S", "k", "100.0  \t", 255, "100.0"},
      {"NUL ends a line's text", "[S]\nk=1\0garbage\nj=2\n"s, "S", "k", "d", 255, "1"},
      {"lines after a NUL still read", "[S]\nk=1\0garbage\nj=2\n"s, "S", "j", "d", 255, "2"},
      {"empty file", "", "S", "k", "dflt", 255, "dflt"},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row replaces the same file, so the reader must not answer from what it read for an
    // earlier row.
    dir_.Write("Korvane.ini", c.text);
    EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.defaultValue, c.capacity, "Korvane.ini"),
              c.expected);
  }
}

TEST_F(ProfileReaderTest, FindsTheFileByNameOrPath) {
  // A bare name is looked up in the configuration directory only.
  ScratchDir elsewhere;
  // This directory is not yet the configured one, so its file can be reached only by its full
  // path.
  ASSERT_TRUE(elsewhere.ok());
  const std::string other = elsewhere.Write("Korvane.ini", "[S]\nk=elsewhere\n");
  // Must come before the write below: while the configuration directory holds no such file, a hit
  // could only come from a wrong place.
  EXPECT_EQ(GetPrivateProfileString("S", "k", "d", 255, "Korvane.ini"), "d");

  dir_.Write("Korvane.ini", "[S]\nk=config\n");
  EXPECT_EQ(GetPrivateProfileString("S", "k", "d", 255, "Korvane.ini"), "config");
  // A path with a slash is used as given.
  EXPECT_EQ(GetPrivateProfileString("S", "k", "d", 255, other), "elsewhere");

  // The new directory must count at once, even though a file of the same name was already read
  // from the old one.
  seam::SetConfigDirectory(elsewhere.path());
  EXPECT_EQ(ConfigDirectory(), elsewhere.path());
  EXPECT_EQ(GetPrivateProfileString("S", "k", "d", 255, "Korvane.ini"), "elsewhere");

  EXPECT_EQ(GetPrivateProfileString("S", "k", "d", 255, "Missing.ini"), "d");
  EXPECT_EQ(GetPrivateProfileString("S", "k", "d", 255, ""), "d");
}

TEST_F(ProfileReaderTest, WithoutOverrideUsesTheBuiltInDirectory) {
  // A copy of its own, so the value is still there to compare after Reset.
  const std::string overridden = ConfigDirectory();
  seam::Reset();
  EXPECT_NE(ConfigDirectory(), overridden);
  EXPECT_FALSE(ConfigDirectory().empty());
}

TEST_F(ProfileReaderTest, BadFilesGiveTheDefaultWithoutHangingOrCrashing) {
  // Not regular files: a directory, a FIFO nobody writes to, an endless device.
  ASSERT_EQ(mkdir((dir_ / "dir.ini").c_str(), 0755), 0);
  // Opening a FIFO for reading normally waits for a writer, and /dev/zero has no end, so a reader
  // that treated these as plain files would hang the test instead of failing it.
  ASSERT_EQ(mkfifo((dir_ / "fifo.ini").c_str(), 0644), 0);
  for (const std::string& file : {dir_ / "dir.ini", dir_ / "fifo.ini", std::string("/dev/zero")}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(GetPrivateProfileString("S", "k", "d", 255, file), "d");
  }

  // A 3 MiB line without a newline before the section.
  dir_.Write("long.ini", std::string(3u << 20, 'x') + "\n[S]\nk=after\n");
  // The long line has 3 * 1048576 = 3145728 bytes, no '=' and no section above it. It must be
  // skipped as one line, with reading going on after it.
  EXPECT_EQ(GetPrivateProfileString("S", "k", "d", 255, "long.ini"), "after");

  // A long value is cut, not copied whole.
  dir_.Write("longvalue.ini", "[S]\nk=" + std::string(1u << 20, 'v') + "\n");
  // Of the 1048576 bytes of the value, capacity 255 leaves 254.
  EXPECT_EQ(GetPrivateProfileString("S", "k", "d", 255, "longvalue.ini"), std::string(254, 'v'));

  // Random bytes, NULs and all, with a readable section appended.
  std::mt19937 random(7);
  // The generator above has a fixed seed, so these 262144 bytes are the same in every run and a
  // failure can be repeated.
  std::string noise(256 << 10, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  // The newline in front puts the section name at the start of a line, whatever byte the noise
  // ends with.
  dir_.Write("noise.ini", noise + "\n[Korvane]\nkey=value\n");
  EXPECT_EQ(GetPrivateProfileString("Korvane", "key", "d", 255, "noise.ini"), "value");
  // The section is found but lacks this key, so nothing in the noise may be taken for its value.
  EXPECT_EQ(GetPrivateProfileString("Korvane", "absent", "d", 255, "noise.ini"), "d");
}

}  // namespace
}  // namespace korvane
