// SPDX-License-Identifier: GPL-3.0-or-later
// A batch's parts that need no helper: the batch report's three files, sticks that share a serial
// number, and the one-tester-per-stick lock on real loop devices.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/history/history_store.h"
#include "engine/report/batch_report.h"
#include "engine/station/device_lock.h"
#include "engine/station/station_words.h"
#include "tests/support/test_drive.h"

namespace korvane::station {
namespace {

BatchRow Row(std::size_t place, const std::string& serial, const std::string& model,
             const std::string& verdict, double writeMBps) {
  BatchRow r;
  r.place = place;
  r.device = "/dev/sd" + std::string(1, static_cast<char>('b' + place));
  r.label = "[" + r.device + "]";
  r.run.serial = serial;
  r.run.vidPid = "0951:1666";
  r.run.port = "1-2." + std::to_string(place + 1);
  r.run.model = model;
  r.run.claimedBytes = 64ull << 30;
  r.run.verdict = verdict;
  r.run.verdictWords = verdict;
  r.run.writeMBps = writeMBps;
  r.status = verdict == history::kVerdictOk ? 0 : 1;
  r.permille = 1000;
  r.report = std::to_string(place + 1) + "-sdb.html";
  return r;
}

// Fakes share serials; a stick with none shares nothing.
TEST(BatchReport, SticksThatShareASerialAreMarked) {
  std::vector<BatchRow> rows = {Row(0, "AA01", "m", "ok", 20), Row(1, "", "m", "ok", 20),
                                Row(2, "AA01", "m", "counterfeit", 9), Row(3, "", "m", "ok", 20),
                                Row(4, "BB02", "m", "ok", 20)};
  MarkSharedSerials(rows);
  EXPECT_EQ(rows[0].sameSerialAs, std::vector<std::size_t>{2});
  EXPECT_EQ(rows[2].sameSerialAs, std::vector<std::size_t>{0});
  for (std::size_t i : {1, 3, 4}) EXPECT_TRUE(rows[i].sameSerialAs.empty()) << i;
  const std::string html = BatchHtml(rows, "1.0", "2027-01-02");
  std::size_t marked = 0;
  for (std::size_t at = 0; (at = html.find("<tr class=\"dup\">", at)) != std::string::npos; ++at)
    ++marked;
  EXPECT_EQ(marked, 2u);
  EXPECT_NE(BatchCsv(rows).find(",/dev/sdd\r\n"), std::string::npos) << BatchCsv(rows);
  EXPECT_NE(BatchJson(rows, "1.0", "d").find("\"sameSerialAs\":[2]"), std::string::npos)
      << BatchJson(rows, "1.0", "d");
}

// What a stick reports is outside input: it never becomes markup, a CSV field of its own, a
// formula, or a JSON that does not parse; numbers keep '.' decimals.
TEST(BatchReport, OutsideTextStaysText) {
  std::vector<BatchRow> rows = {
      Row(0, "<script>alert(1)</script>", "Fast, \"Pro\"\nX", "ok", 21.34),
      Row(1, "=cmd|' /C calc'!A0", "m & n", "counterfeit", 9.5)};
  rows[1].lastLine = "警告：这是虚标容量的u盘！";
  MarkSharedSerials(rows);
  const std::string html = BatchHtml(rows, "1.0", "2027-01-02");
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("m &amp; n"), std::string::npos);
  // One <script>, ours, for sorting.
  EXPECT_EQ(html.find("<script>"), html.rfind("<script>"));

  const std::string csv = BatchCsv(rows);
  EXPECT_NE(csv.find(",\"Fast, \"\"Pro\"\"\nX\","), std::string::npos) << csv;
  EXPECT_NE(csv.find(",'=cmd|' /C calc'!A0,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",21.3,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",9.5,"), std::string::npos) << csv;
  // Every record ends in CRLF; the header and two rows, the embedded newline inside quotes.
  EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
  std::size_t records = 0;
  for (std::size_t at = 0; (at = csv.find("\r\n", at)) != std::string::npos; at += 2) ++records;
  EXPECT_EQ(records, 3u);

  // The JSON parses and keeps language-neutral keys and codes.
  const std::string dir = ::testing::TempDir() + "batch-json-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/b.json") << BatchJson(rows, "1.0", "2027-01-02");
  std::string out;
  ASSERT_EQ(testing::RunCommand("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                                "s=d[\"sticks\"]; print(d[\"kind\"], s[0][\"serial\"], "
                                "s[1][\"verdict\"], s[0][\"writeMBps\"], s[1][\"exitStatus\"])' '" +
                                    dir + "/b.json'",
                                &out),
            0)
      << out;
  EXPECT_EQ(out, "batch <script>alert(1)</script> counterfeit 21.3 1\n");
  std::filesystem::remove_all(dir);
}

// One tester per stick: a second lock on the same device (or its whole disk) is refused while
// the first lives, another stick's is not, and a path that is no device cannot be locked.
TEST(DeviceLockTest, OneTesterPerStick) {
  if (const std::string why = testing::WhyNoDrives(); !why.empty()) GTEST_SKIP() << why;
  char tmpl[] = "/var/tmp/korvane-locktest-XXXXXX";
  const std::string root = ::mkdtemp(tmpl);
  std::string why;
  testing::TestDrive::Options o;
  o.fsType = "";
  o.mount = false;
  o.sizeBytes = 8ull << 20;
  auto a = testing::TestDrive::Make(o, &why);
  auto b = testing::TestDrive::Make(o, &why);
  ASSERT_TRUE(a && b) << why;
  EXPECT_FALSE(HeldByATester(a->device()));
  {
    const auto first = DeviceLock::Take(a->device());
    ASSERT_TRUE(first->held()) << first->error();
    // Asked from outside, without taking it: held, and still held after asking.
    EXPECT_TRUE(HeldByATester(a->device()));
    EXPECT_FALSE(HeldByATester(b->device()));
    EXPECT_FALSE(HeldByATester(root));
    const auto second = DeviceLock::Take(a->device());
    EXPECT_EQ(second->problem(), DeviceLock::Problem::kInUse);
    EXPECT_NE(LockLine(a->device(), *second).find("另一个 Korvane"), std::string::npos);
    EXPECT_TRUE(DeviceLock::Take(b->device())->held());
    // The folder is the machine's, made by whichever Korvane came first and perhaps opened for
    // reading since: what the locks rely on is that nobody but root may write in it.
    struct stat st {};
    ASSERT_EQ(::lstat(RunFolder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0022, 0u);
  }
  EXPECT_FALSE(HeldByATester(a->device())) << "the lock file stays, its lock went";
  EXPECT_TRUE(DeviceLock::Take(a->device())->held());
  const auto notDevice = DeviceLock::Take(root);
  EXPECT_EQ(notDevice->problem(), DeviceLock::Problem::kCannotAsk);
  a.reset();
  b.reset();
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace korvane::station
