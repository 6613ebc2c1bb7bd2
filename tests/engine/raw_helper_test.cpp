// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-raw for real: its record, its guardian and its repair against deaths at every point of a
// step, on real loop drives, with real SIGKILLs. Every case ends with every MiB of the drive equal
// to what it held before (KORVANE_STRESS=1: 20 rounds of each random kill instead of a few).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "engine/access/access_words.h"
#include "engine/access/stick_mounts.h"
#include "engine/raw/mount_record.h"
#include "engine/raw/raw_protocol.h"
#include "engine/raw/raw_seam.h"
#include "engine/raw/recovery_record.h"
#include "engine/raw/repair.h"
#include "engine/raw/sha256.h"
#include "engine/scan/scan_seam.h"
#include "engine/scan/scan_words.h"
#include "tests/engine/helper_process.h"
#include "tests/engine/scan_fixture.h"
#include "tests/support/test_drive.h"

namespace korvane {
namespace {

using testing::SlowDrive;

int StressRounds(int normal) {
  const char* on = std::getenv("KORVANE_STRESS");
  if (on == nullptr || std::string(on) != "1") return normal;
  const char* rounds = std::getenv("KORVANE_STRESS_ROUNDS");
  return rounds != nullptr ? std::max(1, std::atoi(rounds)) : 20;
}

std::string FileBytes(const std::string& path) {
  return ReadAll(path);
}

void PutBytes(const std::string& path, uint64_t at, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)),
            static_cast<ssize_t>(bytes.size()));
  ::fsync(fd);
  ::close(fd);
}

// One MiB of a block device, read or written past every cache.
std::string DeviceMiB(const std::string& device, uint64_t index) {
  void* buf = nullptr;
  EXPECT_EQ(::posix_memalign(&buf, 4096, kMiB), 0);
  const int fd = ::open(device.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
  std::string out;
  if (fd >= 0 && ::pread(fd, buf, kMiB, static_cast<off_t>(index * kMiB)) == kMiB)
    out.assign(static_cast<char*>(buf), kMiB);
  if (fd >= 0) ::close(fd);
  std::free(buf);
  return out;
}

void PutDeviceBytes(const std::string& device, uint64_t at, const std::string& bytes) {
  void* buf = nullptr;
  ASSERT_EQ(::posix_memalign(&buf, 4096, bytes.size()), 0);
  std::memcpy(buf, bytes.data(), bytes.size());
  const int fd = ::open(device.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, buf, bytes.size(), static_cast<off_t>(at)),
            static_cast<ssize_t>(bytes.size()));
  ::fdatasync(fd);
  ::close(fd);
  std::free(buf);
}

std::string RandomBytes(std::size_t n) {
  std::string s(n, '\0');
  std::mt19937_64 random(std::random_device{}());
  for (auto& c : s) c = static_cast<char>(random());
  return s;
}

