// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/helper/raw_main.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/access/exclusive_access.h"
#include "engine/drive/drive_list.h"
#include "engine/drive/full_io.h"
#include "engine/drive/volume_services.h"
#include "engine/helper/history_cli.h"
#include "engine/helper/run_checks.h"
#include "engine/history/history_record.h"
#include "engine/history/history_words.h"
#include "engine/i18n/language.h"
#include "engine/licence_notice.h"
#include "engine/map/drive_map.h"
#include "engine/raw/guardian.h"
#include "engine/raw/invocation.h"
#include "engine/raw/raw_opening.h"
#include "engine/raw/raw_protocol.h"
#include "engine/raw/raw_session.h"
#include "engine/raw/raw_words.h"
#include "engine/raw/repair.h"
#include "engine/report/batch_report.h"
#include "engine/report/report.h"
#include "engine/report/report_writer.h"
#include "engine/run/stop_request.h"
#include "engine/station/batch_run.h"
#include "engine/station/device_lock.h"
#include "engine/station/station_words.h"
#include "engine/verify/verify_seam.h"

namespace korvane::raw {

namespace {

constexpr const char* kVersion = KORVANE_VERSION;
constexpr const char* kVersionText = "korvane-raw " KORVANE_VERSION;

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
  void Fraction(RawCheck check, uint32_t permille) override {
    if (gui_) Write(1, EncodeFraction(check, permille) + "\n");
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
  void Busy() override {
    if (gui_) Write(1, EncodeBusy() + "\n");
  }
  // A protocol line as it is (a question to the window).
  void Raw(const std::string& line) {
    if (gui_) Write(1, line + "\n");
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

// The window's answers to U and M, in the order asked (one question at a time).
std::mutex g_answersMutex;
std::condition_variable g_answersCame;
std::deque<std::pair<bool, std::string>> g_answers;
bool g_inputClosed = false;

// The desktop's disk service through the window: a question on the protocol, its answer on the
// helper's input. No answer in time (or the window gone) is a no: the helper then does it itself.
// The wait outlasts the window's own (120 s for a disk service that flushes a slow stick), so a
// late answer is never taken for the next question's.
class WindowMounts : public access::DesktopMounts {
 public:
  explicit WindowMounts(Output& out) : out_(out) {}
  bool Unmount(const access::StickMount& m) override {
    return Ask(EncodeMountRequest(MessageKind::kUnmount, m.source, m.mountPoint), nullptr);
  }
  bool Mount(const access::StickMount& m, std::string* where) override {
    return Ask(EncodeMountRequest(MessageKind::kMount, m.source, m.mountPoint), where);
  }

 private:
  bool Ask(const std::string& question, std::string* where) {
    std::unique_lock lock(g_answersMutex);
    g_answers.clear();
    if (g_inputClosed) return false;
    lock.unlock();
    out_.Raw(question);
    lock.lock();
    if (!g_answersCame.wait_for(lock, std::chrono::seconds(180),
                                [] { return !g_answers.empty() || g_inputClosed; }) ||
        g_answers.empty())
      return false;
    const auto [yes, at] = g_answers.front();
    g_answers.pop_front();
    if (yes && where != nullptr) *where = at;
    return yes;
  }
  Output& out_;
};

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
    std::string where;
    if (const auto yes = DecodeMountAnswer(line, &where)) {
      std::lock_guard lock(g_answersMutex);
      g_answers.emplace_back(*yes, where);
      g_answersCame.notify_all();
    }
  });
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lines.Feed(buf, static_cast<std::size_t>(n));
  }
  {
    std::lock_guard lock(g_answersMutex);
    g_inputClosed = true;
    g_answersCame.notify_all();
  }
  RequestStop();
}

// `path` from the root: as it is when it already is, else under the working folder.
std::string WholePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char here[4096];
  if (::getcwd(here, sizeof here) == nullptr) return path;
  const std::string base = here;
  return base + (base.back() == '/' ? "" : "/") + path;
}

// What the drive behind `target` is; needs no root (sysfs and udev's files only).
int IdentifyCommand(const std::string& target) {
  const std::string device = ResolveScanTarget(target).device;
  int err = 0;
  const auto facts = device.empty() ? std::nullopt : ReadDriveFacts(device, &err);
  if (!facts) {
    std::fprintf(stderr, "%s\n", NoDriveOfTargetLine(target, err).c_str());
    return kExitCannotRun;
  }
  for (const auto& [name, value] : DriveFactPairs(*facts))
    std::printf("%s\n", FactLine(name, value).c_str());
  if (facts->sizeBytes > 0)
    std::printf("%s\n", FactLine(CapacityLabel(), SizeText(facts->sizeBytes)).c_str());
  if (const auto mount = FindMountOfDevice(device))
    std::printf("%s\n", FactLine(MountPointLabel(), mount->mountPoint).c_str());
  return kExitOk;
}

