// SPDX-License-Identifier: GPL-3.0-or-later
// The history store on real files: runs kept and read back with whatever a stick calls itself,
// migrations, two writers at once, every way the file can fail (locked, read-only, full,
// truncated, zeros, a newer schema), what changed between runs, CSV, and the command line's
// entry points.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/helper/history_cli.h"
#include "engine/history/history_record.h"
#include "engine/history/history_store.h"
#include "engine/history/history_words.h"
#include "engine/history/sqlite_statement.h"
#include "engine/i18n/language.h"
#include "engine/map/drive_map.h"
#include "engine/report/history_csv.h"
#include "tests/engine/scratch_dir.h"
#include "tests/engine/work_drive_fixture.h"

namespace korvane::history {
namespace {

namespace fs = std::filesystem;
using korvane::testing::ScratchDir;

// Both are decimal sizes, about 16.0 and 64.0 billion bytes, and whole multiples of 512. The tests
// need them only to differ, so that a claimed size can change while the rest of the record stays
// equal.
constexpr uint64_t kGB16 = 16008609792ull;
constexpr uint64_t kGB64 = 64023257088ull;

// Builds a healthy run in which only the serial, the time and the two speeds vary. Several tests
// do arithmetic on the defaults: against 20 MB/s, a write speed of 17 is 15% slower and 15 is 25%
// slower, so new defaults would shift those expectations. mapSummary and badMiB are left as
// RunRecord makes them.
RunRecord Sample(const std::string& serial, int64_t when, double writeMBps = 20,
                 double readMBps = 30) {
  RunRecord r;
  r.when = when;
  r.serial = serial;
  r.vidPid = "0781:5567";
  r.vendor = "SanDisk Corp.";
  r.model = "Cruzer Blade";
  r.claimedBytes = kGB16;
  r.realBytes = kGB16;
  r.fileSystem = "exfat";
  r.port = "2-1.4";
  r.check = "scan+capacity";
  r.verdict = kVerdictOk;
  r.verdictWords = "坏块扫描完成：全部正常\n容量检测：实际容量与标称相符";
  r.writeMBps = writeMBps;
  r.readMBps = readMBps;
  // With the default of 20 this gives 16, which the CSV test looks for as "16.0" between the read
  // speed and the sustained read speed.
  r.sustainedWriteMBps = writeMBps * 0.8;
  r.sustainedReadMBps = readMBps;
  // Doubling from 1024 up to and including 1 MiB gives 11 block sizes. The last has 10485.76 for
  // writing and 20971.52 for reading, fractions that show whether the stored speeds keep enough
  // digits.
  for (uint32_t b = 1024; b <= (1u << 20); b *= 2) r.blocks.push_back({b, b / 100.0, b / 50.0});
  return r;
}

// Reads in binary so that two files can be compared byte for byte. A file that cannot be opened
// gives an empty string, not an error, so a caller that needs the file to exist has to check that
// separately.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts through a read-only connection of its own, so the answer comes from the file and not from
// what a Store reports. Any failure, such as a missing table, gives -1, which cannot be confused
// with an empty table's 0. The table name is spliced into the SQL because SQLite cannot bind
// identifiers, so pass literals only.
int64_t CountRows(const std::string& path, const char* table) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  int64_t n = -1;
  if (sqlite3_prepare_v2(db, (std::string("SELECT count(*) FROM ") + table).c_str(), -1, &st,
                         nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  // The statement goes first because sqlite3_close refuses to close a connection that still has
  // one. Finalizing a null statement, as after a failed prepare, does nothing.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

// The files in `dir` whose names start with `prefix`.
std::vector<std::string> FilesStarting(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  // rfind with position 0 can match only at the very start, which makes it a prefix test. The
  // directory order is unspecified, so callers should rely on the count and not on which file
  // comes first.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
  return out;
}

// A small tmpfs of our own (never a disk): for a file system that is full or read-only.
class Tmpfs {
 public:
  // Mounting needs root. Without it, or when the mount fails, the object is still built and ok()
  // is false, so callers must check ok() before they write under the folder; otherwise their files
  // would land on the file system beneath. The folder has to exist already.
  explicit Tmpfs(const std::string& dir, const char* size) : dir_(dir) {
    if (::geteuid() != 0) return;
    mounted_ = ::mount("korvane-history-test", dir.c_str(), "tmpfs", 0,
                       (std::string("size=") + size).c_str()) == 0;
  }
  ~Tmpfs() {
    // MNT_DETACH takes the mount out of the tree even while something on it is still open, where a
    // plain unmount would fail as busy and leave the folder covered.
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool ok() const { return mounted_; }
  bool MakeReadOnly() {
    // A remount changes the flags of the mount in place and keeps its files, so source and type
    // can be null. The kernel refuses it while a file there is open for writing, so a Store on
    // this mount has to be closed first.
    return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// A row read by its columns' names comes out the same whatever order the SELECT lists them in;
// a name the SELECT lacks, or gives twice, stops the program rather than read another column.
TEST(HistoryStatement, ReadsColumnsByNameAndStopsAtOneItLacks) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE t(key TEXT, n INTEGER, mbps REAL, map BLOB);"
                         "INSERT INTO t VALUES('k1', -7, 2.5, x'00ff')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  for (const char* sql : {"SELECT key, n, mbps, map FROM t", "SELECT map, mbps, n, key FROM t"}) {
    Statement s(db, sql);
    ASSERT_EQ(s.rc(), SQLITE_OK) << sql;
    ASSERT_EQ(s.Step(), SQLITE_ROW) << sql;
    EXPECT_EQ(s.ColText("key"), "k1") << sql;
    EXPECT_EQ(s.ColInt("n"), -7) << sql;
    EXPECT_EQ(s.ColReal("mbps"), 2.5) << sql;
    EXPECT_EQ(s.ColBlob("map"), std::string("\x00\xff", 2)) << sql;
  }
  EXPECT_DEATH(
      {
        Statement s(db, "SELECT key, n FROM t");
        s.Step();
        s.ColText("mbps");
      },
      "no column \"mbps\"");
  EXPECT_DEATH(
      {
        Statement s(db, "SELECT key, n AS key FROM t");
        s.Step();
        s.ColText("key");
      },
      "a second column \"key\"");
  sqlite3_close(db);
}

// The test does not make the korvane folder in this path itself, so Open has to create the missing
// parent as well as the file.
TEST(HistoryStore, KeepsRunsAsGivenWhateverTheStickCallsItself) {
  ScratchDir dir;
  const std::string path = dir / "korvane/history.sqlite3";
  Store store;
  ASSERT_TRUE(store.Open(path).ok());

  // Texts from the stick that would break SQL, CSV or a terminal were they spliced in.
  RunRecord hostile = Sample("X'); DROP TABLE run; --", 1000);
  hostile.vendor = "Acme \"Fast\", Inc.";
  hostile.model = "=HYPERLINK(\"http://x\")\n二行";
  hostile.verdictWords = std::string("有坏块\t") + "逗号,引号\"";
  // The length is given because the text starts with a NUL: three control bytes and six letters
  // make 9. Without it the string would end at once and the test would no longer show that the
  // summary is kept as binary.
  hostile.mapSummary = std::string("\0\1\2binary", 9);
  int64_t id = 0;
  ASSERT_TRUE(store.Add(hostile, &id).ok());
  EXPECT_GT(id, 0);
  // Runs arriving out of order: the stick's row follows its latest run, not the last added.
  RunRecord later = Sample("AA01", 3000, 18, 28);
  later.verdict = kVerdictBadBlocks;
  later.badMiB = 4;
  ASSERT_TRUE(store.Add(later).ok());
  ASSERT_TRUE(store.Add(Sample("AA01", 2000)).ok());

  std::vector<RunRecord> runs;
  ASSERT_TRUE(store.Runs(StickKey(hostile), &runs).ok());
  ASSERT_EQ(runs.size(), 1u);
  const RunRecord& back = runs[0];
  EXPECT_EQ(back.serial, hostile.serial);
  EXPECT_EQ(back.vendor, hostile.vendor);
  EXPECT_EQ(back.model, hostile.model);
  EXPECT_EQ(back.verdictWords, hostile.verdictWords);
  EXPECT_EQ(back.mapSummary, hostile.mapSummary);
  EXPECT_EQ(back.blocks.size(), hostile.blocks.size());
  // Block speeds are kept as floats: display figures.
  EXPECT_EQ(back.blocks.back().blockBytes, hostile.blocks.back().blockBytes);
  // At about 20971 a float's steps are roughly 0.002 apart, so the stored 20971.52 comes back
  // within 0.01 but need not be equal. The sustained speed below is compared as a full double.
  EXPECT_NEAR(back.blocks.back().readKBps, hostile.blocks.back().readKBps, 0.01);
  EXPECT_EQ(back.claimedBytes, kGB16);
  EXPECT_DOUBLE_EQ(back.sustainedWriteMBps, hostile.sustainedWriteMBps);

  std::vector<StickRow> sticks;
  ASSERT_TRUE(store.Sticks(&sticks).ok());
  ASSERT_EQ(sticks.size(), 2u);
  EXPECT_EQ(sticks[0].serial, "AA01");  // tested most recently
  EXPECT_EQ(sticks[0].runs, 2);
  EXPECT_EQ(sticks[0].lastRun, 3000);
  EXPECT_EQ(sticks[0].lastVerdict, kVerdictBadBlocks);
  // The vector still holds the other stick's run. The size of 2 expected next therefore also shows
  // that Runs replaces the contents and does not append to them.
  ASSERT_TRUE(store.Runs(StickKey(later), &runs).ok());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].when, 2000);  // oldest first

  // Deleting one stick leaves the other whole.
  ASSERT_TRUE(store.DeleteStick(StickKey(later)).ok());
  ASSERT_TRUE(store.Sticks(&sticks).ok());
  ASSERT_EQ(sticks.size(), 1u);
  EXPECT_EQ(sticks[0].serial, hostile.serial);
  store.Close();
  // Three runs were added and two belonged to the deleted stick. Counting in the file itself shows
  // that their rows are gone, not merely left out of the stick list.
  EXPECT_EQ(CountRows(path, "run"), 1);
}

// Each of b and c differs from a in one identifying field besides the time. The third comparison
// varies the time alone, which must not alter the key, or every run of a stick without a serial
// would look like a new stick.
TEST(HistoryStore, SticksWithoutSerialAreToldApartByIdsModelAndSize) {
  RunRecord a = Sample("", 1), b = Sample("", 2), c = Sample("", 3);
  b.claimedBytes = kGB64;
  c.vidPid = "090c:1000";
  EXPECT_NE(StickKey(a), StickKey(b));
  EXPECT_NE(StickKey(a), StickKey(c));
  EXPECT_EQ(StickKey(a), StickKey(Sample("", 9)));
  // With a serial, the size is no part of it: a size that changed is the same stick.
  RunRecord d = Sample("S1", 1), e = Sample("S1", 2);
  e.claimedBytes = kGB64;
  EXPECT_EQ(StickKey(d), StickKey(e));
}

// The language a run spoke is no part of which stick it was.
class HistoryLanguage : public ::testing::Test {
 protected:
  void TearDown() override { i18n::SetLanguage(i18n::kChinese); }

  static DriveFacts Loop(const std::string& disk) {
    DriveFacts f;
    f.kind = DriveKind::kLoop;
    f.blockDevice = f.disk = disk;
    f.sizeBytes = 256ull << 20;
    f.backingFile = "/var/tmp/korvane-x/stickA.img";
    return f;
  }
};

TEST_F(HistoryLanguage, SameStickInTwoLanguagesIsOneHistory) {
  ScratchDir dir;
  Store store;
  ASSERT_TRUE(store.Open(dir / "h.sqlite3").ok());
  // Attached as loop5 under Chinese, as loop7 under English: one image, one stick. (Names
  // no machine has: its size is read from /sys/class/block where there is such a device.)
  i18n::SetLanguage(i18n::kChinese);
  RunRecord zh = StickOf(Loop("/dev/kvt-loop5"), "exFAT");
  zh.when = 100;
  zh.check = "scan";
  zh.verdict = kVerdictOk;
  zh.writeMBps = 20;
  ASSERT_TRUE(store.Add(zh).ok());
  i18n::SetLanguage("en");
  ASSERT_NE(DriveTitle(Loop("/dev/kvt-loop7")), DriveTitle(Loop("/dev/kvt-loop5")));
  RunRecord en = StickOf(Loop("/dev/kvt-loop7"), "exFAT");
  en.when = 200;
  en.check = "scan";
  en.verdict = kVerdictOk;
  en.writeMBps = 12;
  ASSERT_TRUE(store.Add(en).ok());
  EXPECT_EQ(StickKey(zh), StickKey(en));
  EXPECT_EQ(en.model, "stickA.img");

  std::vector<StickRow> sticks;
  ASSERT_TRUE(store.Sticks(&sticks).ok());
  ASSERT_EQ(sticks.size(), 1u);
  EXPECT_EQ(sticks[0].runs, 2);
  Passport p;
  ASSERT_TRUE(PassportOf(store, StickOf(Loop("/dev/kvt-loop5"), "exFAT"), &p).ok());
  EXPECT_EQ(p.runs, 2);
  EXPECT_NE(PassportLine(p).find("Tested 2 times"), std::string::npos) << PassportLine(p);

  // Cards and disks that name nothing are kept by what they are, in no language either.
  DriveFacts card;
  card.kind = DriveKind::kMemoryCard;
  card.cardType = "SD";
  DriveFacts usb;
  usb.kind = DriveKind::kUsb;
  usb.vidPid = "1234:5678";
  for (const DriveFacts& f : {card, usb}) {
    i18n::SetLanguage("en");
    const std::string english = StickKey(StickOf(f, ""));
    i18n::SetLanguage(i18n::kChinese);
    EXPECT_EQ(StickKey(StickOf(f, "")), english);
  }
}

// A file an earlier version wrote, one history per language for an unnamed stick: opened now,
// each such stick goes under its key of now, the two languages' become one, and every run stays.
TEST_F(HistoryLanguage, OldFileKeysAreMovedAndTheLanguagesJoined) {
  ScratchDir dir;
  const std::string path = dir / "h.sqlite3";
  constexpr uint64_t kSize = 256ull << 20;
  const auto old = [](const std::string& model, const std::string& vidPid,
                      const std::string& serial, int64_t when, const char* verdict) {
    RunRecord r;
    r.when = when;
    r.serial = serial;
    r.vidPid = vidPid;
    r.model = model;
    r.claimedBytes = kSize;
    r.check = "scan";
    r.verdict = verdict;
    r.writeMBps = 20;
    return r;
  };
  {
    OpenOptions v2;
    v2.upToVersion = 2;
    Store before;
    ASSERT_TRUE(before.Open(path, v2).ok());
    ASSERT_EQ(before.SchemaVersion(), 2);
    // What the earlier version kept: the drive page's title as the model, in its keys.
    ASSERT_TRUE(
        before
            .AddMany(
                {old("回环设备 loop5（映像 stickA.img）", "", "", 100, kVerdictOk),
                 old("回环设备 loop5（映像 stickA.img）", "", "", 150, kVerdictOk),
                 old("Loop device loop7 (image stickA.img)", "", "", 200, kVerdictBadBlocks),
                 old("Loop device loop9 (image other.img)", "", "", 250, kVerdictOk),
                 old("USB 存储设备 (1234:5678)", "1234:5678", "", 300, kVerdictOk),
                 old("SD 卡（电脑自带的读卡器）", "", "", 320, kVerdictOk),
                 // A model the stick gives itself, and a serial: left as they are.
                 old("Cruzer Blade", "0781:5567", "", 350, kVerdictOk),
                 old("回环设备 loop5（映像 stickA.img）", "0781:5567", "SER1", 400, kVerdictOk)})
            .ok());
    std::vector<StickRow> sticks;
    ASSERT_TRUE(before.Sticks(&sticks).ok());
    ASSERT_EQ(sticks.size(), 7u);
  }
  Store store;
  const Outcome opened = store.Open(path);
  ASSERT_TRUE(opened.ok()) << opened.detail;
  EXPECT_EQ(store.SchemaVersion(), Store::kSchemaVersion);
  store.Close();
  EXPECT_EQ(CountRows(path, "run"), 8);
  EXPECT_EQ(CountRows(path, "stick"), 6);
  ASSERT_TRUE(store.Open(path).ok());

  DriveFacts loop;
  loop.kind = DriveKind::kLoop;
  loop.disk = loop.blockDevice = "/dev/kvt-loop3";
  loop.sizeBytes = kSize;
  loop.backingFile = "/home/anna/stickA.img";
  RunRecord now = StickOf(loop, "");
  StickRow row;
  bool found = false;
  ASSERT_TRUE(store.Stick(StickKey(now), &row, &found).ok());
  ASSERT_TRUE(found);
  EXPECT_EQ(row.runs, 3);
  EXPECT_EQ(row.model, "stickA.img");
  EXPECT_EQ(row.lastRun, 200);
  EXPECT_EQ(row.lastVerdict, kVerdictBadBlocks);  // the latest run's, whichever row it was on
  std::vector<RunRecord> runs;
  ASSERT_TRUE(store.Runs(StickKey(now), &runs).ok());
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].when, 100);
  EXPECT_EQ(runs[2].when, 200);

