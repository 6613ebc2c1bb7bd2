// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/stop_questions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMessageBox>
#include <QPushButton>
#include <atomic>
#include <optional>

#include "engine/drive/text_format.h"
#include "engine/i18n/tr.h"
#include "engine/raw/raw_opening.h"
#include "engine/run/stop_request.h"
#include "engine/verify/fill_folder.h"
#include "engine/verify/fill_verify.h"
#include "engine/verify/verify_words.h"
#include "ui/layer/afx_app.h"
#include "ui/layer/afx_wnd.h"
#include "ui/system/raw_helper.h"
#include "ui/ui_words.h"

namespace korvane::ui {

namespace {

std::atomic<bool> g_stopByUser{false};
std::atomic<bool> g_takenAsRoots{false};

// A box of two answers; true for the first. Esc and the close box are the second.
bool AskTwoWays(QWidget* owner, const char* name, const std::string& text, const std::string& first,
                const std::string& second) {
  return RunOnInterfaceThread([&]() -> bool {
    if (owner == nullptr) {
      CWnd* main = AfxGetMainWnd();
      owner = main != nullptr ? main->GetSafeHwnd() : nullptr;
    }
    QMessageBox box(QMessageBox::Question, QString::fromStdString(AfxGetAppName()),
                    QString::fromStdString(text), QMessageBox::NoButton,
                    owner != nullptr ? owner->window() : nullptr);
    box.setObjectName(QString::fromUtf8(name));
    box.setFont(AfxDialogFont());
    QPushButton* yes = box.addButton(QString::fromStdString(first), QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(QString::fromStdString(second), QMessageBox::RejectRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
  });
}

// Whether the fill folder under `root` is the caller's own (a FAT stick mounted for the user,
// say), so that the window may empty it without the helper.
bool FolderIsOurs(const std::string& root) {
  if (g_takenAsRoots.load()) return false;
  struct stat st {};
  return ::lstat((root + kFillFolderName).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid();
}

}  // namespace

void StopByUser() {
  g_stopByUser.store(true);
  RequestStop();
}
bool StoppedByUser() {
  return g_stopByUser.load();
}
void ForgetStopByUser() {
  g_stopByUser.store(false);
}

bool AskQuitDuringCheck(QWidget* owner) {
  return AskTwoWays(owner, "quitQuestion", words::QuitDuringCheck(), words::StopAndQuit(),
                    words::KeepChecking());
}

void OfferToRemoveStoppedFill(const std::string& target,
                              const std::function<void(const std::string&)>& onLine) {
  const std::string root = ResolveScanTarget(target).driveRoot;
  if (root.empty()) return;
  const std::optional<FillState> left = FindLeftoverFill(root);
  if (!left) return;
  if (!AskTwoWays(nullptr, "stoppedFillQuestion",
                  FillIn(words::StoppedFillQuestion(), {SizeText(left->written)}),
                  words::DeleteFillFiles(), words::KeepFillFiles()))
    return;
  if (FolderIsOurs(root)) {
    FillFolder::Problem problem;
    int error = 0;
    FillFolder folder = FillFolder::Open(root, false, &problem, &error);
    if (folder.valid() && folder.RemoveAll()) {
      onLine(LeftoverRemovedLine(SizeText(left->written)));
      return;
    }
  }
  // Root's files (the helper wrote them): the helper deletes them, in a run that writes nothing
  // else and keeps no history. The stop that ended the fill is not this run's.
  ClearStopRequest();
  raw::Invocation remove;
  remove.checks = {RawCheck::kVerify};
  remove.leftover = raw::Invocation::Leftover::kRemove;
  remove.noHistory = true;
  remove.targets = {target};
  const RawOutcome outcome = RunRawHelper(remove, [&onLine](const raw::Message& m) {
    if (m.kind == raw::MessageKind::kLine) onLine(m.text);
  });
  if (const std::string line = RawOutcomeLine(remove, outcome); !line.empty()) onLine(line);
}

namespace stop_seam {
void SetFilesTakenAsRoots(bool roots) {
  g_takenAsRoots.store(roots);
}
}  // namespace stop_seam

}  // namespace korvane::ui
