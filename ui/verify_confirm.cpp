// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/verify_confirm.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <cstdio>
#include <limits>
#include <mutex>
#include <thread>

#include "engine/drive/text_format.h"
#include "engine/drive/volume_services.h"
#include "engine/measure/throughput_probe.h"
#include "engine/raw/raw_opening.h"
#include "engine/verify/fill_verify.h"
#include "res/resource.h"
#include "ui/afx_app.h"
#include "ui/disk_check.h"
#include "ui/raw_helper.h"
#include "ui/ui_words.h"

namespace korvane::ui {

namespace {

// Guards g_answer, which SetAnswer writes and AskVerify reads.
std::mutex g_answerMutex;
std::function<bool(const VerifyFacts&, VerifyChoice*)> g_answer;

// Decimal megabytes, rounded down: 1,999,999 bytes are 1 MB.
uint64_t WholeMB(uint64_t bytes) {
  return bytes / 1000000;
}

std::string DurationText(double seconds) {
  return words::AboutSeconds(static_cast<uint64_t>(seconds + 0.5));
}

std::string Speed(double mbps) {
  return FixedText(mbps, 1);
}

}  // namespace

// The data is written once and read back once, so the two times add up: 16 GB at 10 and 20 MB/s
// take 1600 + 800 = 2400 seconds. 0 stands for unknown, which also keeps a zero speed out of the
// division.
double EstimateVerifySeconds(uint64_t bytes, double writeMBps, double readMBps) {
  if (writeMBps <= 0 || readMBps <= 0) return 0;
  return double(bytes) / (writeMBps * 1e6) + double(bytes) / (readMBps * 1e6);
}

void ApplyVerifyChoice(const VerifyFacts& facts, const VerifyChoice& choice,
                       raw::Invocation* invocation) {
  // Both fields are set afresh, so nothing from an earlier use of the invocation remains.
  invocation->limitMB = 0;
  invocation->leftover = raw::Invocation::Leftover::kAsk;
  // Going on with the earlier run returns before the amount is looked at, matching the box, where
  // the amount is then disabled.
  if (facts.leftover && choice.continueLeftover) {
    invocation->leftover = raw::Invocation::Leftover::kContinue;
    return;
  }
  // A limit is set only if it cuts the plan. With 8,000,500,000 bytes planned, choosing 5000 sets
  // 5000, but choosing the full 8000 leaves 0, so the odd half megabyte is not cut off.
  if (choice.limitMB != 0 && choice.limitMB < WholeMB(facts.planBytes))
    invocation->limitMB = choice.limitMB;
  // Declining to go on deletes the earlier run's files first.
  if (facts.leftover) invocation->leftover = raw::Invocation::Leftover::kFresh;
}

// On a refusal in the dialog `choice` stays as it was.
bool AskVerify(QWidget* parent, const VerifyFacts& facts, VerifyChoice* choice) {
  {
    std::lock_guard lock(g_answerMutex);
    // The lock is held during this call, so the function must not call SetAnswer itself; the mutex
    // is not recursive.
    if (g_answer) return g_answer(facts, choice);
  }
  QDialog box(parent);
  box.setWindowTitle(QString::fromStdString(words::VerifyBoxTitle()));
  box.setFont(AfxDialogFont());
  auto* layout = new QVBoxLayout(&box);
  // A plan below one megabyte rounds down to 0; raising it to 1 keeps the spin box's range valid.
  const uint64_t planMB = std::max<uint64_t>(WholeMB(facts.planBytes), 1);
  const std::string text =
      FillIn(words::VerifyBoxFacts(), {FillSizeText(facts.freeBytes), FillSizeText(facts.planBytes),
                                       FillSizeText(facts.reserveBytes)});
  auto* facts1 = new QLabel(QString::fromStdString(text));
  layout->addWidget(facts1);
  auto* estimate = new QLabel;
  estimate->setWordWrap(true);
  layout->addWidget(estimate);
  auto* amountRow = new QHBoxLayout;
  amountRow->addWidget(new QLabel(QString::fromStdString(words::VerifyAmount())));
  auto* amount = new QSpinBox;
  // QSpinBox counts in int, so the maximum is capped below 2,147,483,647 before the cast.
  amount->setRange(1, static_cast<int>(std::min<uint64_t>(planMB, 2000000000)));
  amount->setValue(amount->maximum());
  amount->setSuffix(QStringLiteral(" MB"));
  amount->setAccessibleName(QString::fromStdString(words::VerifyAmountName()));
  amountRow->addWidget(amount, 1);
  layout->addLayout(amountRow);
  // Stays null without a leftover, so each later use tests it first.
  QCheckBox* resume = nullptr;
  if (facts.leftover) {
    resume = new QCheckBox(QString::fromStdString(
        FillIn(words::VerifyResume(), {FillSizeText(facts.leftover->written)})));
    resume->setChecked(true);
    layout->addWidget(resume);
  }
  auto update = [&] {
    const bool going = resume != nullptr && resume->isChecked();
    amount->setEnabled(!going);
    // Going on counts what is still to be written: 8 GB planned and 3 GB written leave 5 GB. The
    // cast comes before the multiplication, because 5000 MB in bytes no longer fits an int.
    const uint64_t bytes = going ? facts.leftover->planned - facts.leftover->written
                                 : uint64_t(amount->value()) * 1000000;
    const double s = EstimateVerifySeconds(bytes, facts.writeMBps, facts.readMBps);
    estimate->setText(QString::fromStdString(
        s > 0 ? FillIn(words::VerifyEstimate(),
                       {DurationText(s), Speed(facts.writeMBps), Speed(facts.readMBps)})
              : words::VerifyNoEstimate()));
  };
  QObject::connect(amount, &QSpinBox::valueChanged, &box, update);
  if (resume != nullptr) QObject::connect(resume, &QCheckBox::toggled, &box, update);
  // The values were set before the signals were connected, so the first estimate and the amount's
  // enabled state need this call.
  update();
  layout->addWidget(new QLabel(QString::fromStdString(words::VerifyDontPull())));
  auto* buttons = new QDialogButtonBox;
  QPushButton* start = buttons->addButton(QString::fromStdString(words::VerifyStart()),
                                          QDialogButtonBox::AcceptRole);
  buttons->addButton(QString::fromStdString(words::VerifyCancel()), QDialogButtonBox::RejectRole);
  start->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  layout->addWidget(buttons);
  if (box.exec() != QDialog::Accepted) return false;
  choice->continueLeftover = resume != nullptr && resume->isChecked();
  choice->limitMB = uint64_t(amount->value());
  return true;
}

namespace verify_confirm_seam {
// An empty function brings the dialog back.
void SetAnswer(std::function<bool(const VerifyFacts&, VerifyChoice*)> answer) {
  std::lock_guard lock(g_answerMutex);
  g_answer = std::move(answer);
}
}  // namespace verify_confirm_seam

// Gathers the drive's facts, times a short trial, asks, and writes the answer into `invocation`.
// False means the user declined, and `invocation` is then unchanged.
bool CDiskCheck::ConfirmVerify(raw::Invocation* invocation) {
  const std::string target = helper_seam::Target().empty() ? m_strWorkFile : helper_seam::Target();
  const std::string root = ResolveScanTarget(target).driveRoot;
  VerifyFacts facts;
  uint64_t total = 0;
  GetDiskFreeSpaceEx(root, &facts.freeBytes, &total);
  facts.reserveBytes = FillReserveBytes(facts.freeBytes);
  facts.planBytes = PlanFillBytes(facts.freeBytes, 0);
  facts.leftover = FindLeftoverFill(root);
  // A short trial on the work file for the estimate: 16 MiB written and read unbuffered. A slow
  // stick takes seconds: the trial runs beside the window, which keeps painting and showing the
  // checks' lines; clicks and keys wait until the trial is over, so nothing starts twice.
  BeginWaitCursor();
  const BlockPlan trial{1u << 20, 16};
  ThroughputResult speeds;
  // Atomic because the worker sets it while the window's thread polls it. `speeds` is a plain
  // struct and is read only after the join.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    RunThroughputProbe(this, &trial, &speeds);
    done = true;
  });
  {
    // Shown only when the trial takes a while, so that a fast stick shows no flash of it.
    QProgressDialog note(QString::fromStdString(words::VerifyTrialNote()), QString(), 0, 0,
                         GetSafeHwnd());
    note.setWindowTitle(QString::fromStdString(words::VerifyBoxTitle()));
    note.setWindowModality(Qt::WindowModal);
    // QProgressDialog starts a timer of its own to show itself. The huge duration and reset() stop
    // that, leaving the showing to the poll below.
    note.setMinimumDuration(std::numeric_limits<int>::max());
    note.reset();
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    bool shown = false;
    // Runs in the window's thread, so the worker touches neither the loop nor the note. A trial of
    // 250 ms ends without the note having appeared.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (done) {
        loop.quit();
      } else if (!shown && waited.elapsed() > 300) {
        shown = true;
        note.show();
      }
    });
    poll.start(20);
    // Should the worker finish between this test and exec(), the next tick of the poll still ends
    // the loop.
    if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  // The worker uses locals of this function by reference, so it has to end before they do.
  worker.join();
  EndWaitCursor();
  // From units of 1024 bytes a second to decimal MB/s, as the estimate expects: 10240 becomes
  // about 10.49.
  facts.writeMBps = speeds.dWriteSpeed * 1024 / 1e6;
  facts.readMBps = speeds.dReadSpeed * 1024 / 1e6;
  VerifyChoice choice;
  if (!AskVerify(GetSafeHwnd(), facts, &choice)) return false;
  ApplyVerifyChoice(facts, choice, invocation);
  return true;
}

}  // namespace korvane::ui