int ListCommand() {
  const auto drives = ListOfferedDrives(*MakeSystemDeviceDatabase(), ::getuid());
  for (const OfferedDrive& d : drives)
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", d.mountPoint.c_str(), d.device.c_str(), d.label.c_str(),
                d.fileSystem.c_str(), SizeText(d.sizeBytes).c_str(), d.what.c_str());
  if (drives.empty()) std::fprintf(stderr, "%s\n", NoSticksLine().c_str());
  return kExitOk;
}

// What the target is, as `identify` says it (no root needed): the report names the stick.
void NameTheStick(const std::string& target, map::DriveMap& drive) {
  std::vector<std::pair<std::string, std::string>> facts = {{TargetLabel(), target}};
  const std::string device = ResolveScanTarget(target).device;
  if (const auto known = device.empty() ? std::nullopt : ReadDriveFacts(device))
    for (auto& fact : DriveFactPairs(*known)) facts.push_back(std::move(fact));
  drive.SetIdentity(std::move(facts), 2);
}

// How one stick's run talks: on its own (the window's protocol or a terminal's lines), or as a
// worker of a batch, whose parent reads its protocol and passes stops on as signals.
struct RunMode {
  bool protocol = false;    // the window's line protocol on standard output
  bool watchInput = false;  // "stop" and the end of standard input stop the run
  bool progress = false;    // a terminal's progress line on standard error
  bool history = false;     // the run goes into the caller's history
  bool repairFirst = true;  // records left by an earlier run are put back first
};

// Still single-threaded: stop signals are held for the watcher thread, the reader being gone is
// no reason to die, and the guardian is forked before anything touches a drive.
bool StartGuarding(bool watchInput) {
  ::signal(SIGPIPE, SIG_IGN);
  const sigset_t stops = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  if (!guardian::Start()) return false;
  std::thread(WatchSignals).detach();
  if (watchInput) std::thread(WatchInput).detach();
  return true;
}

// The line and verdicts of checks that do not start.
int CannotRun(const Invocation& inv, RawSink& out, const std::string& line) {
  out.Line(line);
  for (RawCheck check : inv.checks.Ordered()) out.Verdict(check, line);
  return kExitCannotRun;
}

// The checks in one session, or a repair; the records left by an earlier run are put back first.
int RunWork(const Invocation& inv, const std::string& target, const RunMode& mode, RawSink& out,
            access::DesktopMounts* desktop) {
  const RepairReport repaired = mode.repairFirst ? RunPendingRepairs(&out) : RepairReport{};
  if (inv.action == Invocation::Action::kRepair) {
    if (repaired.repaired + repaired.kept + repaired.invalid + repaired.mountedBack == 0)
      out.Line(NothingToRepairLine());
    return ExitStatusOf(OutcomeOf(repaired));
  }
  // Opened for writing only where a check writes to the device (verify through the capacity
  // check it stands on, unless a test leaves that out).
  bool writes = false;
  for (RawCheck check : inv.checks.Ordered())
    writes = writes || (checks::InfoOf(check).writes &&
                        !(check == RawCheck::kVerify && verify_seam::SkipCapacityCheck()));
  const auto session = RawSession::Open(target, writes);
  session->UseDesktop(desktop);
  // One tester per stick, for as long as this run lives.
  std::unique_ptr<station::DeviceLock> lock;
  if (session->ok()) {
    lock = station::DeviceLock::Take(session->device());
    if (!lock->held()) return CannotRun(inv, out, station::LockLine(session->device(), *lock));
  }
  return RunChecks(inv, *session, out);
}

// A run that writes: root, the guardian, the work, the report.
int RunPrivileged(const Invocation& inv, const std::string& target, const std::string& reportPath,
                  const RunMode& mode) {
  Output terminal(mode.protocol, mode.progress);
  // Everything the checks say also goes into the picture of the drive a report is made from.
  map::DriveMap drive;
  if (inv.action == Invocation::Action::kChecks) NameTheStick(target, drive);
  map::MapSink out(drive, &terminal);
  if (::geteuid() != 0) return CannotRun(inv, out, NotRootLine());
  if (!StartGuarding(mode.watchInput)) return CannotRun(inv, out, GuardianFailedLine(errno));
  // The window asks the desktop to unmount and mount its stick, where it said it would.
  WindowMounts windowMounts(terminal);
  const bool viaWindow = inv.desktopMounts && mode.protocol && mode.watchInput;
  const int status = RunWork(inv, target, mode, out, viaWindow ? &windowMounts : nullptr);
  guardian::Finish();
  if (!reportPath.empty()) WriteReport(reportPath, drive, kVersion, terminal);
  // The window keeps its own runs; a run from the terminal goes into its caller's history.
  if (inv.action == Invocation::Action::kChecks && mode.history) {
    const auto outcome = history::RecordRunAsCaller(history::FromDriveMap(drive, target, status));
    if (const std::string line = history::OutcomeLine(outcome); !line.empty()) terminal.Line(line);
  }
  return status;
}

