/*
 * Turns one command line into a drive check, a repair or a listing, and an exit status.
 * Identifying and listing answer right after the arguments are read; everything else needs root
 * and keeps a fixed order: stop signals blocked, guardian forked, watcher threads started, pending
 * records written back, the command run, the guardian dismissed. The checks report through one
 * Output, while the watcher threads do no more than call RequestStop(). Each check's report then
 * becomes closing lines and a status, in which data that could not be put back outranks the other
 * outcomes.
 */
#include "engine/raw/helper/raw_main.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "engine/capacity/capacity_check.h"
#include "engine/drive/drive_list.h"
#include "engine/drive/volume_services.h"
#include "engine/raw/guardian.h"
#include "engine/raw/raw_opening.h"
#include "engine/raw/raw_protocol.h"
#include "engine/raw/repair.h"
#include "engine/scan/scan_report.h"
#include "engine/test_page_state.h"

namespace korvane::raw {

namespace {

constexpr const char* kVersionText = "korvane-raw 1.0.0.1";

// Goes to standard output when asked for and to standard error after a wrong command line. The
// commands and exit statuses are plain text here, so a change to RawMain's parsing or to the
// status values has to be repeated in it.
constexpr const char* kHelpText =
    "用法：korvane-raw [--gui] scan 路径|设备   对路径所在的磁盘（或磁盘设备本身）做坏块检测\n"
    "      korvane-raw [--gui] capacity 路径|设备  黑块检测：检查磁盘是否虚标容量，找出真实容量\n"
    "      korvane-raw [--gui] scan+capacity 路径|设备\n"
    "                                       先做坏块检测，再做黑块检测（只需授权一次）；\n"
    "                                       "
    "坏块检测被停止、无法开始或有数据未能写回时不做黑块检测\n"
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

// Lines and progress, on standard output (and standard error for a terminal's progress). Only the
// main thread writes.
class Output : public WindowOps {
 public:
  Output(bool gui, bool progress) : gui_(gui), progress_(progress) {}
  void AddString(const std::string& line) override {
    // Progress text ends without a newline, so a line printed now would run into it; wipe it
    // first. With --gui shown_ stays false and nothing is wiped.
    ClearProgress();
    Write(1, (gui_ ? EncodeLine(MessageKind::kLine, line) : line) + "\n");
  }
  void SetWindowText(const std::string& text) override {
    if (gui_) {
      Write(1, EncodeLine(MessageKind::kProgress, text) + "\n");
    } else if (progress_) {
      // The carriage return goes back to column one and the escape erases what a longer earlier
      // text left behind. An empty text thus just clears the line, and shown_ turns false.
      Write(2, "\r" + text + "\033[K");
      shown_ = !text.empty();
    }
  }
  // Printed lines cannot be taken back: the list reports itself empty, and deleting does nothing.
  int GetCount() override { return 0; }
  void DeleteString(int) override {}
  void EnableWindow(bool) override {}
  void ClearProgress() {
    if (shown_) Write(2, "\r\033[K");
    shown_ = false;
  }

 private:
  static void Write(int fd, const std::string& s) {
    // write() may take only part of the text, say 4096 of 6000 bytes; the next round goes on from
    // `done`.
    std::size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the reader is gone: carry on, the work still ends safely
      done += static_cast<std::size_t>(n);
    }
  }
  bool gui_, progress_, shown_ = false;
};

// One set for both blocking and sigwait(): a signal waited for but not blocked could still end the
// process by its default action.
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
  // A read can end in the middle of a line: "st" waits here until "op\n" arrives. One read may
  // also bring several lines, hence the inner loop.
  std::string pending;
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == kStopCommand) RequestStop();
    }
  }
  // Reached at end of input and on a read error alike.
  RequestStop();
}

