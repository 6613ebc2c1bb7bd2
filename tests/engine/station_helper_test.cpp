// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-raw over several sticks at once, for real: real loop drives (one a counterfeit, one that
// fails like a pulled stick, one read-only, one another tester holds), the real helper with a
// worker per stick, real SIGKILLs. Every case ends with every byte of every stick in place.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/raw/raw_protocol.h"
#include "engine/raw/raw_seam.h"
#include "engine/raw/recovery_record.h"
#include "engine/raw/repair.h"
#include "engine/station/device_lock.h"
#include "tests/engine/helper_process.h"
#include "tests/engine/scan_fixture.h"
#include "tests/support/test_drive.h"

namespace korvane {
namespace {

using testing::RunCommand;
using testing::SlowDrive;
using testing::TestDrive;

// Processes of ours left to us (we are their subreaper once their parent is gone): guardians,
// and workers whose helper was killed (`worker` says which).
std::vector<pid_t> OurOrphans(std::vector<bool>* worker = nullptr) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    std::string stat;
    if (const int fd = ::open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      char buf[512];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) stat.assign(buf, static_cast<std::size_t>(n));
      ::close(fd);
    }
    const auto close = stat.rfind(')');
    if (close == std::string::npos || (stat.find("(korvane-guard)") == std::string::npos &&
                                       stat.find("(korvane_raw_tes)") == std::string::npos))
      continue;
    int ppid = 0;
    char state = 0;
    std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid);
    if (ppid != ::getpid()) continue;
    found.push_back(pid);
    if (worker != nullptr) worker->push_back(stat.find("(korvane-guard)") == std::string::npos);
  }
  return found;
}

// Reaps them all; the exit statuses of the workers among them.
std::vector<int> WaitForOrphans() {
  std::vector<int> workers;
  std::vector<bool> isWorker;
  for (std::vector<pid_t> left; !(left = OurOrphans(&isWorker)).empty(); isWorker.clear())
    for (std::size_t i = 0; i < left.size(); ++i) {
      int status = 0;
      if (::waitpid(left[i], &status, 0) == left[i] && isWorker[i])
        workers.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
  return workers;
}

// The lines of `out` that start with `prefix`.
std::vector<std::string> LinesStarting(const std::string& out, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

bool AnyHas(const std::vector<std::string>& lines, const std::string& what) {
  for (const std::string& l : lines)
    if (l.find(what) != std::string::npos) return true;
  return false;
}

// "[loop7]": how a terminal's line names a loop stick (it has no serial, ids or port).
std::string Label(const std::string& device) {
  return "[" + device.substr(device.rfind('/') + 1) + "]";
}

class StationHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = testing::WhyNoDrives(); !why.empty()) GTEST_SKIP() << why;
    char tmpl[] = "/var/tmp/korvane-stationtest-XXXXXX";
    scratch_ = ::mkdtemp(tmpl);
    root_ = scratch_ + "/state";
    raw_seam::Reset();
    raw_seam::SetRecordRoot(root_);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  void TearDown() override {
    WaitForOrphans();
    raw_seam::Reset();
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
  }

  using Run = testing::HelperRun;
  Run Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            bool gui = false) {
    return testing::StartHelper(scratch_, root_, ++runs_, args, env, gui);
  }
  static int Wait(Run& r) { return testing::WaitHelper(r); }

  int RunToEnd(const std::vector<std::string>& args, std::string* out,
               const std::vector<std::string>& env = {}) {
    Run r = Start(args, env);
    const int status = Wait(r);
    WaitForOrphans();
    *out = ReadAll(r.outFile);
    return status;
  }
  // What the helper prints in --gui mode until it ends (input open until then); the pipes closed.
  static std::string Drain(Run& r) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(r.out, buf, sizeof buf)) > 0;) out.append(buf, n);
    ::close(r.in);
    ::close(r.out);
    return out;
  }

  std::unique_ptr<TestDrive> RawDrive(uint64_t mib) {
    std::string why;
    TestDrive::Options o;
    o.fsType = "";
    o.mount = false;
    o.sizeBytes = mib * kMiB;
    auto d = TestDrive::Make(o, &why);
    EXPECT_TRUE(d) << why;
    if (d) Randomise(d->device(), mib);
    return d;
  }
  static void Randomise(const std::string& device, uint64_t mib) {
    EXPECT_EQ(RunCommand("dd if=/dev/urandom of='" + device +
                         "' bs=1M count=" + std::to_string(mib) + " oflag=direct status=none"),
              0);
  }
  // An uncapped simulated stick: a counterfeit when `fake` is not honest.
  std::unique_ptr<SlowDrive> Simulated(uint64_t mib, SlowDrive::Fake fake, uint64_t realMiB) {
    std::string why;
    SlowDrive::Options o;
    o.fsType = "";
    o.sizeBytes = mib * kMiB;
    o.writeMBps = o.readMBps = 0;
    o.fake = fake;
    o.realBytes = realMiB * kMiB;
    auto d = SlowDrive::Make(o, &why);
    EXPECT_TRUE(d) << why;
    if (d) Randomise(d->device(), realMiB);
    return d;
  }

  // A python one-liner over the batch's JSON: prints what `expr` gives for each stick.
  std::string FromBatchJson(const std::string& dir, const std::string& expr) {
    std::string out;
    EXPECT_EQ(RunCommand("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                         "print(\" \".join(str(" +
                             expr + ") for s in d[\"sticks\"]))' '" + dir + "/batch.json'",
                         &out),
              0)
        << out;
    return out;
  }

  std::string scratch_, root_;
  int runs_ = 0;
};

