// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/station/station_window.h"

#include <sys/statvfs.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>

#include "engine/checks/check_list.h"
#include "engine/drive/text_format.h"
#include "engine/drive/volume_services.h"
#include "engine/drive/work_file.h"
#include "engine/i18n/tr.h"
#include "engine/measure/block_size_sweep.h"
#include "engine/measure/measure_words.h"
#include "engine/run/stop_request.h"
#include "ui/history/history_keeper.h"
#include "ui/layer/afx_app.h"
#include "ui/map/drive_map_panel.h"
#include "ui/map/map_grid.h"
#include "ui/system/drive_watch.h"
#include "ui/system/raw_helper.h"
#include "ui/system/udisks_drives.h"
#include "ui/ui_words.h"

namespace korvane::ui {

namespace {

// Shows the plugged sticks in a table and runs checks, sweeps and repairs on them in worker
// threads, while the StationModel holds the state of each run. Workers touch neither model nor
// widgets: they post lines, figures and an end item to a shared StationFeed. A single-shot timer
// then makes TakeFeed apply these on the window's thread, start what is due next and redraw the
// rows whose revision changed. Stops travel the other way, per batch through the feed or for all
// runs through a program-wide flag. Relist brings a changed drive list into the model, and Rebuild
// must bring m_keys, the stick key of each table row, up to date before rows are redrawn.
enum Column {
  kColLabel,
  kColSize,
  kColWhat,
  kColSerial,
  kColPort,
  kColLink,
  kColProgress,
  kColVerdict,
  kColMap,
  kColumns
};

// Each table item carries its row's key under this role, so the itemChanged handler finds the
// stick from the item itself and does not depend on its place in the table.
constexpr int kKeyRole = Qt::UserRole + 1;
// A new column needs a width in both tables of the constructor too: an array initialiser that is
// too short compiles and fills the rest with zeros.
static_assert(kColumns == 9, "m_wanted and m_least hold one width per column");

// kNone gives an invalid QColor, which ShowRow turns into an empty brush, so that a row that loses
// its colour goes back to the table's own background.
QColor RowBackground(RowColour colour) {
  switch (colour) {
    case RowColour::kGreen:
      return QColor(0xc6, 0xef, 0xc6);
    case RowColour::kYellow:
      return QColor(0xff, 0xee, 0xa8);
    case RowColour::kRed:
      return QColor(0xf6, 0xbc, 0xbc);
    case RowColour::kNone:
      break;
  }
  return {};
}

// Handed to AfxBeginThread as a raw pointer and owned from then on by the thread procedure. The
// shared feed lets a worker go on posting after the window is gone.
struct StationJob {
  std::shared_ptr<StationFeed> feed;
  StationBatch batch;
};

// One helper run for the batch: every line goes to the feed as it comes.
unsigned StationThreadProc(void* pParam) {
  // Takes ownership at once, so the job is freed however the procedure returns. The feed reference
  // below is valid just as long as this job lives.
  std::unique_ptr<StationJob> job(static_cast<StationJob*>(pParam));
  const int id = job->batch.id;
  StationFeed& feed = *job->feed;
  // Blocks until the helper is done. The first callback passes its output on line by line, the
  // second hands over the stops asked for this batch since the last time it was called.
  const RawOutcome outcome = RunRawHelperLines(
      job->batch.invocation,
      [&](std::string_view line) { feed.Post(StationFeed::Line(id, std::string(line))); },
      [&] { return feed.TakeStops(id); });
  // The helper's own status counts only if it exited by itself. A killed helper is reported as
  // stopped, and every other outcome as a run that could not take place.
  const int status = outcome.end == RawOutcome::End::kExited   ? outcome.status
                     : outcome.end == RawOutcome::End::kKilled ? int{raw::kExitStopped}
                                                               : int{raw::kExitCannotRun};
  // Posted last: the feed keeps its order, so the model has applied all lines of the batch by the
  // time EndBatch sees the end.
  feed.Post(StationFeed::End(id, status, RawOutcomeLine(job->batch.invocation, outcome)));
  return 0;
}

// The block-size sweep of one stick, on a work file of its own in the stick's root (the test
// page's rows and lines), the file removed after.
unsigned StationSweepProc(void* pParam) {
  std::unique_ptr<StationJob> job(static_cast<StationJob*>(pParam));
  const int id = job->batch.id;
  StationFeed& feed = *job->feed;
  const std::string& path = job->batch.workFile;
  // An empty path means there is no file to sweep and fails like a file that could not be written;
  // both end below as kExitCannotRun with the no-file text.
  bool ok = !path.empty() && WriteWorkFile(path);
  if (ok) {
    const uint32_t attributes = GetFileAttributes(path);
    // The failure value is tested before the bit, so a file whose attributes cannot be read counts
    // as not compressed.
    const bool compressed =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_COMPRESSED) != 0;
    feed.Post(StationFeed::Line(
        id, raw::EncodeLine(raw::MessageKind::kLine, measure_words::SweepRunning())));
    // Each measured block size gives two items: the readable line, encoded like a helper's message
    // so that ApplyLine can take it, and then the bare figures, flagged sweepRow, which TakeFeed
    // gives to ApplySweepRow.
    ok = SweepWorkFile(
        path, compressed, [&](const std::string& line, const measure::SweepFigures& row) {
          feed.Post(StationFeed::Line(id, raw::EncodeLine(raw::MessageKind::kLine, line)));
          StationFeed::Item figures = StationFeed::Line(id, {});
          figures.sweepRow = true;
          figures.figures = {row.blockBytes, row.writeKBps, row.readKBps};
          feed.Post(std::move(figures));
        });
  }
  // Runs after a failed write as well, so that a partly written work file does not stay on the
  // stick.
  if (!path.empty()) DeleteFile(path);
  // Failure is tested before the stop: a sweep that could not run says so even if a stop was asked
  // meanwhile.
  const int status = !ok               ? int{raw::kExitCannotRun}
                     : StopRequested() ? int{raw::kExitStopped}
                                       : int{raw::kExitOk};
  feed.Post(StationFeed::End(id, status, ok ? std::string() : words::StationSweepNoFile()));
  return 0;
}

}  // namespace

