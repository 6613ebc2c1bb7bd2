// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/measure/scenario_tests.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/drive/services_seam.h"
#include "engine/drive/volume_services.h"
#include "engine/drive/work_file.h"
#include "engine/measure/speed_number.h"
#include "tests/engine/work_drive_fixture.h"
#include "tests/support/recorder.h"
#include "tests/support/test_drive.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing::RecordingPage;
using testing::ScratchDir;
using testing::sweep_fixture::CommaLocale;
using testing::sweep_fixture::UseSteppingClock;
using testing::sweep_fixture::WorkDrive;
using testing::sweep_fixture::WorkDriveSuite;

// The largest finite double. Expected where a number is too big to hold, so that a clamped result
// is told apart from infinity.
constexpr double kMax = std::numeric_limits<double>::max();

// What one scenario is expected to do. `bit` goes to RunScenarioTest, `key` and `defaultThreshold`
// say what its write speed is judged against, and the last two fields are the verdict lines for
// the two outcomes.
struct Row {
  int bit;
  const char* key;
  double defaultThreshold;
  double totalKB;  // written by the row's write pass
  const char* below;
  const char* atOrAbove;
};

// Tests index this table directly, so each row sits at the index equal to its `bit`. Rows 0 and 3
// share the key szGMiniFiles but have different defaults (100 and 5000), so one profile value
// moves both verdicts.
const Row kRows[] = {
    {0, "szGMiniFiles", 100.0, 200.0, "小文件操作性能不好。", "小文件操作性能不错。"},
    {1, "szGSmallFiles", 1000.0, 480.0, "在u盘上运行Nubo等应用程序时，会不太流畅。",
     "在u盘上运行Nubo等应用程序时，流畅。"},
    {2, "szGMFiles", 3000.0, 25600.0, "普通文件操作性能不好。", "普通文件操作性能好。"},
    {3, "szGMiniFiles", 5000.0, 32768.0, "拷贝如媒体视频大文件操作性能不好。",
     "拷贝如媒体视频大文件操作性能优秀。"},
};

// The clock step that makes the write pass of `row` measure `speedKBps`.
std::chrono::nanoseconds StepFor(const Row& row, double speedKBps) {
  // Speed is totalKB divided by the seconds the clock shows, so the step is totalKB / speed,
  // turned into nanoseconds. Row 0 at 99 KB/s gives 200 / 99 = 2.0202 s. `speedKBps` must be above
  // zero. Rounding to a whole nanosecond is far smaller than the 1% margins used below.
  return std::chrono::nanoseconds(std::llround(row.totalKB / speedKBps * 1e9));
}

// ---------------------------------------------------------------------------------------------
// The number grammar, on its own.

struct NumberCase {
  // A std::string rather than a C string, because one case holds a NUL in the middle: its length
  // of 5 has to survive to show that parsing stops after "12".
  std::string text;
  double expected;
};

// Shared by the plain test and the comma-locale test, so both hold the parser to the same results.
std::vector<NumberCase> NumberCases() {
  return {
      {" 2.5e3 KB", 2500.0},
      {"2.5E3", 2500.0},
      {"\t\n\v\f\r 42", 42.0},
      {"-12.5", -12.5},
      {"+7", 7.0},
      {"+.5", 0.5},
      {"5.", 5.0},
      {"0012.50", 12.5},
      {"1e-2", 0.01},
      {"1e+3x", 1000.0},
      {"3 000", 3.0},
      {"fast", 0.0},
      {"KB 300", 0.0},
      {"", 0.0},
      {".", 0.0},
      {"-", 0.0},
      {"+", 0.0},
      {"+-1", 0.0},
      {"e5", 0.0},
      {".e5", 0.0},
      {"1e", 1.0},
      {"1e+", 1.0},
      {"1e-", 1.0},
      {"1ex", 1.0},
      {"1.5e+-2", 1.5},
      // Not numbers here, whatever the C library would make of them.
      {"0x10", 0.0},
      {"0X1p4", 0.0},
      {"inf", 0.0},
      {"-INFINITY", 0.0},
      {"nan", 0.0},
      {"NaN(123)", 0.0},
      {"1,5", 1.0},
      {"２５", 0.0},  // full-width digits
      {std::string("12\0"
                   "34",
                   5),
       12.0},
      // Long digit strings and far exponents: exact or clamped, never infinite.
      {std::string(1000, '0') + "12345", 12345.0},
      {"0." + std::string(400, '0') + "1", 0.0},
      {"1" + std::string(400, '0'), kMax},
      {"-1" + std::string(400, '0'), -kMax},
      {"1e308", 1e308},
      {"1e309", kMax},
      {"1e99999999999999999999999999", kMax},
      {"1e-99999999999999999999999999", 0.0},
      {"0e99999999999999999999999999", 0.0},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
  };
}