  struct Case {
    RunRecord stick;
    const char* model;
  } cases[] = {
      {old("other.img", "", "", 0, ""), "other.img"},
      {old("", "1234:5678", "", 0, ""), ""},
      {old("SD", "", "", 0, ""), "SD"},
      {old("Cruzer Blade", "0781:5567", "", 0, ""), "Cruzer Blade"},
      {old("", "0781:5567", "SER1", 0, ""), "回环设备 loop5（映像 stickA.img）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    ASSERT_TRUE(store.Stick(StickKey(c.stick), &row, &found).ok());
    ASSERT_TRUE(found);
    EXPECT_EQ(row.model, c.model);
    EXPECT_EQ(row.runs, 1);
  }
}

TEST(HistoryStore, NewFileIsWalAtTheCurrentVersionAndAnOldOneIsMigrated) {
  ScratchDir dir;
  const std::string path = dir / "h.sqlite3";
  {
    OpenOptions v1;
    // Stops the schema at its first version, which gives a genuine old file made by the store's
    // own code. The run added to it must survive the second Open, which has no such limit and
    // migrates the file.
    v1.upToVersion = 1;
    Store old;
    ASSERT_TRUE(old.Open(path, v1).ok());
    EXPECT_EQ(old.SchemaVersion(), 1);
    ASSERT_TRUE(old.Add(Sample("M1", 10)).ok());
  }
  Store store;
  ASSERT_TRUE(store.Open(path).ok());
  EXPECT_EQ(store.SchemaVersion(), Store::kSchemaVersion);
  std::vector<RunRecord> runs;
  ASSERT_TRUE(store.Runs(StickKey(Sample("M1", 0)), &runs).ok());
  EXPECT_EQ(runs.size(), 1u);
  store.Close();

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // One row answers both questions: whether the file is in WAL mode, and whether the migrated
  // schema has stick_by_serial. WAL mode is recorded in the file, so this unrelated connection
  // sees it too.
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT (SELECT journal_mode FROM pragma_journal_mode),"
                               " (SELECT count(*) FROM sqlite_master WHERE name='stick_by_serial')",
                               -1, &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
  EXPECT_EQ(sqlite3_column_int(st, 1), 1);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// The parent opens its Store only after both children have ended, because an SQLite connection
// must not be carried across a fork.
TEST(HistoryStore, TwoProcessesWritingAtOnceLoseNothing) {
  ScratchDir dir;
  const std::string path = dir / "h.sqlite3";
  constexpr int kPerWriter = 150;
  std::vector<pid_t> writers;
  for (int w = 0; w < 2; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Both open the file that is not there yet: the schema too is made once.
      Store store;
      // The child leaves through _exit so that it does not go on to run the remaining tests or the
      // parent's exit handlers. A gtest assertion here would be recorded in the child's copy
      // alone, so failures travel as exit codes: 10 for opening, 11 for adding.
      if (!store.Open(path).ok()) ::_exit(10);
      for (int i = 0; i < kPerWriter; ++i)
        if (!store.Add(Sample(w == 0 ? "W0" : "W1", i)).ok()) ::_exit(11);
      ::_exit(0);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The number printed on failure is the raw wait status, in which the exit code sits one byte
    // up: a child that left with 10 shows as 2560, one with 11 as 2816.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(CountRows(path, "run"), 2 * kPerWriter);
  Store store;
  ASSERT_TRUE(store.Open(path).ok());
  std::vector<StickRow> sticks;
  ASSERT_TRUE(store.Sticks(&sticks).ok());
  ASSERT_EQ(sticks.size(), 2u);
  EXPECT_EQ(sticks[0].runs + sticks[1].runs, 2 * kPerWriter);
}

TEST(HistoryStore, DamagedFileIsMovedAsideAndAFreshOneStarted) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> damage;
  };
  const Case cases[] = {
      {"truncated to half",
       [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), fs::file_size(p) / 2), 0); }},
      {"a file of zeros",
       [](const std::string& p) {
         std::ofstream(p, std::ios::binary | std::ios::trunc) << std::string(64 * 1024, '\0');
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir / "h.sqlite3";
    {
      Store store;
      ASSERT_TRUE(store.Open(path).ok());
      // Enough runs that the file has many pages, and the damage falls on data.
      for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(store.Add(Sample("D" + std::to_string(i % 7), i)).ok());
    }
    // The main file has to be the whole database before it is damaged. A WAL left beside it could
    // still hold good copies of pages and blur what the damage did.
    ASSERT_FALSE(fs::exists(path + "-wal")) << "the last connection checkpoints and removes it";
    c.damage(path);
    // Taken after the damage and before Open, so it is the exact content that the file moved aside
    // must still have, both now and after a second file has been moved.
    const std::string damaged = ReadFile(path);

    Store store;
    const Outcome o = store.Open(path);
    ASSERT_TRUE(o.ok()) << OutcomeLine(o);
    ASSERT_FALSE(o.movedAside.empty());
    // Kept byte for byte beside the fresh one, never deleted.
    EXPECT_EQ(ReadFile(o.movedAside), damaged);
    EXPECT_EQ(FilesStarting(dir.path(), "h.sqlite3.damaged-").size(), 1u);
    EXPECT_NE(OutcomeLine(o).find(o.movedAside), std::string::npos);
    ASSERT_TRUE(store.Add(Sample("NEW", 1)).ok());
    std::vector<StickRow> sticks;
    ASSERT_TRUE(store.Sticks(&sticks).ok());
    ASSERT_EQ(sticks.size(), 1u);
    EXPECT_EQ(sticks[0].serial, "NEW");

    // A second damaged file does not replace the first one kept aside.
    store.Close();
    // This replaces the healthy fresh database with zeros, at the same path and soon after the
    // first move, so the name chosen for the second copy has to differ from the first.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(4096, '\0');
    Store again;
    ASSERT_TRUE(again.Open(path).ok());
    EXPECT_EQ(FilesStarting(dir.path(), "h.sqlite3.damaged-").size(), 2u);
    EXPECT_EQ(ReadFile(o.movedAside), damaged);
  }
}

TEST(HistoryStore, NewerSchemaIsRefusedAndLeftAlone) {
  ScratchDir dir;
  const std::string path = dir / "h.sqlite3";
  {
    Store store;
    ASSERT_TRUE(store.Open(path).ok());
    ASSERT_TRUE(store.Add(Sample("N1", 1)).ok());
  }
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // user_version is SQLite's header field for an application's own schema number. The 7 has to
    // stay above Store::kSchemaVersion; once the schema reaches it, this file would no longer
    // count as newer and the test needs a higher number.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=7", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  const std::string before = ReadFile(path);
  Store store;
  const Outcome o = store.Open(path);
  EXPECT_EQ(o.fault, Fault::kNewerSchema);
  EXPECT_TRUE(o.movedAside.empty());
  // After a refused Open the store must stay unusable. If Add went through, a run would be written
  // into a schema this code does not know, and the byte comparison that follows would fail.
  EXPECT_FALSE(store.Add(Sample("N2", 2)).ok());
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_TRUE(FilesStarting(dir.path(), "h.sqlite3.damaged-").empty());
  EXPECT_NE(OutcomeLine(o).find("更新版本"), std::string::npos);
}

TEST(HistoryStore, LockedFileGivesLockedAfterTheWait) {
  ScratchDir dir;
  const std::string path = dir / "h.sqlite3";
  Store store;
  OpenOptions options;
  // Keeps the test short: Add has to wait for this long before it gives up, since the other
  // connection holds its lock until after the result is in.
  options.busyTimeoutMs = 50;
  ASSERT_TRUE(store.Open(path, options).ok());
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // The store is opened before the lock is taken, so the wait falls on Add's write and not on
  // opening the file or making the schema.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const Outcome o = store.Add(Sample("L1", 1));
  EXPECT_EQ(o.fault, Fault::kLocked) << OutcomeLine(o);
  EXPECT_NE(OutcomeLine(o).find("占用"), std::string::npos);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Nothing half-done was left: the next run goes in.
  EXPECT_TRUE(store.Add(Sample("L1", 2)).ok());
}

TEST(HistoryStore, ReadOnlyAndFullFileSystemsAreSaidSo) {
  ScratchDir dir;
  const std::string mount = dir / "fs";
  fs::create_directory(mount);
  {
    Tmpfs tmp(mount, "1m");
    if (!tmp.ok()) GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
    const std::string path = mount + "/h.sqlite3";
    {
      Store store;
      ASSERT_TRUE(store.Open(path).ok());
      ASSERT_TRUE(store.Add(Sample("F1", 1)).ok());
    }
    // Fill what is left; the next runs, each with a large summary, find no room.
    {
      std::ofstream filler(mount + "/filler", std::ios::binary);
      const std::string block(64 * 1024, 'x');
      // Writes until the file system refuses. At 1 MiB in all, fewer than 16 blocks of 64 KiB can
      // fit beside the database, so the loop ends soon.
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      }
    }
    Store store;
    Outcome o = store.Open(path);
    Outcome added;
    RunRecord big = Sample("F1", 2);
    // 200 KiB is far more than the filler can have left over, so the record cannot slip into a
    // small remaining gap or into free pages of the database.
    big.mapSummary.assign(200 * 1024, 'm');
    if (o.ok()) added = store.Add(big);
    // Either step may be the first to need space, since opening can itself write files beside the
    // database. The test accepts the fault from whichever step met it, provided that it says full.
    const Fault fault = o.ok() ? added.fault : o.fault;
    EXPECT_EQ(fault, Fault::kFull) << OutcomeLine(o.ok() ? added : o);
  }
  {
    Tmpfs tmp(mount, "4m");
    ASSERT_TRUE(tmp.ok());
    const std::string path = mount + "/h.sqlite3";
    {
      Store store;
      ASSERT_TRUE(store.Open(path).ok());
      ASSERT_TRUE(store.Add(Sample("R1", 1)).ok());
    }
    ASSERT_TRUE(tmp.MakeReadOnly());
    Store store;
    Outcome o = store.Open(path);
    if (o.ok()) o = store.Add(Sample("R1", 2));
    EXPECT_EQ(o.fault, Fault::kReadOnly) << OutcomeLine(o);
    // A file that cannot be written must not be taken for a damaged one: its contents are good,
    // and moving it aside would hide the user's history.
    EXPECT_TRUE(FilesStarting(mount, "h.sqlite3.damaged-").empty());
  }
}

