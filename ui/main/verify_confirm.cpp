// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/verify_confirm.h"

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
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <thread>

#include "engine/drive/device_identity.h"
#include "engine/drive/mount_info.h"
#include "engine/drive/text_format.h"
#include "engine/drive/volume_services.h"
#include "engine/history/history_record.h"
#include "engine/i18n/tr.h"
#include "engine/raw/raw_opening.h"
#include "engine/verify/fill_verify.h"
#include "res/resource.h"
#include "ui/history/history_keeper.h"
#include "ui/layer/afx_app.h"
#include "ui/main/disk_check.h"
#include "ui/system/raw_helper.h"
#include "ui/ui_words.h"

namespace korvane::ui {

namespace {

// Guards g_answer. AskVerify holds it for the whole call of the answer, and std::mutex is not
// recursive, so an answer must not call SetAnswer itself.
std::mutex g_answerMutex;
std::function<bool(const VerifyFacts&, VerifyChoice*)> g_answer;

// Rounds down to whole MiB: 1,048,575 bytes give 0, so a caller that needs at least 1 has to raise
// it.
uint64_t WholeMB(uint64_t bytes) {
  return bytes >> 20;
}

// Adding 0.5 before the cast rounds to the nearest second: 89.6 becomes 90, 89.4 becomes 89.
std::string DurationText(double seconds) {
  return words::AboutSeconds(static_cast<uint64_t>(seconds + 0.5));
}

// What the stick's last fill measured past its cache, from the history (MiB/s there).
KnownSpeeds LastFillSpeeds(const std::string& root) {
  // Goes from the root to its device, from there to the drive's facts and so to the key its runs
  // are kept under. A step that fails gives empty speeds, and the estimate then has only the trial
  // to go by.
  const std::string device = ResolveScanTarget(root).device;
  if (device.empty()) return {};
  const std::optional<DriveFacts> drive = ReadDriveFacts(device);
  if (!drive) return {};
  const auto mount = FindMountOfDevice(device);
  const history::RunRecord stick = history::StickOf(*drive, mount ? mount->fsType : "");
  HistoryKeeper& keeper = HistoryKeeper::Instance();
  std::vector<history::RunRecord> runs;
  // The order matters: the store is asked only once Ensure has succeeded.
  if (!keeper.Ensure().ok() || !keeper.store().LastRuns(history::StickKey(stick), 10, &runs).ok())
    return {};
  // The history counts in MiB/s, FillPace in MB/s: 100 MiB/s there is 104.8576 MB/s here.
  constexpr double kMiBInMB = 1.048576;
  // The first run that fits wins. Runs without a write speed are passed over, and so are those
  // recorded with another claimed capacity. The read speed is not tested, so it may come back as
  // 0.
  for (const history::RunRecord& r : runs)
    if (r.check.find("verify") != std::string::npos && r.sustainedWriteMBps > 0 &&
        r.claimedBytes == stick.claimedBytes)
      return {r.sustainedWriteMBps * kMiBInMB, r.sustainedReadMBps * kMiBInMB};
  return {};
}

}  // namespace

// Builds three lines: the times, what the write speed rests on, and what the read speed rests on.
// With no known pace or nothing to time, a single sentence replaces them all.
std::string VerifyEstimateText(const VerifyFacts& facts, uint64_t writeBytes, uint64_t readBytes) {
  const FillPace& pace = facts.pace;
  const FillEstimate e = EstimateFill(writeBytes, readBytes, facts.deviceBytes, pace);
  if (!pace.known() || e.total() <= 0) return words::VerifyNoEstimate();
  std::string text = FillIn(e.rough ? words::VerifyRoughEstimate() : words::VerifyEstimate(),
                            {DurationText(e.total()), DurationText(e.capacitySeconds),
                             DurationText(e.writeSeconds), DurationText(e.readSeconds)});
  text += "\n";
  // The order decides which basis is named: history before the trial, and a trial that wrote
  // everything before one that found the cache's end. The last case is a trial that saw no such
  // end.
  if (pace.source == FillPace::Source::kHistory)
    text += FillIn(words::VerifyBasisHistory(), {SpeedFigureOfMBps(pace.writeMBps)});
  else if (pace.trialWroteAll)
    text += FillIn(words::VerifyBasisWholeTrial(),
                   {SizeText(writeBytes), SpeedFigureOfMBps(pace.writeMBps)});
  else if (pace.cacheBytes > 0)
    text += FillIn(words::VerifyBasisPastCache(),
                   {SizeText(pace.cacheBytes), SpeedFigureOfMBps(pace.cacheMBps),
                    SpeedFigureOfMBps(pace.writeMBps)});
  else
    text += FillIn(words::VerifyBasisInCache(),
                   {std::to_string(static_cast<int>(facts.trialSeconds + 0.5)),
                    SpeedFigureOfMBps(pace.writeMBps)});
  text += "\n";
  text += pace.readMBps > 0 ? FillIn(words::VerifyBasisRead(), {SpeedFigureOfMBps(pace.readMBps)})
                            : words::VerifyBasisNoRead();
  return text;
}

// Resets the three fields it owns before setting them, so nothing of an earlier choice remains;
// the checks and targets in the invocation are left alone.
void ApplyVerifyChoice(const VerifyFacts& facts, const VerifyChoice& choice,
                       raw::Invocation* invocation) {
  invocation->limitMB = 0;
  invocation->leftover = raw::Invocation::Leftover::kAsk;
  invocation->pace = {};
  // The fill's time left knows from the start where the cache ends and how fast reading is.
  const FillPace& pace = facts.pace;
  // NaN, infinity, zero and negative speeds become 0, and anything above 1,000,000 is cut to that.
  auto plain = [](double v) { return std::isfinite(v) && v > 0 ? std::min(v, 1e6) : 0.0; };
  // Without a usable write speed the whole pace stays empty, even if a read speed is known.
  if (plain(pace.writeMBps) > 0)
    invocation->pace = {
        // The cache goes over in units of 1,000,000 bytes, at most 999,999 of them: 8,000,000,000
        // bytes become 8000. Without a cache speed its size is sent as 0.
        plain(pace.writeMBps), plain(pace.readMBps), plain(pace.cacheMBps),
        pace.cacheMBps > 0 ? std::min<uint64_t>(pace.cacheBytes / 1000000, 999999) : 0};
  // Returns before the limit is looked at: a continued fill keeps the amount planned earlier.
  if (facts.leftover && choice.continueLeftover) {
    invocation->leftover = raw::Invocation::Leftover::kContinue;
    return;
  }
  // Choosing the full amount leaves the limit at 0, so the part of a MiB that WholeMB dropped is
  // not cut off. With a plan of 1000.5 MiB, 1000 gives 0 and 999 stays 999.
  if (choice.limitMB != 0 && choice.limitMB < WholeMB(facts.planBytes))
    invocation->limitMB = choice.limitMB;
  // Declining to go on deletes the earlier run's files first.
  if (facts.leftover) invocation->leftover = raw::Invocation::Leftover::kFresh;
}

bool AskVerify(QWidget* parent, const VerifyFacts& facts, VerifyChoice* choice) {
  {
    // The inner scope releases the lock before the box opens, so it is not held while the user
    // thinks.
    std::lock_guard lock(g_answerMutex);
    if (g_answer) return g_answer(facts, choice);
  }
  QDialog box(parent);
  box.setWindowTitle(QString::fromStdString(words::VerifyBoxTitle()));
  box.setFont(AfxDialogFont());
  auto* layout = new QVBoxLayout(&box);
  // At least 1, so that the spin box's range holds even for a plan below one MiB.
  const uint64_t planMB = std::max<uint64_t>(WholeMB(facts.planBytes), 1);
  const std::string text =
      FillIn(words::VerifyBoxFacts(),
             {SizeText(facts.freeBytes), SizeText(facts.planBytes), SizeText(facts.reserveBytes)});
  auto* facts1 = new QLabel(QString::fromStdString(text));
  layout->addWidget(facts1);
  auto* estimate = new QLabel;
  estimate->setWordWrap(true);
  estimate->setMinimumWidth(facts1->sizeHint().width());
  layout->addWidget(estimate);
  auto* amountRow = new QHBoxLayout;
  amountRow->addWidget(new QLabel(QString::fromStdString(words::VerifyAmount())));
  auto* amount = new QSpinBox;
  // The cap keeps the value within an int, whose largest is 2,147,483,647.
  amount->setRange(1, static_cast<int>(std::min<uint64_t>(planMB, 2000000000)));
  amount->setValue(amount->maximum());
  amount->setSuffix(QStringLiteral(" MiB"));
  amount->setAccessibleName(QString::fromStdString(words::VerifyAmountName()));
  amountRow->addWidget(amount, 1);
  layout->addLayout(amountRow);
  QCheckBox* resume = nullptr;
  if (facts.leftover) {
    resume = new QCheckBox(
        QString::fromStdString(FillIn(words::VerifyResume(), {SizeText(facts.leftover->written)})));
    resume->setChecked(true);
    layout->addWidget(resume);
  }
  // With 10 GiB planned and 4 GiB written, going on counts 6 GiB to write and 10 GiB to read; the
  // subtraction is unsigned and relies on written not exceeding planned. The amount is widened
  // before the shift, as 2048 << 20 no longer fits an int.
  auto update = [&] {
    const bool going = resume != nullptr && resume->isChecked();
    amount->setEnabled(!going);
    // Going on writes the rest and reads all of it back.
    const uint64_t bytes =
        going ? facts.leftover->planned - facts.leftover->written : uint64_t(amount->value()) << 20;
    const uint64_t read = going ? facts.leftover->planned : bytes;
    estimate->setText(QString::fromStdString(VerifyEstimateText(facts, bytes, read)));
    // A box takes no height for width from a wrapped label: the lines it wraps to are made room
    // for here, at the width of the facts above it (or the box's own, once shown wider).
    estimate->setMinimumHeight(
        estimate->heightForWidth(std::max(estimate->width(), estimate->minimumWidth())));
  };
  QObject::connect(amount, &QSpinBox::valueChanged, &box, update);
  if (resume != nullptr) QObject::connect(resume, &QCheckBox::toggled, &box, update);
  // The amount was set before the signals were connected, so the first estimate has to be asked
  // for here.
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
  // Filled only on acceptance; a cancelled box leaves the choice untouched. The limit is stored
  // even when going on, where ApplyVerifyChoice ignores it.
  choice->continueLeftover = resume != nullptr && resume->isChecked();
  choice->limitMB = uint64_t(amount->value());
  return true;
}

namespace verify_confirm_seam {
// An empty function brings the real box back, since AskVerify tests g_answer before calling it.
void SetAnswer(std::function<bool(const VerifyFacts&, VerifyChoice*)> answer) {
  std::lock_guard lock(g_answerMutex);
  g_answer = std::move(answer);
}
}  // namespace verify_confirm_seam

// Gathers the facts, times a trial, asks, and writes the choice into the invocation. On false the
// invocation is unchanged and the caller drops the verify check.
bool CDiskCheck::ConfirmVerify(raw::Invocation* invocation) {
  // The same rule that OnRunSelectedTests uses for the run's target; the two must agree, or the
  // box would describe another drive.
  const std::string target = helper_seam::Target().empty() ? m_strWorkFile : helper_seam::Target();
  const std::string root = ResolveScanTarget(target).driveRoot;
  VerifyFacts facts;
  uint64_t total = 0;
  GetDiskFreeSpaceEx(root, &facts.freeBytes, &total);
  facts.reserveBytes = FillReserveBytes(facts.freeBytes);
  facts.planBytes = PlanFillBytes(facts.freeBytes, 0);
  facts.leftover = FindLeftoverFill(root);
  facts.deviceBytes = total;
  // A trial of a few seconds for the estimate, written the way the fill writes. A slow stick
  // takes all of them: the trial runs beside the window, which keeps painting and showing the
  // checks' lines; clicks and keys wait until the trial is over, so nothing starts twice.
  BeginWaitCursor();
  // Written by the worker and read here only after the join. It stays empty when the work file is
  // on another drive than the target.
  FillTrial trial;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // On the work file, which lives on the drive under test.
    if (DriveRootOf(m_strWorkFile) == root) trial = RunFillTrial(m_strWorkFile, facts.planBytes);
    done = true;
  });
  {
    // Shown only when the trial takes a while, so that a fast stick shows no flash of it.
    QProgressDialog note(QString::fromStdString(words::VerifyTrialNote()), QString(), 0, 0,
                         GetSafeHwnd());
    note.setWindowTitle(QString::fromStdString(words::VerifyBoxTitle()));
    note.setWindowModality(Qt::WindowModal);
    // Keeps the dialog's own timer from showing it; the poll below decides that alone.
    note.setMinimumDuration(std::numeric_limits<int>::max());
    note.reset();
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    bool shown = false;
    // The worker touches no widget and only sets the flag, which this looks at every 20 ms. A
    // trial of 200 ms ends without the note; one of two seconds shows it at the first tick past
    // 300 ms.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (done) {
        loop.quit();
      } else if (!shown && waited.elapsed() > 300) {
        shown = true;
        note.show();
      }
    });
    poll.start(20);
    // If the trial ends between this test and exec, the next tick still quits the loop.
    if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  worker.join();
  EndWaitCursor();
  // The history is the interface thread's.
  facts.pace = PaceOf(trial, LastFillSpeeds(root));
  // Only the time spent in writes counts: samples adding up to 3,200,000,000 ns give 3.2 s, which
  // the estimate's text rounds to 3.
  uint64_t ns = 0;
  for (const SpeedSample& w : trial.writes) ns += w.ns;
  facts.trialSeconds = double(ns) / 1e9;
  VerifyChoice choice;
  if (!AskVerify(GetSafeHwnd(), facts, &choice)) return false;
  ApplyVerifyChoice(facts, choice, invocation);
  return true;
}

}  // namespace korvane::ui