// Three sticks, the middle one a counterfeit: each line names its stick, each verdict is its
// own, the status is the worst, each stick has its report and the batch has its three files.
TEST_F(StationHelperTest, ThreeSticksOneCounterfeitEachWithItsOwnVerdict) {
  auto first = RawDrive(16);
  auto fake = Simulated(64, SlowDrive::Fake::kDropZeros, 16);
  auto third = RawDrive(16);
  ASSERT_TRUE(first && fake && third);
  const std::vector<std::string> devices = {first->device(), fake->device(), third->device()};
  const auto firstBefore = first->HashPerMiB();
  const auto fakeBefore = fake->HashPerMiB();
  const auto thirdBefore = third->HashPerMiB();
  const std::string dir = scratch_ + "/reports";
  std::filesystem::create_directory(dir);

  std::string out;
  EXPECT_EQ(
      RunToEnd({"capacity", devices[0], devices[1], devices[2], "--report", dir, "--no-history"},
               &out),
      raw::kExitDriveFaults)
      << out;
  const std::string honest = "未发现虚标容量的迹象";
  const std::string counterfeit = "警告：这是虚标容量的u盘";
  for (std::size_t i = 0; i < devices.size(); ++i) {
    SCOPED_TRACE(devices[i]);
    const auto lines = LinesStarting(out, Label(devices[i]) + " ");
    EXPECT_EQ(AnyHas(lines, honest), i != 1) << out;
    EXPECT_EQ(AnyHas(lines, counterfeit), i == 1) << out;
    EXPECT_TRUE(AnyHas(lines, i == 1 ? "退出状态 1" : "退出状态 0")) << out;
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + std::to_string(i + 1) + "-" +
                                        devices[i].substr(5) + ".html"));
  }
  // Only the batch's own line is unnamed.
  EXPECT_EQ(LinesStarting(out, "[").size() + 1, LinesStarting(out, "").size()) << out;
  EXPECT_NE(out.find("batch.html"), std::string::npos) << out;
  EXPECT_EQ(FromBatchJson(dir, "s[\"verdict\"]"), "ok counterfeit ok\n");
  EXPECT_EQ(FromBatchJson(dir, "s[\"exitStatus\"]"), "0 1 0\n");
  EXPECT_EQ(FromBatchJson(dir,
                          "s[\"realBytes\"] // 1048576 if s[\"verdict\"] == \"counterfeit\" "
                          "else s[\"claimedBytes\"] // 1048576"),
            "16 16 16\n");
  const std::string html = ReadAll(dir + "/batch.html");
  EXPECT_EQ(std::count(html.begin(), html.end(), '\n') > 20, true);
  for (const std::string& d : devices) EXPECT_NE(html.find(Label(d)), std::string::npos);
  EXPECT_NE(html.find("<svg"), std::string::npos);
  const std::string csv = ReadAll(dir + "/batch.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4) << csv;

  // For the window: every message tagged with its stick's place, each end told, the worst status.
  Run r = Start({"capacity", devices[0], devices[1], devices[2]}, {}, /*gui=*/true);
  out = Drain(r);
  EXPECT_EQ(Wait(r), raw::kExitDriveFaults) << out;
  WaitForOrphans();
  EXPECT_TRUE(LinesStarting(out, "L ").empty()) << out;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const std::string tag = "@" + std::to_string(i) + " ";
    const auto lines = LinesStarting(out, tag);
    EXPECT_TRUE(AnyHas(lines, tag + "L " + (i == 1 ? counterfeit : honest))) << out;
    EXPECT_TRUE(AnyHas(lines, tag + "D capacity")) << out;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), tag + "X " + (i == 1 ? "1" : "0")) << out;
  }
  EXPECT_EQ(first->HashPerMiB(), firstBefore);
  EXPECT_EQ(fake->HashPerMiB(), fakeBefore);
  EXPECT_EQ(third->HashPerMiB(), thirdBefore);
  EXPECT_TRUE(record::RecordFiles().empty());
}