TEST(HistoryStore, RefusesAFileOnTheDriveUnderTestOrWhereNoFolderCanBe) {
  ScratchDir dir;
  const std::string mount = dir / "stick";
  fs::create_directory(mount);
  {
    Tmpfs tmp(mount, "1m");
    if (!tmp.ok()) GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
    Store store;
    OpenOptions options;
    options.testedMount = mount;
    const Outcome o = store.Open(mount + "/korvane/h.sqlite3", options);
    EXPECT_EQ(o.fault, Fault::kOnTestedDrive);
    EXPECT_FALSE(fs::exists(mount + "/korvane/h.sqlite3"));
    // Elsewhere, the same mount given is no reason to refuse.
    EXPECT_TRUE(store.Open(dir / "h.sqlite3", options).ok());
  }
  // A plain file now stands where a folder is needed, so the parents of the path below cannot be
  // created, whatever rights the process has.
  dir.Write("plain-file", "x");
  Store store;
  EXPECT_EQ(store.Open(dir / "plain-file/korvane/h.sqlite3").fault, Fault::kCannotOpen);
}

TEST(HistoryStore, RunWithoutTheMapStaysUnderTwoKiB) {
  ScratchDir dir;
  const std::string path = dir / "h.sqlite3";
  constexpr int kRuns = 1000;
  {
    Store store;
    ASSERT_TRUE(store.Open(path).ok());
    for (int i = 0; i < kRuns; ++i) {
      // Each its own stick, with full verdict words: the worst case for the size.
      RunRecord r = Sample("SN" + std::to_string(i), i);
      r.verdictWords += "\n全盘写满校验：写入 14.9 GB，读回全部一致，平均写入 18.2 MB/s";
      ASSERT_TRUE(store.Add(r).ok());
    }
  }
  // Measured after the store has closed, so that the rows are in the main file and not in a WAL
  // beside it. For 1000 runs the limit is 2,048,000 bytes, with indexes and SQLite's own pages
  // shared out among the runs.
  const double perRun = static_cast<double>(fs::file_size(path)) / kRuns;
  EXPECT_LE(perRun, 2048.0);
}