void StationFeed::Post(Item item) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    // Only the item that makes the queue non-empty wakes the window. Of three posts in a row the
    // first calls wake and the other two are fetched with it; after a Take the next post wakes
    // again.
    if (items_.empty()) wake = wake_;
    items_.push_back(std::move(item));
  }
  // Called on a copy and after the lock is released: the mutex is not recursive, so a callback
  // that came back into the feed under the lock would deadlock.
  if (wake) wake();
}

std::vector<StationFeed::Item> StationFeed::Take() {
  std::lock_guard lock(mu_);
  std::vector<Item> out;
  // The swap leaves the queue empty, which is what lets the next Post wake the window again, and
  // it keeps the lock short because the items are worked through outside it.
  out.swap(items_);
  return out;
}

void StationFeed::SetWake(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  wake_ = std::move(wake);
}

void StationFeed::AskStop(int batch, const raw::StopRequest& request) {
  std::lock_guard lock(mu_);
  stops_[batch].push_back(request);
}

// Hands over the requests of one batch and drops its entry, so that each request reaches the
// worker once. A batch nobody asked to stop gives an empty list.
std::vector<raw::StopRequest> StationFeed::TakeStops(int batch) {
  std::lock_guard lock(mu_);
  std::vector<raw::StopRequest> out;
  if (auto it = stops_.find(batch); it != stops_.end()) {
    out.swap(it->second);
    stops_.erase(it);
  }
  return out;
}

