// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/helper/raw_main.h"

#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/capacity/capacity_check.h"
#include "engine/drive/drive_list.h"
#include "engine/drive/full_io.h"
#include "engine/drive/volume_services.h"
#include "engine/licence_notice.h"
#include "engine/map/drive_map.h"
#include "engine/map/report.h"
#include "engine/raw/guardian.h"
#include "engine/raw/raw_opening.h"
#include "engine/raw/raw_protocol.h"
#include "engine/raw/repair.h"
#include "engine/scan/bad_block_scan.h"
#include "engine/test_page_state.h"
#include "engine/verify/fill_verify.h"

namespace korvane::raw {

namespace {

constexpr const char* kVersion = "1.0.0.1";
constexpr const char* kVersionText = "korvane-raw 1.0.0.1";

constexpr const char* kHelpText =
    "用法：korvane-raw [--gui] scan 路径|设备 [--report 文件]\n"
    "                                       对路径所在的磁盘（或磁盘设备本身）做坏块检测\n"
    "      korvane-raw [--gui] capacity 路径|设备 [--report 文件]\n"
    "                                       黑块检测：检查磁盘是否虚标容量，找出真实容量\n"
    "      korvane-raw [--gui] scan+capacity 路径|设备 [--report 文件]\n"
    "                                       先做坏块检测，再做黑块检测（只需授权一次）；\n"
    "                                       "
    "坏块检测被停止、无法开始或有数据未能写回时不做黑块检测\n"
    "      korvane-raw [--gui] verify [--limit MB] [--continue|--fresh] 路径 [--report 文件]\n"
    "                                       全盘写满校验：先做黑块检测，再用填充文件写满路径所在\n"
    "                                       "
    "文件系统的可用空间（留少量给文件系统），全部读回校验，\n"
    "                                       给出出错在磁盘上的位置和速度，最后删除填充文件\n"
    "          --limit MB   最多写入这么多（1 MB = 1000000 字节）\n"
    "          --continue   接着上次停止的全盘写满校验做（已写入的先抽查）\n"
    "          --fresh      删除上次留下的填充文件，重新开始\n"
    "                       （有上次留下的填充文件而两者都没给时，什么也不写）\n"
    "      korvane-raw [--gui] [scan+][capacity+]verify ...\n"
    "                                       在同一次运行中先做坏块检测和/或黑块检测\n"
    "      korvane-raw [--gui] repair          恢复上次中断的检测留下的数据\n"
    "      korvane-raw identify 路径|设备      显示磁盘是什么：厂商、型号、VID:PID、序列号、\n"
    "                                       USB 版本和连接速度、总线路径、块设备（不需要 root）\n"
    "      korvane-raw list                    列出 Korvane 会提供测试的 U "
    "盘（已挂载的可移动磁盘，\n"
    "                                       "
    "不含系统盘），每行一个：挂载点、设备、卷标、文件系统、\n"
    "                                       容量、厂商和型号，以制表符分隔（不需要 root）\n"
    "      korvane-raw --help | --version\n"
    "\n"
    "每一步写入前，该步的原数据先写入系统盘上的恢复记录（/var/lib/korvane）；\n"
    "进程意外结束时，守护进程或下一次 repair 会把它写回。需要 root。\n"
    "Ctrl+C、SIGTERM、SIGHUP：做完并恢复当前一步后结束。\n"
    "--gui：按 Korvane 窗口的行协议输出（\"L 文本\"、\"P 进度\" 以及画磁盘图用的 "
    "D、R、E、S、O、V），\n"
    "       标准输入收到 stop 或关闭时停止。\n"
    "--report 文件：检测结束后写一份报告（概要、每一行结果、各段的位置、速度和结果）：\n"
    "       JSON 格式；文件名以 .html 结尾时写成 HTML（图在文件里），同名的 .json 放在旁边。\n"
    "       经 sudo 或 pkexec 运行时，报告以调用者的身份写入。\n"
    "\n"
    "退出状态：\n"
    "  0  检测的空间全部完好；没有需要恢复的数据\n"
    "  1  发现坏块或虚标容量，全盘写满校验读回的数据有误或写入出错，或有恢复未能完成\n"
    "  2  命令或选项不对\n"
    "  3  无法进行：找不到设备、被拒绝、没有安全的地方存放恢复记录、不是 root；\n"
    "     全盘写满校验：系统盘、只读、空间不足、同名文件夹不是 Korvane 的、\n"
    "     有上次留下的填充文件未作选择、u盘中途不见了\n"
    "  4  按要求停止；当前一步已先恢复（全盘写满校验的填充文件留着，可以 --continue）\n"
    "  5  有数据无法写回：已另行保存，见输出\n"
    "几项一起做时，退出状态取其中数字最大的一个；报告写不成时另有一行说明，退出状态不变。\n";

// Lines and progress, on standard output (and standard error for a terminal's progress); for the
// window also the facts a picture of the drive is drawn from. Only the main thread writes.
class Output : public RawSink {
 public:
  Output(bool gui, bool progress) : gui_(gui), progress_(progress) {}
  void Line(const std::string& line) override {
    ClearProgress();
    Write(1, (gui_ ? EncodeLine(MessageKind::kLine, line) : line) + "\n");
  }
  void Progress(const std::string& text) override {
    if (gui_) {
      Write(1, EncodeLine(MessageKind::kProgress, text) + "\n");
    } else if (progress_) {
      Write(2, "\r" + text + "\033[K");
      shown_ = !text.empty();
    }
  }
  void Device(RawCheck check, uint64_t deviceBytes, uint32_t sectorBytes) override {
    if (gui_) Write(1, EncodeDevice(check, deviceBytes, sectorBytes) + "\n");
  }
  void Region(const RegionResult& region) override {
    if (gui_) Write(1, EncodeRegion(region) + "\n");
  }
  void Edge(RawCheck check, EdgeKind kind, uint64_t offset) override {
    if (gui_) Write(1, EncodeEdge(check, kind, offset) + "\n");
  }
  void Speed(RawCheck check, SpeedPhase phase, uint64_t offset, uint64_t bytes,
             uint64_t ns) override {
    if (gui_) Write(1, EncodeSpeed(check, phase, offset, bytes, ns) + "\n");
  }
  void Positions(RawCheck check, PositionKind kind) override {
    if (gui_) Write(1, EncodePositions(check, kind) + "\n");
  }
  void Verdict(RawCheck check, const std::string& text) override {
    if (gui_) Write(1, EncodeVerdict(check, text) + "\n");
  }
  void ClearProgress() {
    if (shown_) Write(2, "\r\033[K");
    shown_ = false;
  }