TEST(SpeedNumber, ReadsDecimalNumbersAndNothingElse) {
  for (const NumberCase& c : NumberCases()) {
    // An exact comparison, with no tolerance: a value one bit off fails, and so does a NaN, which
    // equals nothing.
    EXPECT_EQ(ParseSpeedNumber(c.text), c.expected) << "text: \"" << c.text << "\"";
  }
}

// With a comma as the decimal point, the C library's strtod reads "1,5" as 1.5 and stops at the
// point in "-12.5". The table wants 1.0 and -12.5 in each locale.
TEST(SpeedNumber, ACommaLocaleChangesNothing) {
  CommaLocale comma;
  if (!comma.ok()) GTEST_SKIP() << "cannot make a German locale here (localedef de_DE)";
  for (const NumberCase& c : NumberCases()) {
    EXPECT_EQ(ParseSpeedNumber(c.text), c.expected) << "text: \"" << c.text << "\"";
  }
}

// ---------------------------------------------------------------------------------------------
// The threshold from the profile.

class SpeedThreshold : public ::testing::Test {
 protected:
  void SetUp() override {
    seam::Reset();
    // An empty path would mean there is no scratch directory, and the test must not go on to look
    // for a profile elsewhere. The directory is new for each test, so each one begins without a
    // profile.
    ASSERT_FALSE(config_.path().empty());
    seam::SetConfigDirectory(config_.path());
  }
  // Runs before the fixture's members are destroyed, so the seam is reset while the directory it
  // was pointed at still exists.
  void TearDown() override { seam::Reset(); }

  void WriteProfile(const std::string& content) const { config_.Write("Korvane.ini", content); }
  // Uses the program's own constants for the file and section, while the tests spell out
  // "Korvane.ini" and "[DiskInfo]". If either constant changed, reads would fall back to the
  // default and the value tests would fail.
  double Read(const std::string& key, double fallback) const {
    return ReadSpeedThreshold(kProfileFileName, kProfileSection, key, fallback);
  }

  ScratchDir config_;
};

// Separates an empty value from an unreadable one: "szGMFiles=" gives the fallback 3000, but
// "szGMFiles=fast" is present and counts as 0. The long values stay under the 1023-character cut,
// which has its own test.
TEST_F(SpeedThreshold, ValuesFromTheProfile) {
  struct Case {
    std::string line;  // as written in the profile, after "szGMFiles="
    double expected;
  };
  const Case cases[] = {
      {"", 3000.0},  // present but empty: the default
      {"\" 2.5e3 KB\"", 2500.0},
      {"2.5e3 KB", 2500.0},
      {"  1500  ", 1500.0},
      {"fast", 0.0},
      {"0x10", 0.0},
      {"inf", 0.0},
      {"nan", 0.0},
      {"1,5", 1.0},
      {"+.5", 0.5},
      {".", 0.0},
      {"-", 0.0},
      {"1e", 1.0},
      {"1e+", 1.0},
      {"1" + std::string(500, '0'), kMax},
      {std::string(900, '0') + "42", 42.0},
  };
  for (const Case& c : cases) {
    WriteProfile("[DiskInfo]\nszGMFiles=" + c.line + "\n");
    EXPECT_EQ(Read("szGMFiles", 3000.0), c.expected) << "value: " << c.line;
  }
}

