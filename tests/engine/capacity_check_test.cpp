// SPDX-License-Identifier: GPL-3.0-or-later
// The counterfeit-capacity check over simulated drives: a table of geometries like the ones sold,
// each checked for the verdict, the real size, and every MiB of what the drive really holds.
#include "engine/capacity/capacity_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "engine/drive/emulated_stick.h"
#include "engine/raw/raw_protocol.h"
#include "engine/raw/raw_seam.h"
#include "engine/raw/recovery_record.h"
#include "engine/run/stop_request.h"
#include "engine/scan/scan_seam.h"
#include "tests/engine/scratch_dir.h"
#include "tests/support/emulated.h"
#include "tests/support/recorder.h"
#include "tests/support/test_drive.h"

namespace korvane {
namespace {

using testing::SlowDrive;
using Kind = CapacityReport::Kind;
using testing::EmulatedIdentity;
constexpr uint64_t kMiB = 1ull << 20;

// Data of our own in the real store: a random MiB at its start and end, and the first 64 KiB of
// every 16th MiB, so a region put back with the wrong bytes shows in the hashes.
void Populate(const std::string& store, uint64_t realBytes) {
  const int fd = ::open(store.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::mt19937_64 rng(realBytes);
  std::vector<uint64_t> data(kMiB / 8);
  auto put = [&](uint64_t pos, uint64_t len) {
    for (auto& w : data) w = rng();
    ASSERT_EQ(::pwrite(fd, data.data(), len, static_cast<off_t>(pos)), static_cast<ssize_t>(len));
  };
  put(0, kMiB);
  put(realBytes - kMiB, kMiB);
  for (uint64_t m = 16; m * kMiB < realBytes; m += 16) put(m * kMiB, 64 << 10);
  ::fsync(fd);
  ::close(fd);
}

struct Row {
  const char* name;
  uint64_t claimedMiB, realMiB;
  SlowDrive::Fake fake;
  uint64_t cacheMiB;
  std::vector<uint64_t> badMiBs;
  uint32_t sector;
  Kind expect;
};
// Test lists name a row, not its bytes.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

std::unique_ptr<SlowDrive> MakeDrive(const Row& row, std::string* why) {
  SlowDrive::Options o;
  o.sizeBytes = row.claimedMiB * kMiB;
  o.realBytes = row.realMiB * kMiB;
  o.fake = row.fake;
  o.cacheBytes = row.cacheMiB * kMiB;
  o.badMiBs = row.badMiBs;
  o.sectorBytes = row.sector;
  o.writeMBps = o.readMBps = 0;  // unthrottled: this is about verdicts, not speed
  o.fsType = "";
  return SlowDrive::Make(o, why);
}

// Records live in a scratch directory; none may be left behind by a check that ended.
class RecordInScratch {
 public:
  RecordInScratch() { raw_seam::SetRecordRoot(dir_ / "state"); }
  ~RecordInScratch() { raw_seam::Reset(); }

 private:
  testing::ScratchDir dir_;
};

class CapacityTable : public ::testing::TestWithParam<Row> {
 protected:
  // What every row must show, whichever drive it ran on.
  static void ExpectVerdict(const Row& row, const CapacityReport& r,
                            const std::vector<std::string>& lines) {
    EXPECT_EQ(r.end, CapacityReport::End::kCompleted);
    EXPECT_EQ(r.kind, row.expect) << "real size found: " << r.realBytes / kMiB << "M";
    EXPECT_EQ(r.announcedBytes, row.claimedMiB * kMiB);
    const uint64_t real = row.expect == Kind::kDamaged ? row.claimedMiB : row.realMiB;
    EXPECT_LE(r.realBytes, real * kMiB);
    EXPECT_GE(r.realBytes + kMiB, real * kMiB);
    if (row.expect == Kind::kDamaged) {
      EXPECT_GT(r.badBlocks, 0u);
    }
    EXPECT_EQ(lines, CapacityVerdictLines(r));
    EXPECT_TRUE(record::RecordFiles().empty()) << "a batch was left pending";
    std::cerr << "  " << row.name << ": " << r.seconds << " s, written " << r.bytesWritten / kMiB
              << " MiB, real " << r.realBytes / kMiB << "M\n";
  }
  RecordInScratch records_;
};

// Through the kernel: a FUSE-served drive on a loop device (root only).
TEST_P(CapacityTable, VerdictRealSizeAndEveryByteBack) {
  const Row& row = GetParam();
  std::string why;
  auto drive = MakeDrive(row, &why);
  if (!drive) GTEST_SKIP() << "no simulated drive: " << why;
  Populate(drive->realStore(), row.realMiB * kMiB);
  const auto before = drive->HashPerMiB();

  testing::RecordingWindow list, progress;
  testing::WindowSink sink(list, progress);
  const CapacityReport r = CheckCapacity(drive->device(), sink);

  ExpectVerdict(row, r, list.lines());
  const auto after = drive->HashPerMiB();
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t m = 0; m < before.size(); ++m)
    ASSERT_EQ(before[m], after[m]) << "MiB " << m << " of the real store changed";
}

// The same table on an emulated stick: no root, no kernel, every byte of the stick full of data.
TEST_P(CapacityTable, OnAnEmulatedStick) {
  const Row& row = GetParam();
  EmulatedStick::Options o;
  o.announcedBytes = row.claimedMiB * kMiB;
  o.realBytes = row.realMiB * kMiB;
  o.fake = static_cast<EmulatedStick::Fake>(row.fake);
  o.cacheBytes = row.cacheMiB * kMiB;
  o.badMiBs = row.badMiBs;
  o.sectorBytes = row.sector;
  o.seed = row.claimedMiB * 7 + row.realMiB;
  EmulatedStick stick(o);
  const auto before = stick.FingerprintPerMiB();
  record::RecordError why;
  const DeviceIdentity id = EmulatedIdentity(stick);
  auto probes = record::RecoveryRecord::CreateFor(id, "emulated", kCapacityProbeBatchBytes, &why);
  auto filler = record::RecoveryRecord::CreateFor(id, "emulated", kCapacityFillerBatchBytes, &why);
  ASSERT_TRUE(probes && filler) << static_cast<int>(why.problem);

  testing::RecordingWindow list, progress;
  testing::WindowSink sink(list, progress);
  const CapacityReport r =
      CheckCapacityOn({&stick, "emulated", {}, probes.get(), filler.get()}, sink);
  for (const std::string& line : CapacityVerdictLines(r)) list.AddString(line);
  probes.reset();
  filler.reset();

  ExpectVerdict(row, r, list.lines());
  EXPECT_EQ(stick.FingerprintPerMiB(), before) << "the stick's data changed";
  // A picture of the drive marks the real capacity where there is one.
  const auto edges = sink.edges();
  const bool marked =
      std::find(edges.begin(), edges.end(), std::make_pair(EdgeKind::kRealCapacity, r.realBytes)) !=
      edges.end();
  EXPECT_EQ(marked, r.kind == Kind::kLimbo || r.kind == Kind::kWraparound);
}

using F = SlowDrive::Fake;
INSTANTIATE_TEST_SUITE_P(
    Drives, CapacityTable,
    ::testing::Values(
        Row{"honest_512M", 512, 512, F::kHonest, 0, {}, 512, Kind::kGood},
        Row{"honest_4k_sectors_cache16", 512, 512, F::kHonest, 16, {}, 4096, Kind::kGood},
        Row{"damaged_bad_mibs_at_top", 512, 512, F::kHonest, 0, {510, 300}, 512, Kind::kDamaged},
        Row{"wrap_half", 1024, 512, F::kWrap, 0, {}, 512, Kind::kWraparound},
        Row{"wrap_eighth_cache16", 2048, 256, F::kWrap, 16, {}, 512, Kind::kWraparound},
        Row{"wrap_64th_cache256", 2048, 32, F::kWrap, 256, {}, 4096, Kind::kWraparound},
        Row{"wrap_odd_size", 1024, 300, F::kWrap, 0, {}, 512, Kind::kWraparound},
        Row{"wrap_odd_size_4k_cache16", 1000, 333, F::kWrap, 16, {}, 4096, Kind::kWraparound},
        Row{"drop_zeros", 2048, 256, F::kDropZeros, 0, {}, 512, Kind::kLimbo},
        Row{"drop_zeros_cache16_odd", 1024, 437, F::kDropZeros, 16, {}, 4096, Kind::kLimbo},
        Row{"drop_garbage", 1024, 700, F::kDropGarbage, 0, {}, 512, Kind::kLimbo},
        Row{"drop_garbage_cache256", 1024, 96, F::kDropGarbage, 256, {}, 512, Kind::kLimbo},
        Row{"drop_zeros_bad_mib_below_edge", 512, 200, F::kDropZeros, 0, {120}, 512, Kind::kLimbo}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A progress window that asks for a stop when the check reaches a given stage.
class StopAt : public testing::RecordingWindow {
 public:
  explicit StopAt(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetWindowText(const std::string& text) override {
    RecordingWindow::SetWindowText(text);
    if (!prefix_.empty() && text.rfind(prefix_, 0) == 0) RequestStop();
  }

 private:
  std::string prefix_;
};

// Stopped while the cache filler runs (an honest drive) and during the edge search (a fake): the
// step in hand is put back, no verdict is given.
TEST(CapacityCheck, StopInTheMiddleLeavesEveryByteAndNoVerdict) {
  RecordInScratch records;
  const Row rows[] = {
      {"honest", 512, 512, F::kHonest, 0, {}, 512, Kind::kGood},
      {"limbo", 1024, 300, F::kDropGarbage, 0, {}, 512, Kind::kLimbo},
  };
  const char* stages[] = {"黑块检测：排除u盘缓存的干扰（7M）",
                          "黑块检测：寻找真实容量的边界（第2轮）"};
  for (int i = 0; i < 2; ++i) {
    std::string why;
    auto drive = MakeDrive(rows[i], &why);
    if (!drive) GTEST_SKIP() << "no simulated drive: " << why;
    Populate(drive->realStore(), rows[i].realMiB * kMiB);
    const auto before = drive->HashPerMiB();
    testing::RecordingWindow list;
    StopAt progress(stages[i]);
    testing::WindowSink sink(list, progress);
    const CapacityReport r = CheckCapacity(drive->device(), sink);
    ClearStopRequest();
    EXPECT_EQ(r.end, CapacityReport::End::kStopped) << rows[i].name;
    ASSERT_EQ(CapacityVerdictLines(r).size(), 1u);
    EXPECT_EQ(CapacityVerdictLines(r)[0].rfind("检测已中止", 0), 0u);
    EXPECT_EQ(before, drive->HashPerMiB()) << rows[i].name;
    EXPECT_TRUE(record::RecordFiles().empty()) << rows[i].name;
  }
}

// korvane-raw --gui as Korvane runs it, in a child of this test with the records in a scratch
// directory. Killed by SIGKILL when its progress reaches `killAt` (the guardian acts), or, with
// its guardian, right after probe batch `powerCutAtBatch` is on the drive (a power cut).
struct HelperRun {
  int status = -1;
  bool killed = false;
  pid_t guardian = -1;
  std::vector<std::string> lines;
};

pid_t ChildOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = -1;
  in >> child;
  return child;
}

bool Gone(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const auto close = stat.rfind(')');
  return stat.empty() ||
         (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z');
}

HelperRun RunHelper(std::vector<std::string> args, const std::string& killAt,
                    int powerCutAtBatch = -1, const std::string& rawView = "") {
  HelperRun run;
  int out[2], in[2];
  if (::pipe(out) != 0 || ::pipe(in) != 0) return run;
  const std::string root = raw_seam::RecordRoot();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(in[0], 0);
    ::close(out[0]);
    ::close(in[1]);
    // The raw tests' build of korvane-raw: seams from the environment, deaths at step points.
    ::setenv("KORVANE_TEST_RECORD_ROOT", root.c_str(), 1);
    ::setenv("KORVANE_TEST_RESCUE_DIR", (root + "/..").c_str(), 1);
    if (!rawView.empty()) ::setenv("KORVANE_TEST_RAW_VOLUME", rawView.c_str(), 1);
    if (powerCutAtBatch >= 0)
      ::setenv("KORVANE_TEST_DIE_AT", ("pattern:" + std::to_string(powerCutAtBatch)).c_str(), 1);
    args.insert(args.begin(), KORVANE_RAW_TESTHELPER);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(in[0]);
  std::string pending;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      run.lines.push_back(line);
      if (run.killed || killAt.empty() || line != "P " + killAt) continue;
      run.guardian = ChildOf(pid);
      ::kill(pid, SIGKILL);
      run.killed = true;
    }
  }
  ::close(out[0]);
  ::close(in[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (!run.killed) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The guardian is not our child: wait for it to finish its work and end.
  for (int i = 0; i < 600 && run.guardian > 0 && !Gone(run.guardian); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return run;
}

// The helper dies by SIGKILL while the top's probes and a filler piece are on a mounted, freezable
// drive (read-only, so that the file system writes nothing of its own; the check writes through an
// unmounted view, as the kernel refuses writes under a read-only mount): the guardian writes
// everything back and leaves the file system thawed; no record is left.
TEST(CapacityCheck, HelperKilledGuardianRestores) {
  RecordInScratch records;
  SlowDrive::Options o;
  o.sizeBytes = 512 * kMiB;
  o.writeMBps = o.readMBps = 0;
  o.fsType = "ext4";
  std::string why;
  auto drive = SlowDrive::Make(o, &why);
  if (!drive) GTEST_SKIP() << "no simulated drive: " << why;
  ASSERT_EQ(testing::RunCommand("mount -o remount,ro " + drive->mountPoint()), 0);
  const std::string view = drive->AttachRawView();
  ASSERT_FALSE(view.empty());
  const auto before = drive->HashPerMiB();

  const HelperRun run = RunHelper({"--gui", "capacity", drive->mountPoint()},
                                  "黑块检测：排除u盘缓存的干扰（15M）", -1, view);
  ASSERT_TRUE(run.killed) << "the check ended before the kill: " << run.status << " "
                          << ::testing::PrintToString(run.lines);
  ASSERT_GT(run.guardian, 0);
  ASSERT_TRUE(Gone(run.guardian)) << "the guardian did not end";
  EXPECT_EQ(before, drive->HashPerMiB());
  EXPECT_TRUE(record::RecordFiles().empty());
  // Not left frozen: a freeze of our own goes through.
  const int fd = ::open(drive->mountPoint().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::ioctl(fd, FIFREEZE, 0), 0) << "the file system was left frozen";
  ::ioctl(fd, FITHAW, 0);
  ::close(fd);
}

// Helper and guardian killed in an edge round of a counterfeit drive with a cache, its probes on
// both sides of the real size: a power cut. `korvane-raw repair` puts every byte back but one
// block written over since. `korvane-raw repair` puts every byte back.
TEST(CapacityCheck, PowerCutThenRepair) {
  RecordInScratch records;
  const Row row{"limbo_cache16", 1024, 437, F::kDropZeros, 16, {}, 512, Kind::kLimbo};
  std::string why;
  auto drive = MakeDrive(row, &why);
  if (!drive) GTEST_SKIP() << "no simulated drive: " << why;
  Populate(drive->realStore(), row.realMiB * kMiB);
  const auto before = drive->HashPerMiB();

  // Batches: 0 the top, 1 the top again with the edge's first samples, spread over the drive.
  const HelperRun run = RunHelper({"--gui", "capacity", drive->device()}, "", 1);
  ASSERT_TRUE(run.killed) << "the check ended before the kill: " << run.status;
  ASSERT_FALSE(record::RecordFiles().empty()) << "nothing pending after a power cut";

  // Meanwhile something else writes over one of the probes below the real size: the repair
  // must leave that block as it finds it, and put back everything else.
  uint64_t foreignAt = 0;
  for (const std::string& path : record::RecordFiles()) {
    const auto rec = record::LoadRecord(path, nullptr);
    ASSERT_TRUE(rec);
    for (const record::Region& r : rec->regions)
      if (rec->pending && r.pattern.kind == record::kPatternProbe && r.offset > kMiB &&
          r.offset + r.length <= row.realMiB * kMiB)
        foreignAt = r.offset;
  }
  ASSERT_NE(foreignAt, 0u) << "no probe below the real size was pending";
  const std::vector<uint8_t> foreign(4096, 0x5a);
  {
    const int fd = ::open(drive->realStore().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, foreign.data(), foreign.size(), static_cast<off_t>(foreignAt)), 4096);
    ::close(fd);
  }

  const HelperRun repair = RunHelper({"--gui", "repair"}, "");
  EXPECT_EQ(repair.status, raw::kExitOk) << ::testing::PrintToString(repair.lines);
  const auto after = drive->HashPerMiB();
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t m = 0; m < before.size(); ++m)
    if (m != foreignAt / kMiB) {
      EXPECT_EQ(before[m], after[m]) << "MiB " << m;
    }
  std::vector<uint8_t> now(4096);
  const int fd = ::open(drive->realStore().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pread(fd, now.data(), now.size(), static_cast<off_t>(foreignAt)), 4096);
  ::close(fd);
  EXPECT_EQ(now, foreign) << "the repair undid what was written after the power cut";
  EXPECT_TRUE(record::RecordFiles().empty());
}

// Whether UTF-8 text holds a CJK character or CJK punctuation (U+3000–303F, U+4E00–9FFF,
// U+FF00–FFEF).
bool HasCjk(const std::string& text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    if ((b(0) & 0xF0) != 0xE0) continue;
    const unsigned cp = (b(0) & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
    if ((cp >= 0x3000 && cp <= 0x303F) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
        (cp >= 0xFF00 && cp <= 0xFFEF))
      return true;
  }
  return false;
}

// The locale variables for one run of the helper, put back afterwards.
class LocaleForRun {
 public:
  explicit LocaleForRun(const char* lang) {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.emplace_back(v != nullptr ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("LANG", lang, 1);
  }
  ~LocaleForRun() {
    for (std::size_t i = 0; i < std::size(kNames); ++i)
      if (saved_[i])
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      else
        ::unsetenv(kNames[i]);
  }

 private:
  static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

// korvane-raw in English, by --lang (the window's way) or by the caller's locale: every line of a
// capacity check on a fake stick, its verdict included, is free of Chinese. --lang zh wins over an
// English locale, and a C locale stays Chinese.
TEST(CapacityCheck, HelperSpeaksTheLanguageAskedFor) {
  RecordInScratch records;
  const Row row{"wrap_half", 1024, 512, F::kWrap, 0, {}, 512, Kind::kWraparound};
  std::string why;
  auto drive = MakeDrive(row, &why);
  if (!drive) GTEST_SKIP() << "no simulated drive: " << why;
  struct Case {
    const char* locale;
    std::vector<std::string> lang;
    bool english;
  };
  for (const Case& c : std::vector<Case>{{"C.UTF-8", {"--lang", "en"}, true},
                                         {"en_US.UTF-8", {}, true},
                                         {"en_US.UTF-8", {"--lang", "zh"}, false},
                                         {"C.UTF-8", {}, false}}) {
    SCOPED_TRACE(std::string(c.locale) + " " + ::testing::PrintToString(c.lang));
    const LocaleForRun locale(c.locale);
    std::vector<std::string> args = c.lang;
    for (const char* a : {"--gui", "capacity"}) args.push_back(a);
    args.push_back(drive->device());
    const HelperRun run = RunHelper(args, "");
    EXPECT_EQ(run.status, raw::kExitDriveFaults) << ::testing::PrintToString(run.lines);
    ASSERT_FALSE(run.lines.empty());
    std::string all;
    for (const std::string& line : run.lines) all += line + "\n";
    if (c.english) {
      EXPECT_FALSE(HasCjk(all)) << all;
      EXPECT_NE(all.find("L Warning: this stick fakes its capacity! Real capacity about "),
                std::string::npos)
          << all;
    } else {
      EXPECT_NE(all.find("L 警告：这是虚标容量的u盘！实际容量约"), std::string::npos) << all;
    }
  }
  EXPECT_TRUE(record::RecordFiles().empty());
}

}  // namespace
}  // namespace korvane