 private:
  // The reader being gone is no reason to stop: the work still ends safely.
  static void Write(int fd, const std::string& s) { WriteFull(fd, s.data(), s.size()); }
  bool gui_, progress_, shown_ = false;
};

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Stop signals arrive here, never in the middle of a step.
void WatchSignals() {
  const sigset_t set = StopSignals();
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) == 0) RequestStop();
  }
}

// Korvane's "stop", or its end (the pipe closes when it exits or dies).
void WatchInput() {
  LineSplitter lines([](std::string_view line) {
    if (line == kStopCommand) RequestStop();
  });
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lines.Feed(buf, static_cast<std::size_t>(n));
  }
  RequestStop();
}

// `checkMayFollow`: whether the drive is in a state the capacity check may start from.
int ScanCommand(const std::string& target, RawSink& out, bool* checkMayFollow = nullptr) {
  const ScanReport report = ScanBadBlocks(target, out);
  if (checkMayFollow != nullptr)
    *checkMayFollow = report.end != ScanReport::End::kNotStarted &&
                      report.end != ScanReport::End::kStopped && report.notRestoredSteps == 0 &&
                      report.pendingRecord.empty();
  if (report.notRestoredSteps > 0) return kExitNotRestored;
  switch (report.end) {
    case ScanReport::End::kNotStarted:
      return kExitCannotRun;
    case ScanReport::End::kStopped:
      return kExitStopped;
    case ScanReport::End::kHalted:
      return report.testedSteps > static_cast<uint64_t>(report.goodSteps) ? kExitDriveFaults
                                                                          : kExitCannotRun;
    case ScanReport::End::kCompleted:
      break;
  }
  return static_cast<uint64_t>(report.goodSteps) == report.testedSteps ? kExitOk : kExitDriveFaults;
}

