#include "engine/helper/raw_main.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "engine/capacity/capacity_check.h"
#include "engine/drive/full_io.h"
#include "engine/licence_notice.h"
#include "engine/raw/guardian.h"
#include "engine/raw/raw_protocol.h"
#include "engine/raw/repair.h"
#include "engine/scan/bad_block_scan.h"
#include "engine/test_page_state.h"

namespace korvane::raw {

namespace {

constexpr const char* kVersionText = "korvane-raw 1.0.0.1";

constexpr const char* kHelpText =
    "用法：korvane-raw [--gui] scan 路径|设备   对路径所在的磁盘（或磁盘设备本身）做坏块检测\n"
    "      korvane-raw [--gui] capacity 路径|设备  黑块检测：检查磁盘是否虚标容量，找出真实容量\n"
    "      korvane-raw [--gui] scan+capacity 路径|设备\n"
    "                                       先做坏块检测，再做黑块检测（只需授权一次）；\n"
    "                                       "
    "坏块检测被停止、无法开始或有数据未能写回时不做黑块检测\n"
    "      korvane-raw [--gui] repair          恢复上次中断的检测留下的数据\n"
    "      korvane-raw --help | --version\n"
    "\n"
    "每一步写入前，该步的原数据先写入系统盘上的恢复记录（/var/lib/korvane）；\n"
    "进程意外结束时，守护进程或下一次 repair 会把它写回。需要 root。\n"
    "Ctrl+C、SIGTERM、SIGHUP：做完并恢复当前一步后结束。\n"
    "--gui：按 Korvane 窗口的行协议输出（\"L 文本\"、\"P 进度\"），标准输入收到 stop "
    "或关闭时停止。\n"
    "\n"
    "退出状态：\n"
    "  0  检测的空间全部完好；没有需要恢复的数据\n"
    "  1  发现坏块或虚标容量，或有恢复未能完成\n"
    "  2  命令或选项不对\n"
    "  3  无法进行：找不到设备、被拒绝、没有安全的地方存放恢复记录、不是 root\n"
    "  4  按要求停止；当前一步已先恢复\n"
    "  5  有数据无法写回：已另行保存，见输出\n"
    "scan+capacity 的退出状态取两项中数字较大的一个。\n";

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
int ScanCommand(const std::string& target, Output& out, bool* checkMayFollow = nullptr) {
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

int CapacityCommand(const std::string& target, Output& out) {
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

}  // namespace

int RawMain(int argc, char** argv) {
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
  Output out(gui, !gui && ::isatty(2) != 0);
  const bool scan = command == "scan" && at + 2 == argc;
  const bool repair = command == "repair" && at + 1 == argc;
  const bool capacity = command == "capacity" && at + 2 == argc;
  const bool both = command == "scan+capacity" && at + 2 == argc;
  if (!scan && !repair && !capacity && !both) {
    std::fputs(kHelpText, stderr);
    return kExitUsage;
  }
  if (::geteuid() != 0) {
    out.Line("权限不够（需要 root）");
    return kExitCannotRun;
  }

  // Still single-threaded: stop signals are held for the watcher thread, the reader being gone is
  // no reason to die, and the guardian is forked before anything touches a drive.
  ::signal(SIGPIPE, SIG_IGN);
  const sigset_t stops = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  if (!guardian::Start()) {
    out.Line(std::string("无法启动守护进程（") + std::strerror(errno) + "），未写入任何数据");
    return kExitCannotRun;
  }
  std::thread(WatchSignals).detach();
  if (gui) std::thread(WatchInput).detach();

  const RepairReport repaired = RunPendingRepairs(&out);
  int status = kExitOk;
  if (scan) {
    status = ScanCommand(argv[at + 1], out);
  } else if (capacity) {
    status = CapacityCommand(argv[at + 1], out);
  } else if (both) {
    // One run for both, so that the window asks for the password once. RawExit grows with how
    // bad an end is, so the larger status tells the worse of the two.
    bool checkMayFollow = false;
    status = ScanCommand(argv[at + 1], out, &checkMayFollow);
    if (checkMayFollow) status = std::max(status, CapacityCommand(argv[at + 1], out));
  } else {
    if (repaired.repaired + repaired.kept + repaired.invalid == 0) out.Line("没有需要恢复的数据");
    status = repaired.clean() ? kExitOk : kExitDriveFaults;
  }
  guardian::Finish();
  return status;
}

}  // namespace korvane::raw