// Goes from no file, to the right key in the wrong section, to the wrong key in the right section.
// The stray value 5 differs from the fallback, so a match that is too loose shows up.
TEST_F(SpeedThreshold, MissingProfileSectionOrKeyGivesTheDefault) {
  EXPECT_EQ(Read("szGMFiles", 3000.0), 3000.0);  // no profile at all
  WriteProfile("[Other]\nszGMFiles=5\n");
  EXPECT_EQ(Read("szGMFiles", 3000.0), 3000.0);
  WriteProfile("[DiskInfo]\nszGSmallFiles=5\n");
  EXPECT_EQ(Read("szGMFiles", 3000.0), 3000.0);
}

TEST_F(SpeedThreshold, EmptySectionOrKeyGivesTheDefault) {
  // The lines are bait for a lookup that takes an empty name literally: an empty section would
  // find the 5 before the first header, and an empty key in [DiskInfo] would find the 8.
  WriteProfile("szGMFiles=5\n=6\n[DiskInfo]\nszGMFiles=7\n=8\n");
  EXPECT_EQ(Read("szGMFiles", 3000.0), 7.0);  // the profile is there and read
  EXPECT_EQ(ReadSpeedThreshold(kProfileFileName, "", "szGMFiles", 3000.0), 3000.0);
  EXPECT_EQ(ReadSpeedThreshold(kProfileFileName, kProfileSection, "", 3000.0), 3000.0);
}

TEST_F(SpeedThreshold, ValueIsCutTo1023Characters) {
  // 1024 characters; the cut drops the final 7 and leaves 5.
  WriteProfile("[DiskInfo]\nszGMFiles=" + std::string(1022, '0') + "57\n");
  EXPECT_EQ(Read("szGMFiles", 3000.0), 5.0);
  // Exactly 1023 characters, so nothing is cut and both digits count.
  WriteProfile("[DiskInfo]\nszGMFiles=" + std::string(1021, '0') + "57\n");
  EXPECT_EQ(Read("szGMFiles", 3000.0), 57.0);
}

TEST_F(SpeedThreshold, ProfileBesideTheProgramOrInTheWorkingDirectoryIsNotRead) {
  ScratchDir program;
  ASSERT_FALSE(program.path().empty());
  program.Write("Korvane.ini", "[DiskInfo]\nszGMFiles=5\n");
  // Makes the program appear to live beside the decoy profile, and the chdir below makes that same
  // directory the working one, so a single read covers both places.
  seam::SetModulePath(program.path() + "/korvane");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(program.path().c_str()), 0);
  const double threshold = Read("szGMFiles", 3000.0);
  // The working directory belongs to the whole process, so it is put back before the result is
  // judged and before the scratch directory goes away.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(threshold, 3000.0);
}

// ---------------------------------------------------------------------------------------------
// Whole scenario tests on a real drive: the probe on the work file, the verdict line.

// A page whose wait cursor, clock readings and appended lines go into one sequence.
class SequencePage : public RecordingPage {
 public:
  // Passes on to the page the moment a line is appended, so that it can be ordered against cursor
  // calls and clock readings.
  class List : public testing::RecordingWindow {
   public:
    explicit List(SequencePage* page) : page_(page) {}
    void AddString(const std::string& line) override {
      RecordingWindow::AddString(line);
      page_->Note('A');
    }