int CapacityCommand(const std::string& target, RawSink& out, CapacityReport* result = nullptr) {
  const CapacityReport report = CheckCapacity(target, out);
  if (result != nullptr) *result = report;
  if (report.unrestored) return kExitNotRestored;
  switch (report.end) {
    case CapacityReport::End::kNotStarted:
      return kExitCannotRun;
    case CapacityReport::End::kStopped:
      return kExitStopped;
    case CapacityReport::End::kHalted:
      return kExitCannotRun;
    case CapacityReport::End::kCompleted:
      break;
  }
  return report.kind == CapacityReport::Kind::kGood ? kExitOk : kExitDriveFaults;
}

int VerifyCommand(const std::string& target, const VerifyOptions& options, RawSink& out) {
  const VerifyReport report = FillAndVerify(target, options, out);
  switch (report.end) {
    case VerifyReport::End::kCompleted:
      return report.ok() ? kExitOk : kExitDriveFaults;
    case VerifyReport::End::kNotStarted:
      return report.refusal == VerifyReport::Refusal::kCounterfeit ? kExitDriveFaults
                                                                   : kExitCannotRun;
    case VerifyReport::End::kStopped:
      return kExitStopped;
    case VerifyReport::End::kVanished:
      return kExitCannotRun;
  }
  return kExitCannotRun;
}

// The checks a command word names, in the order they run: "scan", "capacity+verify", ...
struct Checks {
  bool scan = false, capacity = false, verify = false;
};
bool ParseChecks(const std::string& word, Checks* out) {
  static const std::pair<const char*, Checks> kWords[] = {
      {"scan", {true, false, false}},
      {"capacity", {false, true, false}},
      {"scan+capacity", {true, true, false}},
      {"verify", {false, false, true}},
      {"scan+verify", {true, false, true}},
      {"capacity+verify", {false, true, true}},
      {"scan+capacity+verify", {true, true, true}},
  };
  for (const auto& [w, c] : kWords) {
    if (word == w) {
      *out = c;
      return true;
    }
  }
  return false;
}

// --limit MB, --continue, --fresh: only for verify.
bool ParseVerifyOptions(int argc, char** argv, int* at, VerifyOptions* options) {
  bool chosen = false;
  while (*at < argc - 1) {
    const std::string a = argv[*at];
    if (a == "--limit" && *at + 1 < argc - 1) {
      const std::string mb = argv[*at + 1];
      if (mb.empty() || mb.size() > 12 || mb.find_first_not_of("0123456789") != std::string::npos)
        return false;
      options->limitBytes = std::stoull(mb) * 1000000ull;
      if (options->limitBytes == 0) return false;
      *at += 2;
    } else if ((a == "--continue" || a == "--fresh") && !chosen) {
      options->leftover =
          a == "--continue" ? VerifyOptions::Leftover::kContinue : VerifyOptions::Leftover::kFresh;
      chosen = true;
      ++*at;
    } else {
      return false;
    }
  }
  return true;
}

// Who ran us through sudo or pkexec: the report is theirs, written with their rights only, so a
// path handed to a root helper reaches nothing its caller could not write. uid 0: nobody.
struct Caller {
  uid_t uid = 0;
  gid_t gid = 0;
};

Caller CallerOf() {
  Caller c;
  auto number = [](const char* name, unsigned long* out) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return false;
    char* end = nullptr;
    errno = 0;
    *out = std::strtoul(v, &end, 10);
    return errno == 0 && *end == '\0';
  };
  unsigned long uid = 0, gid = 0;
  if (number("SUDO_UID", &uid) && number("SUDO_GID", &gid)) {
    c.uid = static_cast<uid_t>(uid);
    c.gid = static_cast<gid_t>(gid);
  } else if (number("PKEXEC_UID", &uid)) {
    // pkexec names the user only. Their group from /etc/passwd (the static helper has no NSS);
    // where it is not there, nogroup: the fewest rights, never a group they may not have.
    c.uid = static_cast<uid_t>(uid);
    c.gid = 65534;
    if (std::FILE* f = std::fopen("/etc/passwd", "re")) {
      char row[1024];
      while (std::fgets(row, sizeof row, f) != nullptr) {
        std::string_view fields[4];
        std::string_view rest(row);
        for (auto& field : fields) {
          const auto colon = rest.find(':');
          field = rest.substr(0, colon);
          rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
        if (fields[2] == std::to_string(c.uid)) {
          unsigned long g = 0;
          const auto [end, ec] =
              std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), g);
          if (ec == std::errc() && end == fields[3].data() + fields[3].size())
            c.gid = static_cast<gid_t>(g);
          break;
        }
      }
      std::fclose(f);
    }
  }
  return c;
}