TEST(HistoryChanges, ComparesSpeedsBadBlocksAndSizes) {
  struct Case {
    const char* name;
    std::function<void(RunRecord&)> change;
    bool write, read;
    uint64_t newBad;
    bool claimed, real;
  };
  // Each case alters one field of a run with write 20, read 30 and 2 MiB bad. 17 is a drop of 15%
  // and is ignored, 15 is a drop of 25% and counts, so the threshold lies between them. 39 is a
  // rise of 30%, so gains count too. 6 MiB bad gives 4 new, while 1 gives 0 and not a wrapped
  // unsigned number.
  const Case cases[] = {
      {"nothing", [](RunRecord&) {}, false, false, 0, false, false},
      {"write 15% slower: not enough", [](RunRecord& r) { r.writeMBps = 17; }, false, false, 0,
       false, false},
      {"write 25% slower", [](RunRecord& r) { r.writeMBps = 15; }, true, false, 0, false, false},
      {"read 30% faster", [](RunRecord& r) { r.readMBps = 39; }, false, true, 0, false, false},
      {"read not measured now: no change", [](RunRecord& r) { r.readMBps = 0; }, false, false, 0,
       false, false},
      {"4 MiB more bad", [](RunRecord& r) { r.badMiB = 6; }, false, false, 4, false, false},
      {"fewer bad: nothing new", [](RunRecord& r) { r.badMiB = 1; }, false, false, 0, false, false},
      {"claims another size", [](RunRecord& r) { r.claimedBytes = kGB64; }, false, false, 0, true,
       false},
      {"holds less than before", [](RunRecord& r) { r.realBytes = kGB16 / 2; }, false, false, 0,
       false, true},
  };
  RunRecord before = Sample("C1", 1);
  before.badMiB = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunRecord now = before;
    c.change(now);
    const Changes ch = Compare(before, now);
    // A "now" value above zero is how Changes marks that a figure changed. That is why an
    // unmeasured speed of 0 has to come out as no change and not as a drop of 100%.
    EXPECT_EQ(ch.writeNow > 0, c.write);
    EXPECT_EQ(ch.readNow > 0, c.read);
    EXPECT_EQ(ch.newBadMiB, c.newBad);
    EXPECT_EQ(ch.claimedNow > 0, c.claimed);
    EXPECT_EQ(ch.realNow > 0, c.real);
    EXPECT_EQ(ch.any(), c.write || c.read || c.newBad > 0 || c.claimed || c.real);
  }
  RunRecord slower = before;
  slower.writeMBps = 15;
  EXPECT_NE(ChangesText(Compare(before, slower)).find("写入速度下降 25%"), std::string::npos);
}

