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
#include <string>
#include <thread>
#include <vector>

#include "engine/capacity/capacity_check.h"
#include "engine/drive/full_io.h"
#include "engine/map/drive_map.h"
#include "engine/map/report.h"
#include "engine/raw/guardian.h"
#include "engine/raw/raw_protocol.h"
#include "engine/raw/repair.h"
#include "engine/scan/bad_block_scan.h"
#include "engine/test_page_state.h"

namespace korvane::raw {

namespace {

constexpr const char* kVersion = "1.0.0.1";

constexpr const char* kHelpText =
    "用法：korvane-raw [--gui] scan 路径|设备 [--report 文件]\n"
    "                                       对路径所在的磁盘（或磁盘设备本身）做坏块检测\n"
    "      korvane-raw [--gui] capacity 路径|设备 [--report 文件]\n"
    "                                       黑块检测：检查磁盘是否虚标容量，找出真实容量\n"
    "      korvane-raw [--gui] scan+capacity 路径|设备 [--report 文件]\n"
    "                                       先做坏块检测，再做黑块检测（只需授权一次）；\n"
    "                                       "
    "坏块检测被停止、无法开始或有数据未能写回时不做黑块检测\n"
    "      korvane-raw [--gui] repair          恢复上次中断的检测留下的数据\n"
    "      korvane-raw --help | --version\n"
    "\n"
    "每一步写入前，该步的原数据先写入系统盘上的恢复记录（/var/lib/korvane）；\n"
    "进程意外结束时，守护进程或下一次 repair 会把它写回。需要 root。\n"
    "Ctrl+C、SIGTERM、SIGHUP：做完并恢复当前一步后结束。\n"
    "--gui：按 Korvane 窗口的行协议输出（\"L 文本\"、\"P 进度\" 以及画磁盘图用的 D、R、E、V），\n"
    "       标准输入收到 stop 或关闭时停止。\n"
    "--report 文件：检测结束后写一份报告（概要、每一行结果、各段的位置、速度和结果）：\n"
    "       JSON 格式；文件名以 .html 结尾时写成 HTML（图在文件里），同名的 .json 放在旁边。\n"
    "       经 sudo 或 pkexec 运行时，报告以调用者的身份写入。\n"
    "\n"
    "退出状态：\n"
    "  0  检测的空间全部完好；没有需要恢复的数据\n"
    "  1  发现坏块或虚标容量，或有恢复未能完成\n"
    "  2  命令或选项不对\n"
    "  3  无法进行：找不到设备、被拒绝、没有安全的地方存放恢复记录、不是 root\n"
    "  4  按要求停止；当前一步已先恢复\n"
    "  5  有数据无法写回：已另行保存，见输出\n"
    "scan+capacity 的退出状态取两项中数字较大的一个；报告写不成时另有一行说明，退出状态不变。\n";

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

int CapacityCommand(const std::string& target, RawSink& out) {
  const CapacityReport report = CheckCapacity(target, out);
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

}  // namespace

int RawMain(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool gui = false;
  if (!args.empty() && args[0] == "--gui") {
    gui = true;
    args.erase(args.begin());
  }
  // --report FILE, after the command's words.
  std::string reportPath;
  bool reportGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--report") continue;
    reportGiven = true;
    if (i + 1 < args.size()) reportPath = args[i + 1];
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(std::min(i + 2, args.size())));
    break;
  }
  const std::string command = args.empty() ? "" : args[0];
  if (command == "--help" || command == "-h") {
    std::fputs(kHelpText, stdout);
    return kExitOk;
  }
  if (command == "--version") {
    std::printf("korvane-raw %s\n", kVersion);
    return kExitOk;
  }
  Output terminal(gui, !gui && ::isatty(2) != 0);
  const bool scan = command == "scan" && args.size() == 2;
  const bool repair = command == "repair" && args.size() == 1;
  const bool capacity = command == "capacity" && args.size() == 2;
  const bool both = command == "scan+capacity" && args.size() == 2;
  if ((!scan && !repair && !capacity && !both) || (reportGiven && (repair || reportPath.empty()))) {
    std::fputs(kHelpText, stderr);
    return kExitUsage;
  }
  // Everything the checks say also goes into the picture of the drive a report is made from.
  map::DriveMap drive;
  if (!repair) drive.SetIdentity({{"目标", args[1]}});
  map::MapSink out(drive, &terminal);
  std::vector<RawCheck> checks;
  if (scan || both) checks.push_back(RawCheck::kScan);
  if (capacity || both) checks.push_back(RawCheck::kCapacity);
  auto cannotRun = [&](const std::string& line) {
    out.Line(line);
    for (RawCheck check : checks) out.Verdict(check, line);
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
  if (scan) {
    status = ScanCommand(args[1], out);
  } else if (capacity) {
    status = CapacityCommand(args[1], out);
  } else if (both) {
    // One run for both, so that the window asks for the password once. RawExit grows with how
    // bad an end is, so the larger status tells the worse of the two.
    bool checkMayFollow = false;
    status = ScanCommand(args[1], out, &checkMayFollow);
    if (checkMayFollow) status = std::max(status, CapacityCommand(args[1], out));
  } else {
    if (repaired.repaired + repaired.kept + repaired.invalid == 0) out.Line("没有需要恢复的数据");
    status = repaired.clean() ? kExitOk : kExitDriveFaults;
  }
  guardian::Finish();
  if (!reportPath.empty()) WriteReport(reportPath, drive, terminal);
  return status;
}

}  // namespace korvane::raw