// Writes each (path, bytes); returns 0 or the first errno, with *failed the path it failed on.
int WriteFiles(const std::vector<std::pair<std::string, std::string>>& files, std::size_t* failed) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (const int e = map::WriteReportFile(files[i].first, files[i].second); e != 0) {
      *failed = i;
      return e;
    }
  }
  return 0;
}

int WriteFilesAs(const Caller& caller,
                 const std::vector<std::pair<std::string, std::string>>& files,
                 std::size_t* failed) {
  *failed = 0;
  if (caller.uid == 0) return WriteFiles(files, failed);
  // In a child that has given up root for good; it only opens and writes. (Two pipes would be
  // needed to pass the failing index back; its exit status packs it beside the errno.)
  const pid_t pid = ::fork();
  if (pid < 0) return errno;
  if (pid == 0) {
    const gid_t groups[] = {caller.gid};
    if (::setgroups(1, groups) != 0 || ::setgid(caller.gid) != 0 || ::setuid(caller.uid) != 0)
      ::_exit(EPERM);
    std::size_t at = 0;
    const int e = WriteFiles(files, &at);
    ::_exit(e == 0 ? 0 : (e & 0x7F) | (at > 0 ? 0x80 : 0));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return EIO;
  const int code = WEXITSTATUS(status);
  *failed = (code & 0x80) ? 1 : 0;
  return code & 0x7F;
}

// The report of this run, as JSON (and HTML when `path` ends in .html).
void WriteReport(const std::string& path, const map::DriveMap& drive, Output& out) {
  map::ReportData data;
  data.map = &drive;
  data.version = kVersion;
  data.date = map::NowText();
  data.lines = drive.Lines();
  data.omittedLines = drive.omittedLines();
  const map::ReportPaths paths = map::PathsFor(path);
  std::vector<std::pair<std::string, std::string>> files;
  if (!paths.html.empty()) files.emplace_back(paths.html, map::ReportHtml(data));
  files.emplace_back(paths.json, map::ReportJson(data));
  std::size_t failed = 0;
  if (const int e = WriteFilesAs(CallerOf(), files, &failed); e != 0) {
    out.Line("报告未能写入 " + files[std::min(failed, files.size() - 1)].first + "（" +
             std::strerror(e) + "）");
    return;
  }
  std::string names;
  for (const auto& f : files) names += (names.empty() ? "" : "、") + f.first;
  out.Line("报告已写入 " + names);
}

// What the drive behind `target` is; needs no root (sysfs and udev's files only).
int IdentifyCommand(const std::string& target) {
  const std::string device = ResolveScanTarget(target).device;
  int err = 0;
  const auto facts = device.empty() ? std::nullopt : ReadDriveFacts(device, &err);
  if (!facts) {
    std::fprintf(stderr, "找不到 %s 所在的磁盘设备%s\n", target.c_str(),
                 err != 0 ? ("（" + std::string(std::strerror(err)) + "）").c_str() : "");
    return kExitCannotRun;
  }
  for (const auto& [name, value] : DriveFactPairs(*facts))
    std::printf("%s：%s\n", name.c_str(), value.c_str());
  if (facts->sizeBytes > 0) std::printf("容量：%s\n", SizeText(facts->sizeBytes).c_str());
  if (const auto mount = FindMountOfDevice(device))
    std::printf("挂载点：%s\n", mount->mountPoint.c_str());
  return kExitOk;
}

int ListCommand() {
  const auto drives = ListOfferedDrives(*MakeSystemDeviceDatabase(), ::getuid());
  for (const OfferedDrive& d : drives)
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", d.mountPoint.c_str(), d.device.c_str(), d.label.c_str(),
                d.fileSystem.c_str(), SizeText(d.sizeBytes).c_str(), d.what.c_str());
  if (drives.empty()) std::fputs("没有已挂载的 U 盘\n", stderr);
  return kExitOk;
}

}  // namespace