// The record's header layout, as a forger would patch it (see recovery_record.h).
uint32_t U32At(const std::string& b, std::size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(b[at + i])} << (8 * i);
  return v;
}
uint64_t U64At(const std::string& b, std::size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t{static_cast<uint8_t>(b[at + i])} << (8 * i);
  return v;
}
void SetU32(std::string& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
void SetU64(std::string& b, std::size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
// Puts a valid checksum on a patched header (slot 0 of `file`).
void Reseal(std::string& file) {
  std::size_t at = 100;
  for (int text = 0; text < 4; ++text) at += 1 + static_cast<uint8_t>(file[at]);
  const Digest d = Sha256Of(file.data(), at);
  std::memcpy(&file[at], d.data(), d.size());
}

// Guardians left to us (we are their subreaper once the helper is gone).
std::vector<pid_t> OurGuardians() {
  std::vector<pid_t> found;
  DIR* d = ::opendir("/proc");
  while (const dirent* e = d != nullptr ? ::readdir(d) : nullptr) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    // A process may end between the open and the read (ESRCH): read it plainly, an error is no
    // guardian. (An ifstream throws from its iterator there.)
    std::string stat;
    if (const int fd =
            ::open((std::string("/proc/") + e->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        fd >= 0) {
      char buf[512];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) stat.assign(buf, static_cast<std::size_t>(n));
      ::close(fd);
    }
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(korvane-guard)") == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid);
    if (ppid == ::getpid()) found.push_back(pid);
  }
  if (d != nullptr) ::closedir(d);
  return found;
}

void WaitForGuardians() {
  for (pid_t pid : OurGuardians()) ::waitpid(pid, nullptr, 0);
}

class RawHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = testing::WhyNoDrives(); !why.empty()) GTEST_SKIP() << why;
    char tmpl[] = "/var/tmp/korvane-rawtest-XXXXXX";
    scratch_ = ::mkdtemp(tmpl);
    root_ = scratch_ + "/state";
    scan_seam::Reset();
    raw_seam::Reset();
    raw_seam::SetRecordRoot(root_);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  void TearDown() override {
    WaitForGuardians();
    scan_seam::Reset();
    raw_seam::Reset();
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
  }

  using Run = testing::HelperRun;
  Run Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
            bool gui = false) {
    return testing::StartHelper(scratch_, root_, ++runs_, args, env, gui);
  }
  static int Wait(Run& r) { return testing::WaitHelper(r); }

  int RunToEnd(const std::vector<std::string>& args, std::string* out,
               const std::vector<std::string>& env = {}) {
    Run r = Start(args, env);
    const int status = Wait(r);
    WaitForGuardians();
    *out = ReadAll(r.outFile);
    return status;
  }

  std::unique_ptr<TestDrive> RawDrive(uint64_t mib) {
    std::string why;
    TestDrive::Options o;
    o.fsType = "";
    o.mount = false;
    o.sizeBytes = mib * kMiB;
    auto d = TestDrive::Make(o, &why);
    EXPECT_TRUE(d) << why;
    if (d) {
      EXPECT_EQ(RunCommand("dd if=/dev/urandom of='" + d->device() +
                           "' bs=1M count=" + std::to_string(mib) + " oflag=direct status=none"),
                0);
    }
    return d;
  }

  // Everything the helper prints until it closes its output; then its pipes are closed.
  static std::string Drain(Run& r) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(r.out, buf, sizeof buf)) > 0;) out.append(buf, n);
    ::close(r.in);
    ::close(r.out);
    return out;
  }

  std::string scratch_, root_;
  int runs_ = 0;
};