   private:
    SequencePage* page_;
  };
  // Result lines go to this class's own list, which is also the one lines() reads, not to the
  // `list` member that other tests use on a RecordingPage.
  WindowOps& ResultList() override { return list_; }
  void BeginWaitCursor() override { Note('B'); }
  void EndWaitCursor() override { Note('E'); }
  // Takes the lock because the sequence has several sources, the page's calls and the clock hook,
  // which need not run on one thread.
  void Note(char c) {
    std::lock_guard lock(mu_);
    sequence_ += c;
  }
  std::string sequence() const {
    std::lock_guard lock(mu_);
    return sequence_;
  }
  std::vector<std::string> lines() const { return list_.lines(); }

 private:
  // Mutable so that the const sequence() can lock it while copying the string.
  mutable std::mutex mu_;
  std::string sequence_;
  List list_{this};
};

class ScenarioTest : public WorkDriveSuite {
 protected:
  DiskCheckState& Page() override { return page_; }
  void SetUp() override {
    WorkDriveSuite::SetUp();
    // A skip in the base SetUp only returns to here, so the check is needed before `drive_` is
    // used.
    if (IsSkipped()) return;
    // Removes a profile left in the configuration directory, so each test starts from the default
    // thresholds. It is no error if there is none.
    unlink((drive_->config().path() + "/Korvane.ini").c_str());
  }

  // Runs the scenario of `row` with its write pass forced to `speed` KB/s; returns the one line.
  std::string Verdict(const Row& row, double speed) {
    // The stepping clock stays installed after this returns; a later call replaces it with its own
    // step.
    UseSteppingClock(StepFor(row, speed));
    RecordingPage page;
    page.m_strWorkFile = page_.m_strWorkFile;
    RunScenarioTest(&page, row.bit);
    const std::vector<std::string> lines = page.list.lines();
    EXPECT_EQ(lines.size(), 1u) << "bit " << row.bit;
    EXPECT_EQ(page.cursorLog(), "BE") << "bit " << row.bit;
    // The size check above does not end the function, so an empty list has to be handled here. The
    // empty string then fails the caller's comparison.
    return lines.empty() ? std::string() : lines.back();
  }
  void WriteProfile(const std::string& content) const {
    drive_->config().Write("Korvane.ini", content);
  }

  RecordingPage page_;
};

TEST_F(ScenarioTest, DefaultThresholdsWithoutAProfile) {
  for (const Row& row : kRows) {
    // One percent to either side of the default: row 2 is run at 2970 and 3030 KB/s against 3000.
    EXPECT_EQ(Verdict(row, row.defaultThreshold * 0.99), row.below) << "bit " << row.bit;
    EXPECT_EQ(Verdict(row, row.defaultThreshold * 1.01), row.atOrAbove) << "bit " << row.bit;
  }
}

// The write totals divided by the steps give 200 / 1 = 200, 480 / 0.5 = 960, 25600 / 6.25 = 4096
// and 32768 / 2 = 16384 KB/s. A threshold equal to the speed must give the better line, and one
// 0.001 higher the worse.
TEST_F(ScenarioTest, SpeedEqualToTheThresholdIsNotBelowIt) {
  // Clock steps that make each write speed an exact binary figure.
  struct Case {
    const Row& row;
    std::chrono::nanoseconds step;
    const char* equal;
    const char* justAbove;
  };
  const Case cases[] = {
      {kRows[0], 1s, "200", "200.001"},
      {kRows[1], 500ms, "960", "960.001"},
      {kRows[2], 6250ms, "4096", "4096.001"},
      {kRows[3], 2s, "16384", "16384.001"},
  };
  for (const Case& c : cases) {
    for (const auto& [value, expected] :
         {std::pair{c.equal, c.row.atOrAbove}, std::pair{c.justAbove, c.row.below}}) {
      WriteProfile(std::string("[DiskInfo]\n") + c.row.key + "=" + value + "\n");
      UseSteppingClock(c.step);
      // `page_` serves all the iterations, so the line of the previous run is removed to keep the
      // count below at one.
      page_.list.DeleteString(0);
      RunScenarioTest(&page_, c.row.bit);
      const std::vector<std::string> lines = page_.list.lines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], expected) << "bit " << c.row.bit << ", threshold " << value;
    }
  }
}