namespace {

// Read-only as mounted, or as the kernel has the device (a stick's write-protect switch).
bool ReadOnlyStick(const OfferedDrive& d) {
  struct statvfs vfs {};
  // A failed statvfs does not decide anything: the kernel's flag for the device is then the one
  // that counts.
  if (::statvfs(d.mountPoint.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0) return true;
  const auto slash = d.device.find_last_of('/');
  // For /dev/sdb1 this reads /sys/class/block/sdb1/ro. A name without a slash works too:
  // find_last_of gives npos, npos + 1 wraps to 0 and the whole name is used.
  std::ifstream ro("/sys/class/block/" + d.device.substr(slash + 1) + "/ro");
  int flag = 0;
  // A flag that cannot be opened or parsed counts as writable.
  return ro >> flag && flag != 0;
}

}  // namespace

std::vector<StationStick> StationSticksNow() {
  std::vector<StationStick> sticks;
  for (const OfferedDrive& d : OfferedDrivesNow()) {
    StationStick s;
    s.drive = d;
    // A stick whose facts cannot be read is still listed, with hasFacts false and empty facts, so
    // its serial, port and link cells stay blank.
    if (const auto facts = ReadDriveFacts(d.device)) {
      s.facts = *facts;
      s.hasFacts = true;
    }
    s.readOnly = ReadOnlyStick(d);
    s.onSystemDisk =
        PlaceOfPath(d.mountPoint, *MakeSystemDeviceDatabase()).kind == PathPlace::Kind::kSystemDisk;
    sticks.push_back(std::move(s));
  }
  return sticks;
}

CStationWindow::CStationWindow(StickLister lister, QWidget* parent)
    : QDialog(parent), m_lister(std::move(lister)) {
  setObjectName(QStringLiteral("stationWindow"));
  setWindowTitle(Q(words::StationTitle()));
  // Set before anything is measured: the row height, the column widths and the window size below
  // all come from fontMetrics().
  setFont(AfxDialogFont());
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  auto* layout = new QVBoxLayout(this);

  auto* checks = new QHBoxLayout;
  for (const checks::CheckInfo& check : checks::AllChecks()) {
    auto* box = new QCheckBox(Q(checks::NameOf(check.id)), this);
    box->setObjectName(QString::fromUtf8(check.word));
    // The capacity check is what a reseller runs on every stick.
    box->setChecked(check.id == RawCheck::kCapacity);
    m_checks.emplace_back(check.id, box);
  }
  m_sweep = new QCheckBox(Q(words::StationCheckSweep()), this);
  m_sweep->setObjectName(QStringLiteral("sweep"));
  m_auto = new QCheckBox(Q(words::StationAutoStart()), this);
  m_auto->setObjectName(QStringLiteral("autoStart"));
  std::vector<QCheckBox*> boxes;
  for (const auto& [check, box] : m_checks) boxes.push_back(box);
  boxes.push_back(m_sweep);
  for (QCheckBox* box : boxes) {
    checks->addWidget(box);
    // Connected after the default ticks are set, because UpdateButtons uses the start and stop
    // buttons, which are created further down. The automatic start box is not among these, as it
    // has no say in whether the start button is enabled.
    connect(box, &QCheckBox::toggled, this, [this] { UpdateButtons(); });
  }
  checks->addStretch(1);
  layout->addLayout(checks);

  m_table = new QTableWidget(0, kColumns, this);
  m_table->setObjectName(QStringLiteral("sticks"));
  m_table->setAccessibleName(Q(words::StationListName()));
  m_table->setHorizontalHeaderLabels(
      {Q(words::ColumnLabel()), Q(words::ColumnCapacity()), Q(words::ColumnMakerModel()),
       Q(words::ColumnSerial()), Q(words::ColumnPort()), Q(words::ColumnLink()),
       Q(words::ColumnProgress()), Q(words::ColumnVerdict()), Q(words::ColumnMap())});
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::SingleSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setWordWrap(false);
  m_table->setTextElideMode(Qt::ElideRight);
  m_table->verticalHeader()->setVisible(false);
  const int rowHeight = fontMetrics().height() * 2 + 4;
  m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_table->verticalHeader()->setDefaultSectionSize(rowHeight);
  QHeaderView* header = m_table->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  const int ch = fontMetrics().averageCharWidth();
  // In average characters: the widths wanted, and the least each keeps in a narrow window (never
  // less than its title; the texts cut short show whole in their tooltips; past that it scrolls).
  const int wanted[kColumns] = {11, 9, 16, 12, 8, 10, 10, 30, 16};
  const int least[kColumns] = {8, 8, 6, 6, 5, 5, 7, 16, 8};
  for (int c = 0; c < kColumns; ++c) {
    const int title =
        fontMetrics().horizontalAdvance(m_table->horizontalHeaderItem(c)->text()) + 2 * ch;
    // With an average character of 7 pixels and a title of 40 with its margin, the label column
    // wants max(77, 40) = 77 and keeps at least max(56, 40) = 56. The outer min holds the least at
    // or below the wanted width, which FitColumns relies on.
    m_wanted[c] = std::max(wanted[c] * ch, title);
    m_least[c] = std::min(m_wanted[c], std::max(least[c] * ch, title));
    m_table->setColumnWidth(c, m_wanted[c]);
  }
  // A map cell is wanted at least three times as wide as it is high. Raising the wanted width
  // alone leaves the column free to shrink to its least.
  m_wanted[kColMap] = std::max(m_wanted[kColMap], rowHeight * 3);
  m_table->setColumnWidth(kColMap, m_wanted[kColMap]);
  m_table->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int r, int) {
    if (r >= 0 && r < static_cast<int>(m_keys.size()))
      OpenStick(m_keys[static_cast<std::size_t>(r)]);
  });
  connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // ShowRow and Rebuild change items as well; without m_filling their own writes would come back
    // here as if the user had ticked a box.
    if (m_filling || item->column() != kColLabel) return;
    m_model.SetTicked(item->data(kKeyRole).toString().toStdString(),
                      item->checkState() == Qt::Checked);
    UpdateButtons();
  });
  connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const int r = m_table->rowAt(at.y());
    if (r < 0 || r >= static_cast<int>(m_keys.size())) return;
    // Copied, since the menu runs its own event loop: sticks may come or go while it is open and
    // m_keys be replaced. StopRow asks the model again, so a run that ended meanwhile gets no
    // stop.
    const std::string key = m_keys[static_cast<std::size_t>(r)];
    if (!m_model.StopOf(key)) return;
    QMenu menu(this);
    menu.addAction(Q(words::StationStopOne()), this, [this, key] { StopRow(key); });
    menu.exec(m_table->viewport()->mapToGlobal(at));
  });
  layout->addWidget(m_table, 1);

  m_empty = new QLabel(Q(words::StationNoSticks()), this);
  m_empty->setObjectName(QStringLiteral("noSticks"));
  layout->addWidget(m_empty);

  auto* buttons = new QHBoxLayout;
  m_tickAll = new QPushButton(Q(words::StationTickAll()), this);
  m_tickAll->setObjectName(QStringLiteral("tickAll"));
  m_start = new QPushButton(Q(words::StationStart()), this);
  m_start->setObjectName(QStringLiteral("start"));
  m_start->setDefault(true);
  m_stop = new QPushButton(Q(words::StationStop()), this);
  m_stop->setObjectName(QStringLiteral("stop"));
  auto* close = new QPushButton(Q(words::CloseButton()), this);
  close->setObjectName(QStringLiteral("close"));
  // Enter is always 开始, whichever button has the focus.
  for (QPushButton* other : {m_tickAll, m_stop, close}) other->setAutoDefault(false);
  buttons->addWidget(m_tickAll);
  // Beside 全选: the top row holds the four checks, which must fit a narrow window.
  buttons->addSpacing(fontMetrics().averageCharWidth());
  buttons->addWidget(m_auto);
  buttons->addStretch(1);
  buttons->addWidget(m_start);
  buttons->addWidget(m_stop);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(m_tickAll, &QPushButton::clicked, this, [this] {
    // Rows kept for their result after the stick was pulled are left unticked. Rebuild then shows
    // the new ticks.
    for (const auto& row : m_model.rows())
      if (row->present) m_model.SetTicked(row->key, true);
    Rebuild();
  });
  connect(m_start, &QPushButton::clicked, this, [this] { StartTicked(); });
  connect(m_stop, &QPushButton::clicked, this, [this] { StopAll(); });
  connect(close, &QPushButton::clicked, this, [this] { reject(); });

  m_refresh = new QTimer(this);
  m_refresh->setSingleShot(true);
  m_refresh->setInterval(kRefreshMs);
  connect(m_refresh, &QTimer::timeout, this, [this] { TakeFeed(); });
  // From a worker: the first line after a quiet spell starts the refresh timer, so that the
  // lines of the next tenth of a second come in one go.
  QPointer<CStationWindow> self(this);
  // The callback runs on a worker thread, so it only queues a call. The pointer is tested inside
  // the queued call, on the thread that also destroys the window, so the window cannot vanish
  // between the test and the use.
  m_feed->SetWake([self] {
    QMetaObject::invokeMethod(
        qApp,
        [self] {
          if (self && !self->m_refresh->isActive()) self->m_refresh->start();
        },
        Qt::QueuedConnection);
  });

  // With a text height of 16 a row is 36 pixels and the height comes to 36 * 11 + 8 * 16 = 524.
  // Both sides are then held to a share of the screen, so a width of 1400 on a 1366 pixel screen
  // becomes 1297.
  int width = 2 * m_table->frameWidth() + 24;
  for (int c = 0; c < kColumns; ++c) width += m_table->columnWidth(c);
  int height = rowHeight * 11 + 8 * fontMetrics().height();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    width = std::min(width, screen->availableGeometry().width() * 19 / 20);
    height = std::min(height, screen->availableGeometry().height() * 9 / 10);
  }
  resize(width, height);
  // Comes after the buttons and the table are made, as Rebuild uses them. The automatic start box
  // is still unticked here, so sticks that were plugged in before the window opened are not
  // started by themselves.
  Relist();
  m_watch = new DriveWatch([this] { Relist(); }, this);
}