int RawMain(int argc, char** argv) {
  // --report FILE, anywhere after --gui: taken out before the command is read.
  std::vector<char*> args(argv, argv + argc);
  std::string reportPath;
  bool reportGiven = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (std::strcmp(args[i], "--report") != 0) continue;
    reportGiven = true;
    if (i + 1 < args.size()) reportPath = args[i + 1];
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(std::min(i + 2, args.size())));
    break;
  }
  argc = static_cast<int>(args.size());
  argv = args.data();
  bool gui = false;
  int at = 1;
  if (at < argc && std::strcmp(argv[at], "--gui") == 0) {
    gui = true;
    ++at;
  }
  const std::string command = at < argc ? argv[at] : "";
  if (command == "--help" || command == "-h") {
    std::fputs(kHelpText, stdout);
    return kExitOk;
  }
  if (command == "--version") {
    std::printf("%s\n%s", kVersionText, kLicenceNotice);
    return kExitOk;
  }
  // Facts only: no root, no guardian, nothing written.
  if (command == "identify" && at + 2 == argc) return IdentifyCommand(argv[at + 1]);
  if (command == "list" && at + 1 == argc) return ListCommand();
  Output terminal(gui, !gui && ::isatty(2) != 0);
  const bool repair = command == "repair" && at + 1 == argc;
  Checks checks;
  VerifyOptions options;
  bool known = repair;
  if (!repair && ParseChecks(command, &checks)) {
    int next = at + 1;
    known = checks.verify ? ParseVerifyOptions(argc, argv, &next, &options) && next + 1 == argc
                          : next + 1 == argc;
  }
  if (!known || (reportGiven && (repair || reportPath.empty()))) {
    std::fputs(kHelpText, stderr);
    return kExitUsage;
  }
  // Everything the checks say also goes into the picture of the drive a report is made from.
  map::DriveMap drive;
  if (!repair) {
    // What the target is, as `identify` says it (no root needed): the report names the stick.
    std::vector<std::pair<std::string, std::string>> facts = {{"目标", argv[argc - 1]}};
    const std::string device = ResolveScanTarget(argv[argc - 1]).device;
    if (const auto known = device.empty() ? std::nullopt : ReadDriveFacts(device))
      for (auto& fact : DriveFactPairs(*known)) facts.push_back(std::move(fact));
    drive.SetIdentity(std::move(facts), 2);
  }
  map::MapSink out(drive, &terminal);
  std::vector<RawCheck> named;
  if (checks.scan) named.push_back(RawCheck::kScan);
  if (checks.capacity) named.push_back(RawCheck::kCapacity);
  if (checks.verify) named.push_back(RawCheck::kVerify);
  auto cannotRun = [&](const std::string& line) {
    out.Line(line);
    for (RawCheck check : named) out.Verdict(check, line);
  };
  if (::geteuid() != 0) {
    cannotRun("权限不够（需要 root）");
    return kExitCannotRun;
  }

  // Still single-threaded: stop signals are held for the watcher thread, the reader being gone is
  // no reason to die, and the guardian is forked before anything touches a drive.
  ::signal(SIGPIPE, SIG_IGN);
  const sigset_t stops = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  if (!guardian::Start()) {
    cannotRun(std::string("无法启动守护进程（") + std::strerror(errno) + "），未写入任何数据");
    return kExitCannotRun;
  }
  std::thread(WatchSignals).detach();
  if (gui) std::thread(WatchInput).detach();

  const RepairReport repaired = RunPendingRepairs(&out);
  int status = kExitOk;
  if (!repair) {
    // One run for all that is chosen, so that the window asks for the password once. RawExit
    // grows with how bad an end is, so the largest status tells the worst. A check follows only
    // where the one before left the drive in a state to start from.
    const std::string target = argv[argc - 1];
    bool mayFollow = true;
    if (checks.scan) status = ScanCommand(target, out, &mayFollow);
    CapacityReport capacity;
    if (checks.capacity && mayFollow) {
      status = std::max(status, CapacityCommand(target, out, &capacity));
      mayFollow = capacity.end != CapacityReport::End::kStopped && !capacity.unrestored;
      options.capacity = &capacity;
    }
    if (checks.verify && mayFollow) status = std::max(status, VerifyCommand(target, options, out));
  } else {
    if (repaired.repaired + repaired.kept + repaired.invalid == 0) out.Line("没有需要恢复的数据");
    status = repaired.clean() ? kExitOk : kExitDriveFaults;
  }
  guardian::Finish();
  if (!reportPath.empty()) WriteReport(reportPath, drive, terminal);
  return status;
}

}  // namespace korvane::raw