TEST_F(ScenarioTest, MiniFilesKeyJudgesTinyAndMediaFilesAndIsReadAnewEachTime) {
  // 60 KB/s is below both defaults (100 and 5000), above 50, below 70.
  WriteProfile("[DiskInfo]\nszGMiniFiles=50\n");
  EXPECT_EQ(Verdict(kRows[0], 60.0), kRows[0].atOrAbove);
  // Row 3 would be far below its own default of 5000 at this speed, so the better line shows that
  // the shared key was used.
  EXPECT_EQ(Verdict(kRows[3], 60.0), kRows[3].atOrAbove);
  WriteProfile("[DiskInfo]\nszGMiniFiles=70\n");
  EXPECT_EQ(Verdict(kRows[0], 60.0), kRows[0].below);
  EXPECT_EQ(Verdict(kRows[3], 60.0), kRows[3].below);
  // The other keys stay at their defaults.
  EXPECT_EQ(Verdict(kRows[1], 990.0), kRows[1].below);
  // 2990 is far above the 70 still in the profile, so a row that took the wrong key would give its
  // other line.
  EXPECT_EQ(Verdict(kRows[2], 2990.0), kRows[2].below);
}

TEST_F(ScenarioTest, NoWriteSucceeding) {
  // Zero KB/s is below every default; a word as threshold (0.0) is not above zero.
  seam::Fault everyWrite;
  everyWrite.op = seam::Op::kWrite;
  // Far more failures than the probe is expected to use up, so in effect no write to the work file
  // gets through.
  everyWrite.times = 1000000;
  everyWrite.pathContains = kWorkFileName;
  for (const char* profile : {"", "[DiskInfo]\nszGMFiles=fast\n"}) {
    WriteProfile(profile);
    // Done in this order for each profile: the reset drops what is left of the previous fault,
    // then the drive is armed again, and the new fault comes last so that the reset cannot remove
    // it.
    seam::Reset();
    drive_->Arm();
    seam::AddFault(everyWrite);
    RecordingPage page;
    page.m_strWorkFile = page_.m_strWorkFile;
    RunScenarioTest(&page, 2);
    EXPECT_EQ(page.list.lines(),
              std::vector<std::string>{*profile ? kRows[2].atOrAbove : kRows[2].below})
        << "profile: " << profile;
  }
}

TEST_F(ScenarioTest, WaitCursorSpansProbeAndVerdict) {
  SequencePage page;
  page.m_strWorkFile = page_.m_strWorkFile;
  // Notes each reading but returns the real time. The hook holds a reference to the local `page`,
  // so it is taken out again as soon as the run is over.
  seam::SetClock([&page] {
    page.Note('t');
    return std::chrono::steady_clock::now().time_since_epoch();
  });
  RunScenarioTest(&page, 1);
  seam::SetClock(nullptr);
  // Begin before the probe's first clock reading, end after the one appended line.
  const std::string seq = page.sequence();
  // Keeps `seq.size() - 2` from wrapping below, and with B, A and E accounted for it demands at
  // least one clock reading.
  ASSERT_GE(seq.size(), 4u) << seq;
  EXPECT_EQ(seq.front(), 'B') << seq;
  EXPECT_EQ(seq.substr(seq.size() - 2), "AE") << seq;
  // From the second character on, the first that is not a reading must be the 'A'. In "BtttAE"
  // that is index 4, which is 6 - 2.
  EXPECT_EQ(seq.find_first_not_of('t', 1), seq.size() - 2) << seq;
  ASSERT_EQ(page.lines().size(), 1u);
  EXPECT_TRUE(page.lines()[0] == kRows[1].below || page.lines()[0] == kRows[1].atOrAbove);
}