TEST(HistoryChanges, PassportCountsRunsAndWarnsOfASerialOnAnotherSize) {
  ScratchDir dir;
  Store store;
  ASSERT_TRUE(store.Open(dir / "h.sqlite3").ok());
  Passport p;
  // A stick with no history is an ordinary answer, not a failure: the outcome is ok and the run
  // count is 0.
  ASSERT_TRUE(PassportOf(store, Sample("P1", 0), &p).ok());
  EXPECT_EQ(p.runs, 0);
  EXPECT_EQ(PassportLine(p), "从未测试过");

  RunRecord first = Sample("P1", 100, 20, 30);
  MapSummary summary;
  summary.curve = {{19.5f, 30.0f}, {20.5f, 29.0f}};
  first.mapSummary = EncodeMapSummary(summary);
  ASSERT_TRUE(store.Add(first).ok());
  // Writing falls from 20 to 14, which is 30% and so past the threshold. This fills writeBefore
  // below.
  ASSERT_TRUE(store.Add(Sample("P1", 200, 14, 30)).ok());
  // Another stick, another maker's ids, the same serial and a larger claim: a fake's.
  RunRecord fake = Sample("P1", 150);
  fake.vidPid = "1234:5678";
  fake.claimedBytes = kGB64;
  ASSERT_TRUE(store.Add(fake).ok());

  ASSERT_TRUE(PassportOf(store, Sample("P1", 0), &p).ok());
  // The fake's run is not counted although it shares the serial. Size is no part of the key when
  // there is a serial, so it is the other vendor and product ids that keep the two sticks apart.
  EXPECT_EQ(p.runs, 2);
  EXPECT_EQ(p.lastRun, 200);
  EXPECT_GT(p.changes.writeBefore, 0);
  // The last run kept no summary: the curve is the latest one kept, the first run's.
  ASSERT_EQ(p.lastCurve.size(), 2u);
  EXPECT_FLOAT_EQ(p.lastCurve[1].first, 20.5f);
  // Only the size claimed by the other stick is listed. The stick's own 16 GB is left out, or
  // every stick with a history would raise the serial warning.
  EXPECT_EQ(p.otherSizes, std::vector<uint64_t>{kGB64});
  EXPECT_NE(SerialWarning(p.otherSizes).find("警告"), std::string::npos);
  EXPECT_NE(PassportLine(p).find("已测试 2 次"), std::string::npos);
}