// A stick that fails like one pulled mid-step ends its own row, saying how far it got and that
// its data waits for it; the others finish, every byte theirs; its data comes back with it.
TEST_F(StationHelperTest, AStickPulledMidBatchEndsItsOwnRowOnly) {
  auto first = RawDrive(16);
  auto pulled = Simulated(16, SlowDrive::Fake::kHonest, 16);
  auto third = RawDrive(16);
  ASSERT_TRUE(first && pulled && third);
  const auto firstBefore = first->HashPerMiB();
  const auto pulledBefore = pulled->HashPerMiB();
  const auto thirdBefore = third->HashPerMiB();
  using K = SlowDrive::FaultKind;
  // Reads let through: the quick capacity pass's two of this MiB (its alias grid, one read every
  // 512 KiB of a 16 MiB stick), then the step's save and the pattern's read-back.
  pulled->SetFaults({{K::kWriteEIO, 5, 5, 1, -1}, {K::kReadEIO, 5, 5, 4, -1}});
  const std::string dir = scratch_ + "/reports";
  std::filesystem::create_directory(dir);
  std::string out;
  EXPECT_EQ(RunToEnd({"scan", first->device(), pulled->device(), third->device(), "--report", dir,
                      "--no-history"},
                     &out),
            raw::kExitNotRestored)
      << out;
  const auto pulledLines = LinesStarting(out, Label(pulled->device()) + " ");
  EXPECT_TRUE(AnyHas(pulledLines, "korvane-raw repair")) << out;
  EXPECT_TRUE(AnyHas(pulledLines, "退出状态 5")) << out;
  for (const auto* other : {first.get(), third.get()}) {
    const auto lines = LinesStarting(out, Label(other->device()) + " ");
    EXPECT_TRUE(AnyHas(lines, "完好的磁盘容量16M")) << out;
    EXPECT_TRUE(AnyHas(lines, "退出状态 0")) << out;
  }
  EXPECT_EQ(FromBatchJson(dir, "s[\"exitStatus\"]"), "0 5 0\n");
  EXPECT_EQ(FromBatchJson(dir, "s[\"verdict\"]"), "ok not-restored ok\n");
  // How far each got: the pulled one part of the way.
  EXPECT_EQ(FromBatchJson(dir, "0 < s[\"done\"] < 1"), "False True False\n");
  EXPECT_EQ(first->HashPerMiB(), firstBefore);
  EXPECT_EQ(third->HashPerMiB(), thirdBefore);
  ASSERT_EQ(record::RecordFiles().size(), 1u);

  pulled->ClearFaults();
  EXPECT_EQ(RunToEnd({"repair"}, &out), raw::kExitOk) << out;
  EXPECT_NE(out.find("已恢复"), std::string::npos) << out;
  EXPECT_TRUE(record::RecordFiles().empty());
  EXPECT_EQ(pulled->HashPerMiB(), pulledBefore);
}