TEST_F(ScenarioTest, ProfileBesideTheProgramOnTheDriveIsNotConsulted) {
  const std::string bogus = "[DiskInfo]\nszGMiniFiles=1e9\nszGSmallFiles=1e9\nszGMFiles=1e9\n";
  const std::string mount = drive_->drive().mountPoint();
  std::ofstream(mount + "/apps/Korvane.ini") << bogus;
  std::ofstream(mount + "/Korvane.ini") << bogus;
  // 150 KB/s is above the default of 100 but far below the decoys' 1e9, so the better line can
  // only come from ignoring both files.
  const std::string line = Verdict(kRows[0], 150.0);
  testing::RunCommand("rm -f '" + mount + "/apps/Korvane.ini' '" + mount + "/Korvane.ini'");
  EXPECT_EQ(line, kRows[0].atOrAbove);
}

TEST(ScenarioCopyMode, CompressedWorkFileGivesTheSameVerdicts) {
  seam::Reset();
  std::string whyNot;
  if (!testing::WhyNoDrives().empty()) GTEST_SKIP() << testing::WhyNoDrives();
  std::unique_ptr<WorkDrive> drive = WorkDrive::Make("btrfs", &whyNot);
  if (!drive) GTEST_SKIP() << "no btrfs drive: " << whyNot;
  // The copy file's path is one for the whole machine: copy-mode tests take turns, also across
  // the processes of a parallel test run.
  const int turn = open("/var/tmp/korvane-copy-path.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(turn, 0);
  // Waits until any other holder lets go of the lock.
  ASSERT_EQ(flock(turn, LOCK_EX), 0);
  // Closes the descriptor on every way out, including a failed ASSERT, which returns early.
  // Closing it also gives up the lock.
  struct Release {
    int fd;
    ~Release() { close(fd); }
  } release{turn};

  // New files in the drive's root inherit the compression flag.
  ASSERT_EQ(testing::RunCommand("chattr +c '" + drive->drive().mountPoint() + "'"), 0);
  RecordingPage page;
  // Has to come after the chattr, because a file takes over the flag only when it is created.
  drive->CreateWorkFileFor(&page);
  // Without the attribute on the work file, the runs below would prove nothing about compressed
  // files.
  ASSERT_NE(GetFileAttributes(page.m_strWorkFile) & FILE_ATTRIBUTE_COMPRESSED, 0u);
  page.m_bCompressed = 1;

  for (const Row& row : {kRows[0], kRows[2]}) {
    for (const auto& [speed, expected] : {std::pair{row.defaultThreshold * 0.99, row.below},
                                          std::pair{row.defaultThreshold * 1.01, row.atOrAbove}}) {
      UseSteppingClock(StepFor(row, speed));
      page.list.DeleteString(0);
      RunScenarioTest(&page, row.bit);
      EXPECT_EQ(page.list.lines(), std::vector<std::string>{expected}) << "bit " << row.bit;
    }
  }
  // Real timing too: one of the row's two lines, and only one.
  seam::SetClock(nullptr);
  page.list.DeleteString(0);
  RunScenarioTest(&page, 3);
  ASSERT_EQ(page.list.lines().size(), 1u);
  EXPECT_TRUE(page.list.lines()[0] == kRows[3].below || page.list.lines()[0] == kRows[3].atOrAbove);
  seam::Reset();
}

// The table's bits are 0 to 3, so these values lie on both sides of it. The empty cursor log shows
// that such a bit is turned away before the wait cursor begins, not merely left without a verdict.
TEST(ScenarioBits, OutsideTheTableNothingHappens) {
  RecordingPage page;
  page.m_strWorkFile = "/nonexistent/.~DiverTestTemp$$$";
  for (int bit : {-1, 4, 5, 7}) RunScenarioTest(&page, bit);
  EXPECT_TRUE(page.list.lines().empty());
  EXPECT_EQ(page.cursorLog(), "");
  EXPECT_TRUE(page.messages().empty());
}

}  // namespace
}  // namespace korvane