// A run is compared with the last run of the same check only, and says by how much.
TEST(HistoryChanges, ComparesLikeWithLike) {
  ScratchDir dir;
  Store store;
  ASSERT_TRUE(store.Open(dir / "h.sqlite3").ok());
  const auto run = [](const char* check, int64_t when, double write, double read) {
    RunRecord r = Sample("L1", when, write, read);
    r.check = check;
    return r;
  };
  Passport p;
  // A scan, then a sweep whose largest block writes 2000 MiB/s into a cache, then a scan again.
  ASSERT_TRUE(store.Add(run("scan", 100, 20.1, 0)).ok());
  ASSERT_TRUE(store.Add(run("sweep", 200, 2000, 3000)).ok());
  ASSERT_TRUE(store.Add(run("scan", 300, 12.7, 0)).ok());
  ASSERT_TRUE(PassportOf(store, Sample("L1", 0), &p).ok());
  EXPECT_EQ(p.comparedCheck, "scan");
  EXPECT_DOUBLE_EQ(p.changes.writeBefore, 20.1);
  EXPECT_DOUBLE_EQ(p.changes.writeNow, 12.7);
  EXPECT_EQ(p.changes.readNow, 0);
  EXPECT_NE(
      PassportLine(p).find("与上一次坏块检测相比：写入速度下降 37%（20.1 MiB/s → 12.7 MiB/s）"),
      std::string::npos)
      << PassportLine(p);

  // A fill after them has no fill before it: nothing to compare, and nothing said of a change.
  ASSERT_TRUE(store.Add(run("scan+capacity", 400, 1.0, 1.0)).ok());
  ASSERT_TRUE(PassportOf(store, Sample("L1", 0), &p).ok());
  EXPECT_TRUE(p.comparedCheck.empty());
  EXPECT_FALSE(p.changes.any());
  EXPECT_EQ(PassportLine(p).find("相比"), std::string::npos) << PassportLine(p);

  // Two runs of one second, the later stored first: time decides, then the order stored.
  ASSERT_TRUE(store.Add(run("scan+capacity", 500, 1.0, 1.0)).ok());
  ASSERT_TRUE(store.Add(run("scan+capacity", 500, 1.1, 1.0)).ok());
  ASSERT_TRUE(PassportOf(store, Sample("L1", 0), &p).ok());
  EXPECT_EQ(p.comparedCheck, "scan+capacity");
  EXPECT_FALSE(p.changes.any());
  EXPECT_NE(PassportLine(p).find("与上一次坏块检测和黑块检测相比无明显变化"), std::string::npos)
      << PassportLine(p);
}

TEST(HistoryRecord, MapSummaryRoundTripsAndRefusesGarbage) {
  MapSummary s;
  s.deviceBytes = kGB16;
  for (int i = 0; i < 256; ++i) s.cells.push_back(static_cast<uint8_t>(i % map::kClassCount));
  for (int i = 0; i < 128; ++i) s.curve.emplace_back(10.0f + i * 0.1f, 25.3f);
  const std::string bytes = EncodeMapSummary(s);
  // Stored as plain floats, the 128 points alone would take 1024 bytes and with the 256 cells come
  // to 1280. The limit therefore holds only if the encoding packs them more tightly.
  EXPECT_LT(bytes.size(), 1200u);
  const auto back = DecodeMapSummary(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->deviceBytes, s.deviceBytes);
  EXPECT_EQ(back->cells, s.cells);
  ASSERT_EQ(back->curve.size(), s.curve.size());
  // The tolerance allows for a curve rounded to tenths, where the error is at most half a step,
  // 0.05, plus a little for float arithmetic. Point 77 is 10 + 7.7 = 17.7.
  EXPECT_NEAR(back->curve[77].first, s.curve[77].first, 0.051);
  // The bad inputs are nothing at all, four bytes with no body, a summary cut in half, and a
  // full-length one whose first four bytes are replaced. Each must give no value, not a partly
  // filled summary.
  for (const std::string& bad :
       {std::string(), std::string("KMS1"), bytes.substr(0, bytes.size() / 2),
        std::string("\xff\xff\xff\x7f", 4) + bytes.substr(4)})
    EXPECT_FALSE(DecodeMapSummary(bad));
}