// The fill over several sticks in one run: each stick's fill stands on its own capacity check,
// so the counterfeit is refused unfilled while the honest one is filled and read back.
TEST_F(StationHelperTest, AFillOfSeveralSticksFillsOnlyThoseThatPassTheirCheck) {
  auto make = [](SlowDrive::Fake fake, uint64_t realMiB) {
    std::string why;
    SlowDrive::Options o;
    o.fsType = "exfat";
    o.sizeBytes = 64 * kMiB;
    o.writeMBps = o.readMBps = 0;
    o.fake = fake;
    o.realBytes = realMiB * kMiB;
    auto d = SlowDrive::Make(o, &why);
    EXPECT_TRUE(d) << why;
    return d;
  };
  auto honest = make(SlowDrive::Fake::kHonest, 64);
  auto fake = make(SlowDrive::Fake::kWrap, 32);
  ASSERT_TRUE(honest && fake);
  const std::string photo(300000, 'k');
  for (const auto* d : {honest.get(), fake.get()})
    std::ofstream(d->mountPoint() + "/photo.jpg", std::ios::binary) << photo;
  ::sync();
  const auto fakeBefore = fake->HashPerMiB();
  std::string out;
  EXPECT_EQ(RunToEnd({"capacity+verify", "--limit", "16", honest->mountPoint(), fake->mountPoint(),
                      "--no-history"},
                     &out),
            raw::kExitDriveFaults)
      << out;
  EXPECT_TRUE(AnyHas(LinesStarting(out, Label(honest->device()) + " "), "全盘写满校验通过")) << out;
  const auto fakeLines = LinesStarting(out, Label(fake->device()) + " ");
  EXPECT_TRUE(AnyHas(fakeLines, "退出状态 1")) << out;
  EXPECT_FALSE(AnyHas(fakeLines, "全盘写满校验通过")) << out;
  EXPECT_EQ(fake->HashPerMiB(), fakeBefore) << "the counterfeit was written to";
  for (const auto* d : {honest.get(), fake.get()}) {
    std::ifstream in(d->mountPoint() + "/photo.jpg", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), photo) << d->device();
    EXPECT_FALSE(std::filesystem::exists(d->mountPoint() + "/.korvane-fill")) << d->device();
  }
}

// A read-only stick and one that another tester holds are refused, each with its reason; the
// third runs. Nothing is written to the refused ones.
TEST_F(StationHelperTest, RefusedSticksSayWhyAndTheOthersRun) {
  auto readOnly = RawDrive(16);
  auto held = RawDrive(16);
  auto free = RawDrive(16);
  ASSERT_TRUE(readOnly && held && free);
  const auto roBefore = readOnly->HashPerMiB();
  const auto heldBefore = held->HashPerMiB();
  const auto freeBefore = free->HashPerMiB();
  ASSERT_EQ(RunCommand("blockdev --setro '" + readOnly->device() + "'"), 0);
  const auto lock = station::DeviceLock::Take(held->device());
  ASSERT_TRUE(lock->held());
  std::string out;
  EXPECT_EQ(
      RunToEnd({"scan", readOnly->device(), held->device(), free->device(), "--no-history"}, &out),
      raw::kExitCannotRun)
      << out;
  RunCommand("blockdev --setrw '" + readOnly->device() + "'");
  const auto roLines = LinesStarting(out, Label(readOnly->device()) + " ");
  EXPECT_TRUE(AnyHas(roLines, "设备是只读的")) << out;
  EXPECT_TRUE(AnyHas(roLines, "退出状态 3")) << out;
  const auto heldLines = LinesStarting(out, Label(held->device()) + " ");
  EXPECT_TRUE(AnyHas(heldLines, "正由另一个 Korvane 检测")) << out;
  EXPECT_TRUE(AnyHas(heldLines, "退出状态 3")) << out;
  const auto freeLines = LinesStarting(out, Label(free->device()) + " ");
  EXPECT_TRUE(AnyHas(freeLines, "完好的磁盘容量16M")) << out;
  EXPECT_TRUE(AnyHas(freeLines, "退出状态 0")) << out;
  EXPECT_EQ(readOnly->HashPerMiB(), roBefore);
  EXPECT_EQ(held->HashPerMiB(), heldBefore);
  EXPECT_EQ(free->HashPerMiB(), freeBefore);
  EXPECT_TRUE(record::RecordFiles().empty());
}