CStationWindow::~CStationWindow() {
  // Workers may outlive the window and keep posting; from here on a post wakes nobody. A call
  // already queued is caught by the QPointer test in the wake callback.
  m_feed->SetWake({});
  // The stick windows are children and would otherwise be deleted by the base class, after m_open
  // and the maps it keeps alive are gone. Windows the user closed have deleted themselves and read
  // as null here.
  for (auto& [key, open] : m_open)
    if (open.window) delete open.window.data();
}

// Runs once from the constructor and then at each call of the drive watch. Without a lister the
// model is given an empty list, as if no stick were plugged in.
void CStationWindow::Relist() {
  const std::vector<std::string> appeared =
      m_model.SetSticks(m_lister ? m_lister() : std::vector<StationStick>{});
  // Stick windows of rows that went stay open on their own map; nothing here refers to them.
  Rebuild();
  TakeFeed();  // a stick back from a pull gets its repair
  if (!m_auto->isChecked()) return;
  std::vector<std::string> start;
  // A stick that was pulled mid-run is left out of the automatic start: it came back with data to
  // be put back, which TakeFeed sees to.
  for (const std::string& key : appeared)
    if (const StationRow* row = m_model.Find(key); row != nullptr && !row->pulledMidRun)
      start.push_back(key);
  if (!start.empty()) Start(start);
}