TEST(HistoryRecord, FromDriveMapTakesChecksVerdictsSpeedsAndBadMiB) {
  constexpr uint64_t kMiB = map::kMiB;
  map::DriveMap m;
  m.Device(RawCheck::kScan, 64 * kMiB, 512);
  for (uint64_t i = 0; i < 64; ++i) {
    const uint64_t ns = 50'000'000;  // 20 MB/s
    m.Region({RawCheck::kScan, i * kMiB, kMiB, ns, ns / 2,
              i == 10 || i == 11 ? RegionVerdict::kBad : RegionVerdict::kGood});
  }
  m.Verdict(RawCheck::kScan, "坏块扫描完成：2 个坏块");
  m.Device(RawCheck::kCapacity, 64 * kMiB, 512);
  m.Edge(RawCheck::kCapacity, EdgeKind::kRealCapacity, 32 * kMiB);
  m.Region({RawCheck::kCapacity, 40 * kMiB, kMiB, 0, 0, RegionVerdict::kPastEnd});

  DriveFacts facts;
  facts.serial = "FM1";
  facts.vidPid = "0781:5567";
  facts.sizeBytes = 64 * kMiB;
  const RunRecord r = FromDriveMap(m, &facts, "vfat", 1, 1234);
  EXPECT_EQ(r.check, "scan+capacity");
  EXPECT_EQ(r.verdict, kVerdictCounterfeit);
  EXPECT_EQ(r.badMiB, 2u);
  EXPECT_EQ(r.realBytes, 32 * kMiB);
  EXPECT_EQ(r.claimedBytes, 64 * kMiB);
  EXPECT_NEAR(r.writeMBps, 20.0, 0.01);
  // The scan's read-back of what it just wrote is a cache's speed: none kept.
  EXPECT_EQ(r.readMBps, 0);
  EXPECT_EQ(r.sustainedReadMBps, 0);
  EXPECT_NEAR(r.sustainedWriteMBps, 20.0, 0.01);
  EXPECT_NE(r.verdictWords.find("2 个坏块"), std::string::npos);
  const auto summary = DecodeMapSummary(r.mapSummary);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->deviceBytes, 64 * kMiB);
  EXPECT_FALSE(summary->curve.empty());

  struct Case {
    const char* name;
    int status;
    bool bad;
    const char* verdict;
  };
  const Case cases[] = {
      {"clean", 0, false, kVerdictOk},
      {"bad blocks", 1, true, kVerdictBadBlocks},
      {"stopped", 4, false, kVerdictStopped},
      {"not restored", 5, false, kVerdictNotRestored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map::DriveMap scan;
    scan.Device(RawCheck::kScan, 8 * kMiB, 512);
    scan.Region(
        {RawCheck::kScan, 0, kMiB, 1000, 1000, c.bad ? RegionVerdict::kBad : RegionVerdict::kGood});
    EXPECT_EQ(FromDriveMap(scan, nullptr, "", c.status, 0).verdict, c.verdict);
  }
  EXPECT_EQ(FromDriveMap(map::DriveMap(), nullptr, "", 3, 0).verdict, kVerdictCannotRun);
  // Started, then refused before a single region (the window does not know the exit status):
  // nothing measured, nothing kept.
  map::DriveMap refused;
  refused.Device(RawCheck::kScan, 8 * kMiB, 512);
  refused.Verdict(RawCheck::kScan, "系统拒绝写入磁盘设备");
  const RunRecord none = FromDriveMap(refused, &facts, "", -1, 0);
  EXPECT_EQ(none.verdict, kVerdictCannotRun);
  EXPECT_FALSE(WorthKeeping(none));

  // The window's map keeps earlier checks: only those the job ran count.
  const RunRecord scanOnly = FromDriveMap(m, &facts, "vfat", -1, 0, 1u << 0);
  EXPECT_EQ(scanOnly.check, "scan");
  EXPECT_EQ(scanOnly.verdict, kVerdictBadBlocks);
  EXPECT_EQ(scanOnly.realBytes, 0u);
  m.BeginSweep();
  m.AddSweepRow({4096, 2048, 8192});
  m.AddSweepRow({1u << 20, 20480, 40960});
  const RunRecord sweep = FromDriveMap(m, &facts, "vfat", -1, 0, 0);
  EXPECT_EQ(sweep.check, "sweep");
  EXPECT_EQ(sweep.verdict, kVerdictMeasured);
  EXPECT_EQ(sweep.badMiB, 0u);
  EXPECT_EQ(sweep.blocks.size(), 2u);
  EXPECT_NEAR(sweep.writeMBps, 20.0, 0.01);  // the largest block's
  EXPECT_TRUE(sweep.mapSummary.empty());
}

// The speeds a run keeps are what its own checks timed on the stick: not an earlier check's
// still on the window's map, not a cache's, and none where nothing was timed.
TEST(HistoryRecord, SpeedsAreWhatTheRunsOwnChecksTimedPastTheCache) {
  constexpr uint64_t kMiB = map::kMiB;
  constexpr uint64_t kSecond = 1'000'000'000;
  const unsigned capacity = 1u << static_cast<unsigned>(RawCheck::kCapacity);
  const unsigned readScan = 1u << static_cast<unsigned>(RawCheck::kReadScan);
  const unsigned verify = 1u << static_cast<unsigned>(RawCheck::kVerify);
  map::DriveMap m;
  // A fill earlier in the window: 100 MiB/s into the cache for its first 16 MiB, 20 after.
  m.Device(RawCheck::kVerify, 128 * kMiB, 512);
  for (uint64_t i = 0; i < 128; ++i)
    m.SpeedSample(RawCheck::kVerify, true, i * kMiB, kMiB, i < 16 ? kSecond / 100 : kSecond / 20);
  m.Edge(RawCheck::kVerify, EdgeKind::kCacheEnd, 16 * kMiB);
  m.Region({RawCheck::kVerify, 0, 128 * kMiB, 0, 0, RegionVerdict::kGood});
  // Then a capacity check alone, which times nothing.
  m.Device(RawCheck::kCapacity, 128 * kMiB, 512);
  m.Region({RawCheck::kCapacity, 64 * kMiB, kMiB, 0, 0, RegionVerdict::kGood});
  // And a read-only scan that reads in bursts: nine MiBs at 1000 MiB/s, then one waits 300 ms.
  m.Device(RawCheck::kReadScan, 128 * kMiB, 512);
  for (uint64_t i = 0; i < 120; ++i)
    m.Region({RawCheck::kReadScan, i * kMiB, kMiB, 0,
              i % 10 == 9 ? kSecond * 3 / 10 : kSecond / 1000, RegionVerdict::kGood});

  DriveFacts facts;
  facts.serial = "SP1";
  const RunRecord cap = FromDriveMap(m, &facts, "", -1, 0, capacity);
  EXPECT_EQ(cap.check, "capacity");
  EXPECT_EQ(cap.writeMBps, 0);
  EXPECT_EQ(cap.readMBps, 0);
  EXPECT_EQ(cap.sustainedWriteMBps, 0);
  EXPECT_EQ(cap.sustainedReadMBps, 0);

  const RunRecord read = FromDriveMap(m, &facts, "", -1, 0, readScan);
  EXPECT_EQ(read.writeMBps, 0);
  EXPECT_EQ(read.sustainedWriteMBps, 0);  // the fill's writes are not this run's
  // 10 MiB in 0.309 s: 32.4 MiB/s, the mean and past the first tenth alike (a median of the
  // stretches would say 1000).
  EXPECT_NEAR(read.readMBps, 10 / 0.309, 0.5);
  EXPECT_NEAR(read.sustainedReadMBps, 10 / 0.309, 2.0);

  const RunRecord fill = FromDriveMap(m, &facts, "", -1, 0, verify);
  EXPECT_NEAR(fill.sustainedWriteMBps, 20.0, 0.1);  // past the cache's end
  EXPECT_GT(fill.writeMBps, 20.5);                  // the mean has the cache in it

  // The command line's map holds the one run: the read-only scan counts among all checks.
  map::DriveMap alone;
  alone.Device(RawCheck::kReadScan, 8 * kMiB, 512);
  for (uint64_t i = 0; i < 8; ++i)
    alone.Region({RawCheck::kReadScan, i * kMiB, kMiB, 0, kSecond / 25, RegionVerdict::kGood});
  const RunRecord cli = FromDriveMap(alone, &facts, "", 0, 0);
  EXPECT_EQ(cli.check, "read-scan");
  EXPECT_TRUE(WorthKeeping(cli));
  EXPECT_NEAR(cli.readMBps, 25.0, 0.01);
}