// Every worker dies mid-step with its guardian (a power cut): the next start puts each stick
// back, naming each, before it tests them again.
TEST_F(StationHelperTest, AfterABatchDiesTheNextStartRepairsEachStick) {
  std::vector<std::unique_ptr<TestDrive>> drives;
  std::vector<std::string> args = {"scan"};
  std::vector<std::vector<std::string>> before;
  for (int i = 0; i < 3; ++i) {
    drives.push_back(RawDrive(16));
    ASSERT_TRUE(drives.back());
    args.push_back(drives.back()->device());
    before.push_back(drives.back()->HashPerMiB());
  }
  args.push_back("--no-history");
  std::string out;
  EXPECT_EQ(RunToEnd(args, &out, {"KORVANE_TEST_DIE_AT=pattern:3"}), raw::kExitNotRestored) << out;
  for (const auto& d : drives)
    EXPECT_TRUE(AnyHas(LinesStarting(out, Label(d->device()) + " "), "意外结束")) << out;
  EXPECT_EQ(record::RecordFiles().size(), 3u);
  EXPECT_EQ(PendingRepairs().size(), 3u);
  EXPECT_EQ(RunToEnd(args, &out), raw::kExitOk) << out;
  for (const auto& d : drives) {
    bool named = false;
    for (const auto& line : LinesStarting(out, ""))
      named = named || (line.find(d->device()) != std::string::npos && line[0] != '[' &&
                        line.find("已恢复") != std::string::npos);
    EXPECT_TRUE(named) << d->device() << "\n" << out;
  }
  EXPECT_TRUE(record::RecordFiles().empty());
  for (std::size_t i = 0; i < drives.size(); ++i) EXPECT_EQ(drives[i]->HashPerMiB(), before[i]);
}

// On slow sticks: the window stops one stick and the other goes on to its end; then the helper
// itself is killed mid-batch and its workers stop on their own, each step restored.
TEST_F(StationHelperTest, OneStickStoppedAloneAndAKilledHelpersWorkersStop) {
  std::vector<std::unique_ptr<SlowDrive>> slow;
  for (int i = 0; i < 2; ++i) {
    std::string why;
    SlowDrive::Options o;
    o.fsType = "";
    o.sizeBytes = 24 * kMiB;
    o.writeMBps = 20;
    o.readMBps = 30;
    slow.push_back(SlowDrive::Make(o, &why));
    ASSERT_TRUE(slow.back()) << why;
    Randomise(slow.back()->device(), 24);
  }
  const auto before0 = slow[0]->HashPerMiB();
  const auto before1 = slow[1]->HashPerMiB();
  const std::vector<std::string> args = {"scan", slow[0]->device(), slow[1]->device(),
                                         "--no-history"};
  Run r = Start(args, {}, /*gui=*/true);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const std::string stop = raw::EncodeStop({false, 1}) + "\n";
  ASSERT_EQ(::write(r.in, stop.data(), stop.size()), static_cast<ssize_t>(stop.size()));
  std::string out = Drain(r);
  EXPECT_EQ(Wait(r), raw::kExitStopped) << out;
  WaitForOrphans();
  const auto one = LinesStarting(out, "@1 ");
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(one.back(), "@1 X 4") << out;
  const auto zero = LinesStarting(out, "@0 ");
  ASSERT_FALSE(zero.empty());
  EXPECT_EQ(zero.back(), "@0 X 0") << out;
  EXPECT_TRUE(AnyHas(zero, "@0 L 完好的磁盘容量24M")) << out;

  r = Start(args);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ::kill(r.pid, SIGKILL);
  EXPECT_EQ(Wait(r), 128 + SIGKILL);
  // The workers, then their guardians: each worker stopped at its step's end, not at the drive's.
  EXPECT_EQ(WaitForOrphans(), (std::vector<int>{raw::kExitStopped, raw::kExitStopped}));
  EXPECT_TRUE(record::RecordFiles().empty());
  EXPECT_EQ(slow[0]->HashPerMiB(), before0);
  EXPECT_EQ(slow[1]->HashPerMiB(), before1);
}

}  // namespace
}  // namespace korvane