raw::CheckSet CStationWindow::ChosenChecks() const {
  raw::CheckSet checks;
  for (const auto& [check, box] : m_checks)
    if (box->isChecked()) checks.Add(check);
  return checks;
}

void CStationWindow::StartTicked() {
  std::vector<std::string> keys;
  for (const auto& row : m_model.rows())
    if (row->ticked) keys.push_back(row->key);
  Start(keys);
}

void CStationWindow::Start(const std::vector<std::string>& keys) {
  // The stop flag is shared by the whole program and stays set after StopAll; a sweep started now
  // would otherwise report itself as stopped.
  ClearStopRequest();
  std::optional<StationBatch> batch = m_model.Begin(keys, ChosenChecks(), m_sweep->isChecked());
  if (batch) {
    // A stopped earlier fill is never taken over unasked: the helper then says so and writes
    // nothing for that stick.
    batch->invocation.leftover = raw::Invocation::Leftover::kAsk;
    AfxBeginThread(StationThreadProc, new StationJob{m_feed, std::move(*batch)});
  }
  // Needed even when Begin gave no batch: refusals have to be shown, and a sweep chosen alone
  // comes out of TakeFollowUps, which TakeFeed starts.
  TakeFeed();
}

void CStationWindow::StopRow(const std::string& key) {
  // Only leaves the request in the feed under the batch's number; the row changes when the
  // worker's answer comes back through TakeFeed.
  if (const auto stop = m_model.StopOf(key)) m_feed->AskStop(stop->first, stop->second);
}

void CStationWindow::StopAll() {
  RequestStop();
}