TEST_F(RawHelperTest, ScanSpeaksTheProtocolAndLeavesNoRecord) {
  auto drive = RawDrive(12);
  ASSERT_TRUE(drive);
  const auto before = drive->HashPerMiB();
  Run r = Start({"scan", drive->device()}, {}, /*gui=*/true);
  std::string out = Drain(r);
  EXPECT_EQ(Wait(r), raw::kExitOk) << out;
  EXPECT_NE(out.find("P 测试u盘的1M\n"), std::string::npos) << out;
  EXPECT_NE(out.find("L 完好的磁盘容量12M\n"), std::string::npos) << out;
  EXPECT_EQ(drive->HashPerMiB(), before);
  EXPECT_TRUE(record::RecordFiles().empty());
  EXPECT_TRUE(PendingRepairs().empty());

  // The record may not live on the drive it guards: refused before a byte is written anywhere.
  std::string why;
  TestDrive::Options o;
  o.fsType = "btrfs";  // its freeze writes nothing: every byte must stay
  o.sizeBytes = 128 * kMiB;
  auto mounted = TestDrive::Make(o, &why);
  ASSERT_TRUE(mounted) << why;
  // The fresh mount's first commit made now: a sync anywhere on the machine would otherwise
  // write its superblock in the middle of the case.
  ASSERT_EQ(RunCommand("sync -f '" + mounted->mountPoint() + "'"), 0);
  const auto mountedBefore = mounted->HashPerMiB();
  EXPECT_EQ(RunToEnd({"scan", mounted->device()}, &out,
                     {"KORVANE_TEST_RECORD_ROOT=" + mounted->mountPoint() + "/state"}),
            raw::kExitCannotRun);
  EXPECT_NE(out.find("没有安全的地方存放恢复记录"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(mounted->mountPoint() + "/state"));
  EXPECT_EQ(mounted->HashPerMiB(), mountedBefore);

  // With the record in a safe place, the mounted stick is unmounted for the scan (the kernel
  // refuses writes under its file system) and mounted back where it was; nothing is left to repair.
  // (A first freeze commits the fresh file system's superblock: that write is its own.)
  ASSERT_EQ(RunCommand("fsfreeze -f '" + mounted->mountPoint() + "' && fsfreeze -u '" +
                       mounted->mountPoint() + "'"),
            0);
  const auto frozenOnce = mounted->HashPerMiB();
  EXPECT_EQ(RunToEnd({"scan", mounted->device()}, &out), raw::kExitOk) << out;
  EXPECT_EQ(out, access::AwayForCheckLine({mounted->mountPoint()}) + "\n" + "完好的磁盘容量128M\n" +
                     access::GiveBackLines({{mounted->mountPoint()}, {}}).front() + "\n");
  EXPECT_TRUE(access::IsMountedAt(mounted->mountPoint()));
  EXPECT_TRUE(record::RecordFiles().empty());
  EXPECT_TRUE(record::MountRecordFiles().empty());
  EXPECT_TRUE(PendingRepairs().empty());
  EXPECT_EQ(mounted->HashPerMiB(), frozenOnce);
}

// Both in one run: the check's lines, then the scan's over the capacity the check found; the scan
// is left out when the drive could not be opened for the check.
TEST_F(RawHelperTest, ScanPlusCapacityGivesTheChecksLinesThenTheScans) {
  auto drive = RawDrive(12);
  ASSERT_TRUE(drive);
  const auto before = drive->HashPerMiB();
  Run r = Start({"scan+capacity", drive->device()}, {}, /*gui=*/true);
  std::string out = Drain(r);
  EXPECT_EQ(Wait(r), raw::kExitOk) << out;
  std::vector<std::string> lines;
  std::stringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("L ", 0) == 0) lines.push_back(line.substr(2));
  ASSERT_EQ(lines.size(), 2u) << out;
  EXPECT_EQ(lines[0].rfind("未发现虚标容量的迹象（标称12M）", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "完好的磁盘容量12M");
  EXPECT_EQ(drive->HashPerMiB(), before);
  EXPECT_TRUE(PendingRepairs().empty());

  const std::string missing = scratch_ + "/no-such-folder";
  EXPECT_EQ(RunToEnd({"scan+capacity", missing}, &out), raw::kExitCannotRun) << out;
  // The check says why once; a scan that ran would say it a second time.
  EXPECT_EQ(out, "找不到 " + missing + " 所在的磁盘设备\n");
}

// A wrapping exFAT stick with files, scanned alone from the command line: the quick pass finds
// the wrap first, the scan covers only the real part and says why, and every file is as it was.
TEST_F(RawHelperTest, TheScanOfAWrappingExfatStickWithFilesClaimsOnlyItsRealCapacity) {
  std::string why;
  SlowDrive::Options o;
  o.fsType = "exfat";
  o.sizeBytes = 1200 * kMiB;
  o.realBytes = 376 * kMiB;
  o.fake = SlowDrive::Fake::kWrap;
  o.writeMBps = o.readMBps = 0;
  auto slow = SlowDrive::Make(o, &why);
  if (!slow) GTEST_SKIP() << "no simulated drive: " << why;
  std::vector<std::pair<std::string, std::string>> files;
  for (std::size_t n : {4096ul, 3 * kMiB + 17, 11 * kMiB}) {
    files.emplace_back(slow->mountPoint() + "/file-" + std::to_string(n), RandomBytes(n));
    std::ofstream(files.back().first, std::ios::binary) << files.back().second;
  }
  ASSERT_EQ(RunCommand("sync"), 0);
  const auto before = slow->HashUnmounted();
  ASSERT_FALSE(before.empty());

  std::string out;
  EXPECT_EQ(RunToEnd({"scan", slow->mountPoint()}, &out), raw::kExitDriveFaults) << out;
  std::vector<std::string> lines;
  std::stringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Unmounted for the scan (its FUSE driver gone from the device first), mounted back after.
  ASSERT_EQ(lines.size(), 4u) << out;
  EXPECT_EQ(lines[0], access::AwayForCheckLine({slow->mountPoint()}));
  EXPECT_EQ(lines[1], QuickPassFoundLine(376 * kMiB, 1200 * kMiB, /*wraps=*/true));
  // The scan's step count is the volume's (a little under the device's): it stops at the real
  // capacity all the same, and calls no more good.
  EXPECT_EQ(lines[2].rfind("完好的磁盘容量376M（", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], access::GiveBackLines({{slow->mountPoint()}, {}}).front());
  EXPECT_EQ(slow->HashUnmounted(), before) << "the stick's real store changed";
  for (const auto& [path, bytes] : files) EXPECT_EQ(FileBytes(path), bytes) << path;
  EXPECT_TRUE(record::RecordFiles().empty());
  EXPECT_TRUE(PendingRepairs().empty());
}

// The read-only scan on a stick in use, kernel-mounted and FUSE-mounted: it stays mounted, a
// writer and a reader go on meanwhile and lose nothing, and the unreadable and slow MiBs are
// named where they are.
TEST_F(RawHelperTest, TheReadOnlyScanLeavesAStickInUseMountedAndNamesItsBadAndSlowMiBs) {
  for (const char* fs : {"ext4", "exfat"}) {
    SCOPED_TRACE(fs);
    std::string why;
    SlowDrive::Options o;
    o.fsType = fs;
    o.sizeBytes = 128 * kMiB;
    o.writeMBps = o.readMBps = 0;
    auto slow = SlowDrive::Make(o, &why);
    if (!slow) GTEST_SKIP() << "no simulated drive: " << why;
    const std::string mount = slow->mountPoint(), stop = scratch_ + "/stop";
    const std::string kept = mount + "/kept", sums = scratch_ + "/sums";
    std::ofstream(kept, std::ios::binary) << RandomBytes(3 * kMiB);
    ASSERT_EQ(RunCommand("sync"), 0);
    SlowDrive::Fault bad{SlowDrive::FaultKind::kReadEIO, 100, 101};
    SlowDrive::Fault worn{SlowDrive::FaultKind::kSlowRead, 60, 61};
    worn.readMBps = 4;
    slow->SetFaults({bad, worn});
    // A writer and a reader, busy until the scan has ended.
    const std::string busy =
        "rm -f '" + stop + "' '" + sums + "'; i=0; while [ ! -e '" + stop + "' ]; do f='" + mount +
        "'/w$i; head -c 300000 /dev/urandom >\"$f\" && " + "sync \"$f\" && sha256sum \"$f\" >>'" +
        sums + "'; cat '" + kept + "' >/dev/null; i=$((i+1)); done";
    const pid_t writer = ::fork();
    if (writer == 0) {
      ::execl("/bin/sh", "sh", "-c", busy.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::string out;
    const int status = RunToEnd({"read-scan", mount}, &out);
    std::ofstream(stop).flush();
    int writerStatus = 0;
    ::waitpid(writer, &writerStatus, 0);
    EXPECT_EQ(status, raw::kExitDriveFaults) << out;
    EXPECT_TRUE(WIFEXITED(writerStatus) && WEXITSTATUS(writerStatus) == 0) << writerStatus;
    EXPECT_TRUE(access::IsMountedAt(mount));
    EXPECT_EQ(out.find(access::AwayForCheckLine({mount})), std::string::npos) << out;
    EXPECT_NE(
        out.find("第 100 MiB（偏移 104857600 字节）读不出：" + std::string(std::strerror(EIO))),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("第 101 MiB"), std::string::npos) << out;
    EXPECT_NE(out.find("第 60–61 MiB 读得特别慢"), std::string::npos) << out;
    EXPECT_NE(out.find("128 MiB 中有 2 MiB 读不出"), std::string::npos) << out;
    // What the writer wrote meanwhile reads back as it was written.
    slow->ClearFaults();
    std::string checked;
    EXPECT_EQ(RunCommand("sha256sum --quiet -c '" + sums + "' 2>&1", &checked), 0) << checked;
    std::string written;
    std::ifstream(sums) >> written;
    EXPECT_FALSE(written.empty()) << "the writer wrote nothing during the scan";
    EXPECT_TRUE(record::RecordFiles().empty());
  }
}

// --report: the JSON holds the figures the lines give, the HTML the same data and its pictures;
// through sudo the files are written with the caller's rights, never through a planted symlink.
TEST_F(RawHelperTest, TheReportHoldsTheFiguresOfTheLinesAndIsTheCallers) {
  std::string why;
  SlowDrive::Options o;
  o.fsType = "";
  o.sizeBytes = 64 * kMiB;
  o.realBytes = 32 * kMiB;
  o.fake = SlowDrive::Fake::kWrap;
  o.writeMBps = o.readMBps = 0;
  auto slow = SlowDrive::Make(o, &why);
  ASSERT_TRUE(slow) << why;
  const std::string html = scratch_ + "/report.html", json = scratch_ + "/report.json";
  std::string out;
  EXPECT_EQ(RunToEnd({"scan+capacity", slow->device(), "--report", html}, &out),
            raw::kExitDriveFaults);
  std::vector<std::string> lines;
  std::stringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The check first; the scan then covers only the real 32M and never calls the 64M whole.
  ASSERT_EQ(lines.size(), 5u) << out;
  EXPECT_NE(lines[0].find("实际容量约32M"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[2], ScanOfRealCapacityLine(32 * kMiB, 64 * kMiB));
  EXPECT_EQ(lines[3].rfind("完好的磁盘容量32M（", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], "报告已写入 " + html + "、" + json);

  // Read back by a reader that knows nothing of ours: the JSON's figures and lines, and the
  // HTML parsed as XML with the same JSON inside and two pictures.
  std::string seen;
  const std::string reader = scratch_ + "/read.py";
  std::ofstream(reader)
      << "import json, sys, xml.etree.ElementTree as ET\n"
         "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
         "print(d['checks']['scan']['goodMiB'], d['drive']['realCapacityMiB'],\n"
         "      d['drive']['bytes'], d['version'])\n"
         "for l in d['lines']: print(l)\n"
         "print('|'.join(v['check'] for v in d['verdicts']))\n"
         "print('|'.join(f['name'] for f in d['drive']['identity'][:2]))\n"
         "classes = [c['class'] for c in d['cells']]\n"
         "low = 'good' if classes[0].startswith('good-') or classes[0] == 'slow' else classes[0]\n"
         "print(low, classes[-1], len(classes))\n"
         "h = ET.parse(sys.argv[2]).getroot()\n"
         "ns = {'h': 'http://www.w3.org/1999/xhtml', 's': 'http://www.w3.org/2000/svg'}\n"
         "print(len(h.findall('.//s:svg', ns)))\n"
         "inside = h.find(\".//h:script[@id='korvane-report']\", ns).text\n"
         "print(json.loads(inside) == d)\n";
  ASSERT_EQ(RunCommand("python3 '" + reader + "' '" + json + "' '" + html + "'", &seen), 0) << seen;
  std::vector<std::string> expect = {"32 32 67108864 1.0.0.1"};
  expect.insert(expect.end(), lines.begin(), lines.begin() + 4);
  // Its lower half good at some speed (slow under load), its upper half counterfeit.
  // The stick named as `identify` names it: here a loop device.
  for (const char* e :
       {"capacity|capacity|scan|scan", "目标|设备", "good counterfeit 64", "2", "True"})
    expect.push_back(e);
  std::vector<std::string> got;
  std::stringstream parsed(seen);
  for (std::string line; std::getline(parsed, line);) got.push_back(line);
  EXPECT_EQ(got, expect);

  // As `sudo korvane-raw` by nobody: not in our 0700 scratch folder, but in one nobody may
  // write to, as nobody's file; a symlink planted at the name is not followed.
  char openTmpl[] = "/var/tmp/korvane-report-XXXXXX";
  ASSERT_NE(::mkdtemp(openTmpl), nullptr);
  const std::string open = openTmpl;
  struct RemoveAfter {
    std::string dir;
    ~RemoveAfter() { std::filesystem::remove_all(dir); }
  } removeOpen{open};
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  const std::vector<std::string> nobody = {"SUDO_UID=65534", "SUDO_GID=65534"};
  EXPECT_EQ(
      RunToEnd({"capacity", slow->device(), "--report", scratch_ + "/mine.json"}, &out, nobody),
      raw::kExitDriveFaults);
  EXPECT_NE(out.find("报告未能写入 " + scratch_ + "/mine.json（"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(scratch_ + "/mine.json"));
  EXPECT_EQ(RunToEnd({"capacity", slow->device(), "--report", open + "/r.json"}, &out, nobody),
            raw::kExitDriveFaults);
  struct stat st {};
  ASSERT_EQ(::stat((open + "/r.json").c_str(), &st), 0) << out;
  EXPECT_EQ(st.st_uid, 65534u);
  const std::string victim = open + "/victim";
  std::ofstream(victim) << "keep";
  ASSERT_EQ(::chmod(victim.c_str(), 0666), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (open + "/link.json").c_str()), 0);
  EXPECT_EQ(RunToEnd({"capacity", slow->device(), "--report", open + "/link.json"}, &out, nobody),
            raw::kExitDriveFaults);
  EXPECT_NE(out.find("报告未能写入"), std::string::npos) << out;
  EXPECT_EQ(ReadAll(victim), "keep");
  // Without --report's file, a usage error; repair takes none.
  EXPECT_EQ(RunToEnd({"scan", slow->device(), "--report"}, &out), raw::kExitUsage);
  EXPECT_EQ(RunToEnd({"repair", "--report", json}, &out), raw::kExitUsage);
}

// Deaths at each point of a step (helper and guardian at once: a power cut), then what the next
// `korvane-raw repair` does with the record as it was left, or as damage or a forger left it.
TEST_F(RawHelperTest, EveryCrashPointEndsWithEveryMiBInPlace) {
  auto drive = RawDrive(16);
  auto other = RawDrive(16);  // same size, other bytes: a record must never be replayed onto it
  ASSERT_TRUE(drive && other);
  const std::string dev = drive->device();
  const auto before = drive->HashPerMiB();
  const auto otherBefore = other->HashPerMiB();
  const std::string original3 = DeviceMiB(dev, 3);
  struct stat otherSt {};
  ASSERT_EQ(::stat(other->device().c_str(), &otherSt), 0);

  struct Row {
    const char* what;
    const char* dieAt;                               // point:step of the death
    std::function<void(const std::string&)> tamper;  // with the record's path
    int firstStatus;
    const char* firstSays;                         // in the first repair's output
    bool patternStays;                             // nothing may be written by the first repair
    std::function<void(const std::string&)> mend;  // then a second repair puts it right
  };
  std::string saved;  // the record's bytes before tampering, for the mends
  auto keep = [&](const std::string& rec) { saved = FileBytes(rec); };
  auto putBack = [&](const std::string& rec) { PutBytes(rec, 0, saved); };
  const std::string nothing = "没有需要恢复的数据";
  const Row rows[] = {
      {"before the record is durable", "saved:3", nullptr, 0, nothing.c_str(), false, nullptr},
      {"record durable, no pattern yet", "durable:3", nullptr, 0, nothing.c_str(), false, nullptr},
      {"pattern on the drive", "pattern:3", nullptr, 0, "已恢复", false, nullptr},
      {"during the restore (half written back)", "pattern:3",
       [&](const std::string&) { PutDeviceBytes(dev, 3 * kMiB, original3.substr(0, kMiB / 2)); }, 0,
       "已恢复", false, nullptr},
      {"restored, not yet marked done", "restored:3", nullptr, 0, nothing.c_str(), false, nullptr},
      {"torn record header", "durable:3",
       [&](const std::string& rec) { PutBytes(rec, 2048, std::string(2048, '\0')); }, 0,
       nothing.c_str(), false, nullptr},
      {"corrupt header checksums", "pattern:3",
       [&](const std::string& rec) {
         keep(rec);
         PutBytes(rec, 20, "x");
         PutBytes(rec, 4096 + 20, "x");
       },
       raw::kExitDriveFaults, "无效", true, putBack},
      {"corrupt data checksum", "pattern:3",
       [&](const std::string& rec) {
         keep(rec);
         const std::string f = FileBytes(rec);
         const uint64_t data = 8192 + U32At(f, 24) * U64At(f, 28);
         PutBytes(rec, data + 12345, "x");
       },
       raw::kExitDriveFaults, "数据校验和不符", true, putBack},
      {"record forged for another drive of the same size", "pattern:3",
       [&](const std::string& rec) {
         keep(rec);
         std::string f = FileBytes(rec).substr(0, 4096);
         SetU32(f, 80, major(otherSt.st_rdev));
         SetU32(f, 84, minor(otherSt.st_rdev));
         Reseal(f);
         PutBytes(rec, 0, f);
       },
       raw::kExitDriveFaults, "不是恢复记录", true, putBack},
      {"region offset past the drive's end", "pattern:3",
       [&](const std::string& rec) {
         keep(rec);
         std::string f = FileBytes(rec);
         const uint64_t tableAt = 8192 + U32At(f, 24) * U64At(f, 28) + U64At(f, 40);
         std::string table = f.substr(tableAt, U32At(f, 36) * 56);
         SetU64(table, 0, 16 * kMiB);
         const Digest h = Sha256Of(table.data(), table.size());
         std::memcpy(&f[48], h.data(), h.size());
         Reseal(f);
         PutBytes(rec, 0, f.substr(0, 4096));
         PutBytes(rec, tableAt, table);
       },
       raw::kExitDriveFaults, "超出磁盘范围", true, putBack},
      {"record not owned by root", "pattern:3",
       [&](const std::string& rec) { ASSERT_EQ(::chown(rec.c_str(), 65534, 65534), 0); },
       raw::kExitDriveFaults, "不是 root 所有", true,
       [&](const std::string& rec) { ASSERT_EQ(::chown(rec.c_str(), 0, 0), 0); }},
      {"record replaced by a symlink", "pattern:3",
       [&](const std::string& rec) {
         ASSERT_EQ(::rename(rec.c_str(), (scratch_ + "/moved").c_str()), 0);
         ASSERT_EQ(::symlink((scratch_ + "/moved").c_str(), rec.c_str()), 0);
       },
       raw::kExitDriveFaults, "符号链接", true,
       [&](const std::string& rec) {
         ::unlink(rec.c_str());
         ASSERT_EQ(::rename((scratch_ + "/moved").c_str(), rec.c_str()), 0);
       }},
  };
  std::string out;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(RunToEnd({"scan", dev}, &out, {std::string("KORVANE_TEST_DIE_AT=") + row.dieAt}),
              128 + SIGKILL)
        << out;
    const auto records = record::RecordFiles();
    ASSERT_EQ(records.size(), 1u);
    // The marker announces a repair only once something may have been written.
    const auto pending = PendingRepairs();
    const bool written = std::string(row.dieAt).rfind("saved:", 0) != 0;
    ASSERT_EQ(pending.size(), written ? 1u : 0u);
    if (written) {
      EXPECT_NE(pending[0].drive.find(dev), std::string::npos) << pending[0].drive;
    }
    if (row.tamper) row.tamper(records[0]);
    if (HasFatalFailure()) return;

    EXPECT_EQ(RunToEnd({"repair"}, &out), row.firstStatus) << out;
    EXPECT_NE(out.find(row.firstSays), std::string::npos) << out;
    if (row.patternStays) {
      EXPECT_EQ(DeviceMiB(dev, 3), kPatternMiB) << "the first repair wrote";
      EXPECT_EQ(record::RecordFiles().size(), 1u);
      EXPECT_EQ(PendingRepairs().size(), 1u);
      row.mend(records[0]);
      EXPECT_EQ(RunToEnd({"repair"}, &out), raw::kExitOk) << out;
      EXPECT_NE(out.find("已恢复"), std::string::npos) << out;
    }
    EXPECT_TRUE(record::RecordFiles().empty());
    EXPECT_TRUE(PendingRepairs().empty());
    EXPECT_EQ(drive->HashPerMiB(), before);
    EXPECT_EQ(other->HashPerMiB(), otherBefore);
    if (HasFailure()) return;
  }

  // Written over since the crash (reformatted, new files): nothing written, the record kept.
  EXPECT_EQ(RunToEnd({"scan", dev}, &out, {"KORVANE_TEST_DIE_AT=pattern:3"}), 128 + SIGKILL);
  const std::string foreign = RandomBytes(kMiB);
  PutDeviceBytes(dev, 3 * kMiB, foreign);
  EXPECT_EQ(RunToEnd({"repair"}, &out), raw::kExitDriveFaults);
  EXPECT_NE(out.find("已被改写"), std::string::npos) << out;
  EXPECT_EQ(DeviceMiB(dev, 3), foreign);
  ASSERT_EQ(record::RecordFiles().size(), 1u);
  auto after = drive->HashPerMiB();
  after[3] = before[3];
  EXPECT_EQ(after, before);
}

// The guardian, a power cut and Korvane's death, at random moments inside the steps of a slow,
// populated btrfs drive (its freeze writes nothing, so every byte must come out equal).
class RawKillTest : public RawHelperTest {
 protected:
  void SetUp() override {
    RawHelperTest::SetUp();
    if (IsSkipped()) return;
    std::string why;
    SlowDrive::Options o;
    o.fsType = "btrfs";
    o.sizeBytes = 128 * kMiB;
    slow_ = SlowDrive::Make(o, &why);
    ASSERT_TRUE(slow_) << why;
    ASSERT_EQ(RunCommand("cd '" + slow_->mountPoint() +
                         "' && for i in 1 2 3; do head -c $((i * 2000000)) /dev/urandom > f$i; "
                         "done && sha256sum f* > '" +
                         scratch_ + "/sums' && sync"),
              0);
    view_ = slow_->AttachRawView();
    ASSERT_FALSE(view_.empty());
    before_ = slow_->HashPerMiB();
  }
  void TearDown() override {
    if (slow_) {
      EXPECT_FALSE(ThawWasNeeded(slow_->mountPoint())) << "left frozen";
      EXPECT_EQ(RunCommand("cd '" + slow_->mountPoint() + "' && sha256sum -c --quiet '" + scratch_ +
                           "/sums'"),
                0);
      EXPECT_EQ(RunCommand("btrfs check --readonly --force '" + view_ + "' >/dev/null 2>&1"), 0)
          << "fsck";
    }
    slow_.reset();
    RawHelperTest::TearDown();
  }

  // Starts a scan of the drive, lets it run into a random step, ends it with `end`.
  void Rounds(const std::function<void(Run&)>& end, bool gui, int expectStatus) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayMs(150, 1500);
    for (int round = 0; round < StressRounds(3); ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      Run r = Start({"scan", slow_->mountPoint()}, {"KORVANE_TEST_RAW_VOLUME=" + view_}, gui);
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
      end(r);
      EXPECT_EQ(Wait(r), expectStatus) << ReadAll(r.outFile);
      WaitForGuardians();
      if (ReadAll(r.outFile).find("已恢复") != std::string::npos) ++putBack_;
      if (r.in >= 0) ::close(r.in);
      if (r.out >= 0) ::close(r.out);
      EXPECT_FALSE(ThawWasNeeded(slow_->mountPoint())) << "left frozen";
      EXPECT_TRUE(record::RecordFiles().empty());
      EXPECT_EQ(slow_->HashPerMiB(), before_);
      if (HasFailure()) return;
    }
    // Some kills must land with a step's data off its place, or they test little; the stop
    // (Korvane gone) restores in the helper itself and writes no repair line.
    std::cout << "rounds with data put back after the death: " << putBack_ << "\n";
    if (expectStatus == 128 + SIGKILL && StressRounds(3) >= 10) {
      EXPECT_GE(putBack_, 1);
    }
  }
  int putBack_ = 0;

  std::unique_ptr<SlowDrive> slow_;
  std::string view_;
  std::vector<std::string> before_;
};

TEST_F(RawKillTest, HelperKilledTheGuardianPutsBackAndThaws) {
  Rounds([](Run& r) { ::kill(r.pid, SIGKILL); }, false, 128 + SIGKILL);
}

TEST_F(RawKillTest, HelperAndGuardianKilledTheNextRepairPutsBack) {
  Rounds(
      [&](Run& r) {
        std::vector<pid_t> guardians;
        for (const std::string& child : {ReadAll("/proc/" + std::to_string(r.pid) + "/task/" +
                                                 std::to_string(r.pid) + "/children")})
          if (!child.empty()) guardians.push_back(std::atoi(child.c_str()));
        ASSERT_EQ(guardians.size(), 1u);
        ::kill(guardians[0], SIGKILL);
        ::kill(r.pid, SIGKILL);
        ::waitpid(guardians[0], nullptr, 0);
        Wait(r);  // a helper inside a transfer dies only once the transfer ends
        // The power-cut stand-in: the next start repairs (the file system as the cut left it).
        std::string out;
        EXPECT_EQ(RunToEnd({"repair"}, &out), raw::kExitOk) << out;
        if (out.find("已恢复") != std::string::npos) ++putBack_;
        ThawWasNeeded(slow_->mountPoint());
      },
      false, 128 + SIGKILL);
}

TEST_F(RawKillTest, KorvaneGoneTheHelperFinishesTheStepAndEnds) {
  Rounds(
      [](Run& r) {
        ::close(r.in);
        ::close(r.out);
        r.in = r.out = -1;
      },
      true, raw::kExitStopped);
}

// A stick pulled out mid-step (every transfer of the step's MiB fails from the restore on), then
// plugged back: the scan keeps the data and names the repair, and the repair puts it back.
TEST_F(RawHelperTest, AStickThatVanishesMidStepIsRepairedWhenItComesBack) {
  std::string why;
  SlowDrive::Options o;
  o.fsType = "";
  o.sizeBytes = 16 * kMiB;
  o.writeMBps = o.readMBps = 0;
  auto slow = SlowDrive::Make(o, &why);
  ASSERT_TRUE(slow) << why;
  ASSERT_EQ(RunCommand("dd if=/dev/urandom of='" + slow->device() +
                       "' bs=1M count=16 oflag=direct status=none"),
            0);
  const auto before = slow->HashPerMiB();
  using K = SlowDrive::FaultKind;
  // Reads let through: the quick capacity pass's two of this MiB (its alias grid, one read every
  // 512 KiB of a 16 MiB stick), then the step's save and the pattern's read-back.
  slow->SetFaults({{K::kWriteEIO, 5, 5, 1, -1}, {K::kReadEIO, 5, 5, 4, -1}});
  std::string out;
  EXPECT_EQ(RunToEnd({"scan", slow->device()}, &out), raw::kExitNotRestored) << out;
  EXPECT_NE(out.find("korvane-raw repair"), std::string::npos) << out;
  ASSERT_EQ(record::RecordFiles().size(), 1u);
  slow->ClearFaults();
  EXPECT_EQ(RunToEnd({"repair"}, &out), raw::kExitOk) << out;
  EXPECT_NE(out.find("已恢复"), std::string::npos) << out;
  EXPECT_TRUE(record::RecordFiles().empty());
  EXPECT_EQ(slow->HashPerMiB(), before);
}

}  // namespace
}  // namespace korvane