TEST(HistoryCsv, OneRecordPerRunWithDotDecimals) {
  ScratchDir dir;
  Store store;
  ASSERT_TRUE(store.Open(dir / "h.sqlite3").ok());
  RunRecord r = Sample("Q\"1,", 0);
  ASSERT_TRUE(store.Add(r).ok());
  ASSERT_TRUE(store.Add(Sample("Q2", 60)).ok());
  std::string csv;
  ASSERT_TRUE(ExportCsv(store, {}, &csv).ok());
  // A header and two runs; the serial's comma and quote stay inside one field.
  EXPECT_EQ(csv.rfind("time_utc,serial,", 0), 0u);
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = csv.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  // The verdict words' own line break (LF) stays inside their quoted field.
  EXPECT_EQ(lines, 3u);
  EXPECT_NE(csv.find("1970-01-01T00:00:00Z,\"Q\"\"1,\",0781:5567"), std::string::npos);
  EXPECT_NE(csv.find(",20.0,30.0,16.0,30.0,"), std::string::npos);
  // The window runs in the desktop's locale: a decimal comma would add fields.
  testing::sweep_fixture::CommaLocale comma;
  if (!comma.ok()) GTEST_SKIP() << "cannot make a German locale here (localedef de_DE)";
  std::string inGerman;
  ASSERT_TRUE(ExportCsv(store, {}, &inGerman).ok());
  EXPECT_EQ(inGerman, csv);
}

std::string Printed(const HistoryOptions& options, int* code) {
  std::FILE* out = std::tmpfile();
  *code = PrintHistory(options, out);
  // Besides going back to the start, this flushes what was written; C requires such a
  // repositioning between writing to a stream and reading from it.
  std::rewind(out);
  std::string text;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
  std::fclose(out);
  return text;
}

TEST(HistoryCommandLine, PrintsSticksAndAStickRunsAndCreatesNothingWhenEmpty) {
  ScratchDir dir;
  HistoryOptions options;
  options.databasePath = dir / "h.sqlite3";
  int code = -1;
  EXPECT_EQ(Printed(options, &code), "");
  EXPECT_EQ(code, 0);
  // Looking at an empty history must not leave a database behind, so the listing cannot simply
  // open the store in the way that creates a missing file.
  EXPECT_FALSE(fs::exists(options.databasePath));

  {
    Store store;
    ASSERT_TRUE(store.Open(options.databasePath).ok());
    ASSERT_TRUE(store.Add(Sample("T\t1", 100, 20, 30)).ok());
    ASSERT_TRUE(store.Add(Sample("T\t1", 200, 10, 30)).ok());
    ASSERT_TRUE(store.Add(Sample("T2", 150)).ok());
  }
  std::string text = Printed(options, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(text.rfind("序列号\t", 0), 0u);
  // Tabs separate the columns of this listing, so one inside a serial would shift every field
  // after it. The CSV output further down separates with commas and keeps the tab as it is.
  EXPECT_NE(text.find("T 1\t0781:5567"), std::string::npos);  // its tab made a space
  EXPECT_NE(text.find("T2\t"), std::string::npos);

  options.what = "T\t1";
  text = Printed(options, &code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(text.find("已测试 2 次"), std::string::npos);
  // Compares the latest run with the one before it: from 20 down to 10 is 50%.
  EXPECT_NE(text.find("写入速度下降 50%"), std::string::npos);

  options.csv = true;
  text = Printed(options, &code);
  EXPECT_EQ(text.rfind("time_utc,", 0), 0u);
  EXPECT_NE(text.find(",T\t1,"), std::string::npos);

  options.what = "NOPE";
  Printed(options, &code);
  // Asking for a stick that is not in the history exits with 1, whereas listing a history that
  // does not exist yet, as at the start of this test, exits with 0.
  EXPECT_EQ(code, 1);
}

TEST(HistoryCommandLine, RecordsAsTheCallingUserUnderSudo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as korvane-raw runs";
  ScratchDir dir;
  // The recording is done with the rights of uid 65534, which must be able to create the caller
  // folder in here. The second half leaves its folder's mode alone to get the opposite result.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string path = dir / "caller/korvane/h.sqlite3";
  ::setenv("SUDO_UID", "65534", 1);
  ::setenv("SUDO_GID", "65534", 1);
  const Outcome o = RecordRunAsCaller(Sample("U1", 1), path);
  // Again, now that the file is there: still the caller's, journal and all.
  const Outcome again = RecordRunAsCaller(Sample("U1", 2), path);
  ::unsetenv("SUDO_UID");
  ::unsetenv("SUDO_GID");
  // The outcomes are checked only after the variables are unset. An assertion that fails returns
  // from the test at once and would otherwise leave SUDO_UID and SUDO_GID set for later tests in
  // this process.
  ASSERT_TRUE(o.ok()) << OutcomeLine(o);
  ASSERT_TRUE(again.ok()) << OutcomeLine(again);
  for (const std::string& file : {path, dir / "caller/korvane", path + ".lock"}) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_uid, 65534u) << file;
  }
  EXPECT_EQ(CountRows(path, "run"), 2);

  // Where the caller may not write, nothing is written as root either.
  ScratchDir closed;
  ::setenv("SUDO_UID", "65534", 1);
  ::setenv("SUDO_GID", "65534", 1);
  const Outcome refused = RecordRunAsCaller(Sample("U1", 2), closed / "h.sqlite3");
  ::unsetenv("SUDO_UID");
  ::unsetenv("SUDO_GID");
  // Missing write permission is reported with the same fault as a read-only file system. Had the
  // write been made with root's rights, it would have succeeded and the file checked for next
  // would exist.
  EXPECT_EQ(refused.fault, Fault::kReadOnly) << OutcomeLine(refused);
  EXPECT_FALSE(fs::exists(closed / "h.sqlite3"));
}

}  // namespace
}  // namespace korvane::history