// Called by the timer, by Relist and by Start, so the feed may well be empty; the later steps
// still run then, since a new start or a returned stick can have work due without a posted line.
void CStationWindow::TakeFeed() {
  for (const StationFeed::Item& item : m_feed->Take()) {
    if (item.sweepRow)
      m_model.ApplySweepRow(item.batch, item.figures);
    else if (item.end)
      m_model.EndBatch(item.batch, item.status, item.line);
    else
      m_model.ApplyLine(item.batch, item.line);
  }
  // Comes after the loop, so an end applied in this pass is recorded in the same pass, before any
  // follow-up or repair is started for the stick.
  RecordEnded();
  for (StationBatch& next : m_model.TakeFollowUps()) {
    next.invocation.leftover = raw::Invocation::Leftover::kAsk;
    AfxBeginThread(next.sweep ? StationSweepProc : StationThreadProc,
                   new StationJob{m_feed, std::move(next)});
  }
  // A stick pulled mid-run is back: its data goes back first (one repair at a time).
  const bool repairing = std::any_of(m_model.rows().begin(), m_model.rows().end(),
                                     [](const auto& row) { return row->repairing; });
  if (!repairing)
    if (std::optional<StationBatch> repair = m_model.BeginRepair())
      AfxBeginThread(StationThreadProc, new StationJob{m_feed, std::move(*repair)});
  // Walks m_keys and not the model's rows, because the index must be that of the table row. A key
  // the model no longer knows is passed over.
  for (std::size_t r = 0; r < m_keys.size(); ++r) {
    const StationRow* row = m_model.Find(m_keys[r]);
    if (row == nullptr) continue;
    uint64_t& shown = m_shown[row->key];
    if (shown == row->revision) continue;
    shown = row->revision;
    ShowRow(static_cast<int>(r), *row);
  }
  UpdateButtons();
}

void CStationWindow::RecordEnded() {
  for (const EndedPart& part : m_model.TakeEnded()) {
    const StationRow* row = m_model.Find(part.key);
    if (row == nullptr) continue;
    map::MapEvent end;
    end.kind = map::MapEvent::Kind::kChecksEnded;
    end.checks = part.checks;
    end.sweep = part.sweep;
    end.status = part.status;
    // Facts that could not be read go to the history as nullopt, not as an empty set that would
    // look like a real reading.
    const std::optional<DriveFacts> facts =
        row->stick.hasFacts ? std::optional<DriveFacts>(row->stick.facts) : std::nullopt;
    HistoryKeeper::Instance().RecordFinished(*row->map, facts, row->stick.drive.fileSystem, end);
  }
}

int CStationWindow::TableRow(const std::string& key) const {
  const auto it = std::find(m_keys.begin(), m_keys.end(), key);
  return it == m_keys.end() ? -1 : static_cast<int>(it - m_keys.begin());
}

void CStationWindow::Rebuild() {
  std::vector<std::string> keys;
  for (const auto& row : m_model.rows()) keys.push_back(row->key);
  // The table is built anew only when the set or order of keys changed; otherwise scroll position
  // and selection stay and only rows with a new revision are redrawn.
  if (keys != m_keys) {
    m_filling = true;
    m_table->setRowCount(0);
    m_table->setRowCount(static_cast<int>(keys.size()));
    m_keys = keys;
    m_shown.clear();
    for (std::size_t r = 0; r < keys.size(); ++r) {
      const StationRow& row = *m_model.Find(keys[r]);
      for (int c = 0; c < kColumns; ++c) {
        // These two columns hold widgets instead of items, which is why ShowRow has to expect a
        // null item there.
        if (c == kColProgress || c == kColMap) continue;
        auto* item = new QTableWidgetItem;
        item->setData(kKeyRole, Q(row.key));
        if (c == kColLabel) item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        m_table->setItem(static_cast<int>(r), c, item);
      }
      auto* bar = new QProgressBar;
      bar->setRange(0, 1000);
      bar->setValue(0);
      bar->setFormat(QStringLiteral("%p%"));
      bar->setTextVisible(true);
      m_table->setCellWidget(static_cast<int>(r), kColProgress, bar);
    }
    m_filling = false;
  }
  for (std::size_t r = 0; r < m_keys.size(); ++r) {
    const StationRow* row = m_model.Find(m_keys[r]);
    uint64_t& shown = m_shown[row->key];
    // Clearing m_shown makes every entry read 0 after a rebuild. The test for 0 gets a fresh row
    // drawn although its own revision is 0 too.
    if (shown == row->revision && shown != 0) continue;
    shown = row->revision;
    ShowRow(static_cast<int>(r), *row);
  }
  m_empty->setVisible(m_keys.empty());
  UpdateButtons();
}

