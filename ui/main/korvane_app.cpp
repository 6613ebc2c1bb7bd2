// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/korvane_app.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <cerrno>
#include <memory>
#include <set>
#include <vector>

#include "engine/drive/device_identity.h"
#include "engine/drive/volume_services.h"
#include "engine/drive/work_file.h"
#include "engine/i18n/tr.h"
#include "engine/raw/repair.h"
#include "engine/run/stop_request.h"
#include "engine/station/device_lock.h"
#include "ui/main/drive_choice.h"
#include "ui/main/korvane_dlg.h"
#include "ui/main/relocation.h"
#include "ui/station/station_window.h"
#include "ui/system/raw_helper.h"
#include "ui/system/udisks_drives.h"
#include "ui/ui_words.h"

namespace korvane::ui {

CKorvaneApp theApp;

namespace {

unsigned RepairThreadProc(void* pParam) {
  auto* lines = static_cast<std::vector<std::string>*>(pParam);
  const RawOutcome outcome = RunRawHelper(RepairInvocation(), [lines](const raw::Message& m) {
    if (m.kind == raw::MessageKind::kLine) lines->push_back(m.text);
  });
  if (const std::string line = RawOutcomeLine(RepairInvocation(), outcome); !line.empty())
    lines->push_back(line);
  return 0;
}

}  // namespace

void RunStation() {
  CStationWindow station;
  station.exec();
  // The running sticks finish the step in hand; what they said last still goes to the history.
  if (AfxGetRunningThreadCount() > 0) {
    RequestStop();
    AfxWaitForThreadsServingEvents();
  }
  station.TakeFeed();
}

std::vector<std::string> RepairOfferLines(const std::vector<PendingRepair>& pending) {
  std::vector<std::string> lines;
  std::set<std::string> named;
  for (const PendingRepair& p : pending) {
    if (p.device.empty() || station::HeldByATester(p.device) || !named.insert(p.device).second)
      continue;
    const auto facts = ReadDriveFacts(p.device);
    if (!facts) continue;  // gone between the listing and now
    const std::string size = SizeText(facts->sizeBytes);
    const std::string what = DriveTitle(*facts);
    lines.push_back(what.empty() ? FillIn(words::RepairDriveSizeOnly(), {p.device, size})
                                 : FillIn(words::RepairDrive(), {p.device, what, size}));
  }
  return lines;
}

namespace {

// The offer in the interface's words; true for 现在恢复. Esc and the close button mean later.
bool AskToRepairNow(const std::vector<std::string>& sticks) {
  std::string list;
  for (const std::string& line : sticks) list += "\n    " + line;
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(AfxGetAppName()),
                  QString::fromStdString(FillIn(words::RepairOffer(), {list})));
  box.setFont(AfxDialogFont());
  QPushButton* now =
      box.addButton(QString::fromStdString(words::RepairNow()), QMessageBox::AcceptRole);
  QPushButton* later =
      box.addButton(QString::fromStdString(words::RepairLater()), QMessageBox::RejectRole);
  box.setDefaultButton(now);
  box.setEscapeButton(later);
  box.exec();
  return box.clickedButton() == now;
}

}  // namespace

bool RepairPendingAtStart() {
  const std::vector<std::string> sticks = RepairOfferLines(PendingRepairs());
  if (sticks.empty()) return true;
  const bool now = AskToRepairNow(sticks);
  if (StopRequested()) return false;
  if (!now) return true;

  // On a worker, so that the windows and the end signals are served while the helper runs.
  std::vector<std::string> lines;
  CWinApp* app = AfxGetApp();
  if (app != nullptr) app->BeginWaitCursor();
  AfxBeginThread(RepairThreadProc, &lines);
  AfxWaitForThreadsServingEvents();
  if (app != nullptr) app->EndWaitCursor();
  if (StopRequested()) return false;
  std::string text = words::RepairResults();
  for (const std::string& line : lines) text += "\n" + line;
  AfxMessageBox(text);
  return !StopRequested();
}

BOOL CKorvaneApp::InitInstance() {
  CWinApp::InitInstance();
  // What an interrupted test left on a drive goes back before any new work on it.
  if (!RepairPendingAtStart()) return FALSE;
  if (StationRequested()) {
    RunStation();
    return FALSE;
  }
  const DriveChoice choice =
      ChooseTestDrive({RequestedDrivePath(), StickProgramPath(), OfferedDrivesNow});
  if (choice.station) {
    RunStation();
    return FALSE;
  }
  if (!choice.go) {
    m_nExitCode = choice.exitStatus;
    return FALSE;
  }
  {
    CKorvaneDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // A test still running finishes its current step (a scan step restores its data) and
    // stops; its window calls are served meanwhile, so the windows stay until then.
    if (AfxGetRunningThreadCount() > 0) {
      RequestStop();
      AfxWaitForThreadsServingEvents();
    }
    DeleteFile(GetWorkFilePath());
    m_pMainWnd = nullptr;
  }
  return FALSE;
}

namespace {
int g_signalPipe[2] = {-1, -1};

void OnEndSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(g_signalPipe[1], &byte, 1);
  errno = saved;
}
}  // namespace

void CatchEndSignals() {
  if (g_signalPipe[0] >= 0) return;
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

void ServeEndSignals() {
  if (g_signalPipe[0] < 0 || QCoreApplication::instance() == nullptr) return;
  auto* notifier =
      new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char buffer[64];
    while (read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    EndOnSignal();
  });
}

void EndOnSignal() {
  RequestStop();
  CWnd* main = AfxGetMainWnd();
  QWidget* mainWidget = main ? main->GetSafeHwnd() : nullptr;
  // Boxes over the main window first (the about box, a message), each closed as Esc would.
  for (int guard = 0; guard < 16; ++guard) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == mainWidget) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }
  if (main != nullptr) main->SendMessage(WM_SYSCOMMAND, SC_CLOSE);
}

}  // namespace korvane::ui