int RunOne(const Invocation& inv) {
  RunMode mode;
  mode.protocol = mode.watchInput = inv.gui;
  mode.progress = !inv.gui && ::isatty(2) != 0;
  mode.history = !inv.gui && !inv.noHistory;
  const std::string target = inv.targets.empty() ? std::string() : inv.targets.front();
  return RunPrivileged(inv, target, inv.reportPath, mode);
}

// Several sticks: one elevation, the earlier runs' records put back once (each stick named),
// then a worker per stick that runs what a run over one runs; the batch report last.
int RunBatch(const Invocation& inv) {
  Output terminal(inv.gui, false);
  if (::geteuid() != 0) {
    terminal.Line(NotRootLine());
    return kExitCannotRun;
  }
  ::signal(SIGPIPE, SIG_IGN);
  RunPendingRepairs(&terminal);
  std::vector<station::Stick> sticks;
  for (std::size_t i = 0; i < inv.targets.size(); ++i)
    sticks.push_back(station::StickOf(i, inv.targets[i]));
  auto reportOf = [&](const station::Stick& stick) {
    return inv.reportPath.empty()
               ? std::string()
               : station::InFolder(inv.reportPath, station::StickReportName(stick));
  };
  station::BatchSettings settings;
  settings.gui = inv.gui;
  settings.progress = !inv.gui && ::isatty(2) != 0;
  auto ends = station::RunBatch(sticks, settings, [&](std::size_t place) {
    RunMode mode;
    mode.protocol = true;
    // Its input: the window's answers, passed on by the batch (and its end: the batch's).
    mode.watchInput = inv.desktopMounts;
    mode.history = !inv.gui && !inv.noHistory;
    mode.repairFirst = false;
    return RunPrivileged(inv, inv.targets[place], reportOf(sticks[place]), mode);
  });
  const int status = station::WorstStatus(ends);
  if (!inv.reportPath.empty()) {
    std::vector<station::BatchRow> rows;
    const auto now = static_cast<int64_t>(std::time(nullptr));
    for (std::size_t i = 0; i < sticks.size(); ++i)
      rows.push_back(station::RowOf(sticks[i], ends[i], station::StickReportName(sticks[i]), now));
    station::MarkSharedSerials(rows);
    const std::string date = map::NowText();
    WriteReportFiles(
        {{station::BatchFile(inv.reportPath, "html"), station::BatchHtml(rows, kVersion, date)},
         {station::BatchFile(inv.reportPath, "csv"), station::BatchCsv(rows)},
         {station::BatchFile(inv.reportPath, "json"), station::BatchJson(rows, kVersion, date)}},
        terminal);
  }
  return status;
}

}  // namespace

int RawMain(int argc, char** argv) {
  // The caller's locale first, so that a command line that does not parse is answered in it.
  i18n::SetLanguage(i18n::ChooseLanguage(i18n::ReadLocaleEnvironment(), i18n::CatalogLanguages()));
  const std::optional<Invocation> inv = Invocation::Parse(argc, argv);
  if (inv && !inv->language.empty()) i18n::SetLanguage(inv->language);
  if (!inv) {
    std::fputs(HelpText().c_str(), stderr);
    return kExitUsage;
  }
  switch (inv->action) {
    case Invocation::Action::kHelp:
      std::fputs(HelpText().c_str(), stdout);
      return kExitOk;
    case Invocation::Action::kVersion:
      std::printf("%s\n%s", kVersionText, kLicenceNotice);
      return kExitOk;
    // Facts only: no root, no guardian, nothing written.
    case Invocation::Action::kIdentify:
      return IdentifyCommand(inv->targets.front());
    case Invocation::Action::kList:
      return ListCommand();
    case Invocation::Action::kHistory: {
      history::HistoryOptions options;
      options.csv = inv->csv;
      if (!inv->targets.empty()) options.what = inv->targets.front();
      return history::PrintHistory(options, stdout);
    }
    case Invocation::Action::kChecks:
    case Invocation::Action::kRepair:
      break;
  }
  // Out of the caller's working folder, which may be on the stick and would keep it busy: the
  // paths given relative to it are made whole first.
  Invocation run = *inv;
  for (std::string& target : run.targets) target = WholePath(target);
  if (!run.reportPath.empty()) run.reportPath = WholePath(run.reportPath);
  if (::chdir("/") != 0) {
    // Nothing depends on it but the unmount, which then names this process as a holder.
  }
  return run.targets.size() > 1 ? RunBatch(run) : RunOne(run);
}

}  // namespace korvane::raw