void CStationWindow::ShowRow(int r, const StationRow& row) {
  m_filling = true;
  const StationStick& s = row.stick;
  const QString texts[kColumns] = {
      Q(s.drive.label),
      Q(SizeText(s.drive.sizeBytes)),
      Q(s.drive.what),
      Q(s.facts.serial),
      Q(s.facts.busPath),
      s.facts.linkSpeed.empty() ? QString() : Q(LinkSpeedName(s.facts.linkSpeed)),
      {},
      Q(VerdictText(row)),
      {}};
  const QColor background = RowBackground(ColourOf(row));
  const QBrush grey = palette().brush(QPalette::Disabled, QPalette::Text);
  for (int c = 0; c < kColumns; ++c) {
    QTableWidgetItem* item = m_table->item(r, c);
    if (item == nullptr) continue;
    if (item->text() != texts[c]) item->setText(texts[c]);
    item->setBackground(background.isValid() ? QBrush(background) : QBrush());
    item->setForeground(row.present ? QBrush() : grey);
  }
  if (QTableWidgetItem* label = m_table->item(r, kColLabel)) {
    label->setCheckState(row.ticked ? Qt::Checked : Qt::Unchecked);
    label->setToolTip(Q(s.drive.mountPoint + "\n" + s.drive.device));
  }
  for (int c : {kColWhat, kColPort, kColLink})
    if (QTableWidgetItem* item = m_table->item(r, c)) item->setToolTip(texts[c]);
  if (QTableWidgetItem* serial = m_table->item(r, kColSerial)) {
    // Must follow the loop above, which has just put back the plain serial and the row's colour.
    // Done earlier, the warning sign and the red cell would be overwritten.
    if (row.duplicateSerial) {
      serial->setText(QStringLiteral("⚠ ") + texts[kColSerial]);
      serial->setBackground(RowBackground(RowColour::kRed));
      serial->setToolTip(Q(words::StationDuplicateSerial()));
    } else {
      serial->setToolTip({});
    }
  }
  if (QTableWidgetItem* verdict = m_table->item(r, kColVerdict))
    verdict->setToolTip(Q(VerdictDetail(row)));
  if (auto* bar = qobject_cast<QProgressBar*>(m_table->cellWidget(r, kColProgress))) {
    // A run that ended well shows full and an idle row shows 0, whatever the last progress said. A
    // failed or stopped run stays at the point RowPermille gives, so the bar shows how far it got.
    const int value = row.state == RowState::kEnded && row.status == raw::kExitOk ? 1000
                      : row.state == RowState::kIdle                              ? 0
                                                     : static_cast<int>(RowPermille(row));
    if (bar->value() != value) bar->setValue(value);
  }
  // The small map once its stick's first check has said how big it is: empty, the grid would
  // say how to get a map, too long for a cell.
  auto* grid = qobject_cast<MapGrid*>(m_table->cellWidget(r, kColMap));
  if (grid == nullptr && !row.map->empty()) {
    grid = new MapGrid(*row.map, nullptr);
    grid->setFocusPolicy(Qt::NoFocus);
    grid->installEventFilter(this);
    grid->setProperty("stickKey", Q(row.key));
    m_table->setCellWidget(r, kColMap, grid);
  } else if (grid != nullptr && row.map->empty()) {
    m_table->removeCellWidget(r, kColMap);
    grid = nullptr;
  }
  if (grid != nullptr) grid->Refresh();
  m_filling = false;
  if (const auto it = m_open.find(row.key); it != m_open.end() && it->second.window) {
    QWidget* window = it->second.window;
    if (auto* panel = window->findChild<DriveMapPanel*>()) panel->Refresh();
    if (auto* list = window->findChild<QListWidget*>()) {
      for (std::size_t i = static_cast<std::size_t>(list->count()); i < row.lines.size(); ++i)
        list->addItem(Q(row.lines[i]));
    }
  }
}