// `checkMayFollow`: whether the drive is in a state the capacity check may start from.
int ScanCommand(const std::string& target, Output& out, bool* checkMayFollow = nullptr) {
  const ScanReport report = RunBadBlockScanOn(target, &out, &out);
  out.SetWindowText("");
  const std::string tested = std::to_string(report.testedSteps);
  const std::string good = std::to_string(report.goodSteps);
  switch (report.end) {
    case ScanReport::End::kCompleted:
      out.AddString("完好的磁盘容量" + good + "M");
      break;
    case ScanReport::End::kStopped:
      out.AddString("检测已中止：已测试" + tested + "M，其中完好" + good + "M");
      break;
    case ScanReport::End::kHalted:
      out.AddString("检测未完成：已测试" + tested + "M，其中完好" + good + "M");
      break;
    case ScanReport::End::kNotStarted:
      break;  // the reason is the last line already
  }
  // Independent of how the scan ended, so it can follow any of the closing lines above.
  if (!report.pendingRecord.empty())
    out.AddString("检测中断：未能写回的原数据保存在恢复记录 " + report.pendingRecord +
                  " 中，磁盘恢复正常后请运行 " + kRepairCommand + " 写回");
  if (checkMayFollow != nullptr)
    *checkMayFollow = report.end != ScanReport::End::kNotStarted &&
                      report.end != ScanReport::End::kStopped && report.notRestoredSteps == 0 &&
                      report.pendingRecord.empty();
  // Checked before the end itself: a stopped scan with one step not put back returns
  // kExitNotRestored, not kExitStopped.
  if (report.notRestoredSteps > 0) return kExitNotRestored;
  switch (report.end) {
    case ScanReport::End::kNotStarted:
      return kExitCannotRun;
    case ScanReport::End::kStopped:
      return kExitStopped;
    case ScanReport::End::kHalted:
      // A halted scan counts as a drive fault only if some tested step was not good: 500 tested
      // and 498 good is a fault, 500 and 500 is kExitCannotRun.
      return report.testedSteps > static_cast<uint64_t>(report.goodSteps) ? kExitDriveFaults
                                                                          : kExitCannotRun;
    case ScanReport::End::kCompleted:
      break;
  }
  return static_cast<uint64_t>(report.goodSteps) == report.testedSteps ? kExitOk : kExitDriveFaults;
}

int CapacityCommand(const std::string& target, Output& out) {
  const CapacityReport report = RunCapacityCheckOn(target, &out, &out);
  out.SetWindowText("");
  for (const std::string& line : CapacityVerdictLines(report)) out.AddString(line);
  if (report.unrestored) return kExitNotRestored;
  switch (report.end) {
    case CapacityReport::End::kNotStarted:
      return kExitCannotRun;
    case CapacityReport::End::kStopped:
      return kExitStopped;
    // Unlike a halted scan, this gives no verdict on the drive by its status; `kind` decides it
    // only after a completed check.
    case CapacityReport::End::kHalted:
      return kExitCannotRun;
    case CapacityReport::End::kCompleted:
      break;
  }
  return report.kind == CapacityReport::Kind::kGood ? kExitOk : kExitDriveFaults;
}

// What the drive behind `target` is; needs no root (sysfs and udev's files only).
int IdentifyCommand(const std::string& target) {
  // With no device found, the facts are not read and err stays 0, so the message below carries no
  // reason in brackets.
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
  // On standard error, so that standard output holds nothing but tab-separated rows. An empty list
  // is still a success.
  if (drives.empty()) std::fputs("没有已挂载的 U 盘\n", stderr);
  return kExitOk;
}

}  // namespace

int RawMain(int argc, char** argv) {
  bool gui = false;
  int at = 1;
  // Recognised only as the first argument. From here `at` is the command's index: for "--gui scan
  // /mnt/x" argc is 4 and at is 2, so at + 2 == argc means exactly one target.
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
    std::puts(kVersionText);
    return kExitOk;
  }
  // Facts only: no root, no guardian, nothing written.
  if (command == "identify" && at + 2 == argc) return IdentifyCommand(argv[at + 1]);
  // Both print plain text even with --gui; with a wrong number of operands they fall through to
  // the usage text.
  if (command == "list" && at + 1 == argc) return ListCommand();
  // Progress is drawn only when standard error is a terminal, which keeps escape codes out of
  // redirected output.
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
    out.AddString("权限不够（需要 root）");
    return kExitCannotRun;
  }

  // Still single-threaded: stop signals are held for the watcher thread, the reader being gone is
  // no reason to die, and the guardian is forked before anything touches a drive.
  ::signal(SIGPIPE, SIG_IGN);
  const sigset_t stops = StopSignals();
  // Threads created later inherit this mask, which leaves the signals to sigwait(). The forked
  // guardian inherits it too and clears it for itself.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  if (!guardian::Start()) {
    out.AddString(std::string("无法启动守护进程（") + std::strerror(errno) + "），未写入任何数据");
    return kExitCannotRun;
  }
  // Detached because its loop has no end; it goes when the process exits.
  std::thread(WatchSignals).detach();
  // Without --gui standard input is left alone: its end, as with /dev/null, would otherwise count
  // as a stop.
  if (gui) std::thread(WatchInput).detach();

  // Runs before every command, so data left over from an earlier run is back in place before a new
  // check writes. Only the repair command uses the result.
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
    // For example, bad blocks (1) followed by a stopped capacity check (4) give 4. When the second
    // check is skipped, the scan's status stands.
    if (checkMayFollow) status = std::max(status, CapacityCommand(argv[at + 1], out));
  } else {
    if (repaired.repaired + repaired.kept + repaired.invalid == 0)
      out.AddString("没有需要恢复的数据");
    status = repaired.clean() ? kExitOk : kExitDriveFaults;
  }
  // Without this the guardian would take the closing pipe for a death and write pending records
  // back itself. It also waits for the guardian to exit.
  guardian::Finish();
  return status;
}

}  // namespace korvane::raw