void CStationWindow::FitColumns() {
  const int room = m_table->viewport()->width();
  int wanted = 0, least = 0;
  for (int c = 0; c < kColumns; ++c) wanted += m_wanted[c], least += m_least[c];
  // Room to spare goes to the verdict; too little is taken from every column alike, down to
  // what each keeps.
  const double k = wanted <= least
                       ? 1.0
                       : std::clamp(static_cast<double>(room - least) / (wanted - least), 0.0, 1.0);
  int used = 0;
  for (int c = 0; c < kColumns; ++c) {
    const int w = m_least[c] + static_cast<int>((m_wanted[c] - m_least[c]) * k);
    m_table->setColumnWidth(c, w);
    used += w;
  }
  // Takes up both the spare room and the pixels lost by rounding each column down.
  if (used < room)
    m_table->setColumnWidth(kColVerdict, m_table->columnWidth(kColVerdict) + room - used);
}

void CStationWindow::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  FitColumns();
}

void CStationWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FitColumns();
}

void CStationWindow::UpdateButtons() {
  bool any = false;
  // A ticked stick that has been pulled does not count, so it cannot keep the start button enabled
  // by itself.
  for (const auto& row : m_model.rows()) any = any || (row->ticked && row->present);
  m_start->setEnabled(any && (!ChosenChecks().empty() || m_sweep->isChecked()));
  m_stop->setEnabled(m_model.Running());
  m_tickAll->setEnabled(!m_model.rows().empty());
}

QWidget* CStationWindow::OpenStick(const std::string& key) {
  StationRow* row = m_model.Find(key);
  if (row == nullptr) return nullptr;
  // One window per key: a second call raises the open one. After a close the entry stays with a
  // null pointer, and a new window is built and takes its place.
  if (auto it = m_open.find(key); it != m_open.end() && it->second.window) {
    it->second.window->raise();
    it->second.window->activateWindow();
    return it->second.window;
  }
  auto* window = new QWidget(this, Qt::Window);
  window->setObjectName(QStringLiteral("stickWindow"));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(Q(FillIn(words::StationStickWindow(), {row->stick.drive.label})));
  window->setFont(AfxDialogFont());
  // The window keeps the stick's map alive even when its row goes.
  const std::shared_ptr<map::DriveMap> keep = row->map;  // kept in m_open
  auto* layout = new QVBoxLayout(window);
  auto* split = new QSplitter(Qt::Vertical, window);
  auto* panel = new DriveMapPanel(*keep, false, split);
  auto* list = new QListWidget(split);
  list->setObjectName(QStringLiteral("lines"));
  list->setAccessibleName(Q(words::StationLines()));
  for (const std::string& line : row->lines) list->addItem(Q(line));
  split->addWidget(panel);
  split->addWidget(list);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  layout->addWidget(split);
  // Esc closes it, as it closes the large view of the 磁盘图 page.
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), window);
  connect(esc, &QShortcut::activated, window, &QWidget::close);
  QSize size(760, 620);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  window->resize(size);
  panel->Refresh();
  window->show();
  m_open[key] = {window, keep};
  return window;
}

// A double click on the small map goes to the MapGrid lying over the cell and not to the table, so
// cellDoubleClicked does not see it. The stickKey property marks the grids and says which stick to
// open; returning true keeps the click from the grid.
bool CStationWindow::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseButtonDblClick) {
    const QVariant key = watched->property("stickKey");
    if (key.isValid()) {
      OpenStick(key.toString().toStdString());
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void CStationWindow::closeEvent(QCloseEvent* e) {
  // The running sticks finish the step in hand and restore it; the program waits for them.
  if (m_model.Running()) RequestStop();
  QDialog::closeEvent(e);
}

void CStationWindow::reject() {
  // Esc and the close button arrive here, so the stop is asked here as well as in closeEvent.
  if (m_model.Running()) RequestStop();
  QDialog::reject();
}

}  // namespace korvane::ui
