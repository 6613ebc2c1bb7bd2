// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/history_window.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "engine/drive/device_identity.h"
#include "engine/history/history_words.h"
#include "engine/map/picture_layout.h"
#include "engine/report/history_csv.h"
#include "engine/report/report.h"
#include "ui/history/history_keeper.h"
#include "ui/history/history_words.h"
#include "ui/layer/afx_app.h"

namespace korvane::ui {

namespace {

// Reads the bytes as UTF-8, which is how QString::fromStdString takes them, so text in the history
// file has to be UTF-8 to show properly.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// The map page's colours for the two series.
const QColor kWrite(0x1f, 0x6f, 0xb4);
const QColor kRead(0xe0, 0x7b, 0x1a);

// One decimal place; zero or less counts as not measured and gives a dash, so 12.34 reads "12.3"
// and 0 reads "-".
QString Speed(double mbps) {
  return mbps > 0 ? QString::number(mbps, 'f', 1) : QStringLiteral("-");
}

// A QPointer turns null by itself when the window is destroyed, which is how OpenHistoryWindow
// knows to build a new one instead of touching a dead pointer.
QPointer<HistoryWindow> theWindow;

}  // namespace

// The swap sits between the begin and end of a reset so that the proxy and the view drop their old
// indexes. A reset also clears the view's selection, so callers have to pick the row again.
void StickTableModel::SetSticks(std::vector<history::StickRow> sticks) {
  beginResetModel();
  sticks_ = std::move(sticks);
  endResetModel();
}

// A flat table: a valid parent is a cell, and cells have no children, so it gets zero rows here
// and zero columns below.
int StickTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(sticks_.size());
}

int StickTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(history::StickColumns().size());
}

// The column numbers here have to stay in step with StickColumns(), the samples in HistoryWindow's
// constructor and kLastRunColumn. One switch serves display, tooltip and sorting; numeric columns
// differ between what is shown and what is compared.
QVariant StickTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const history::StickRow& s = sticks_[static_cast<std::size_t>(index.row())];
  // The same joined text for whichever column is asked, so a filter on column 0 alone still finds
  // a stick by serial, ids, vendor or model. The single spaces let a search for vendor and model
  // together match.
  if (role == kFilterRole) return Q(s.serial + " " + s.vidPid + " " + s.vendor + " " + s.model);
  // A cut cell reads whole in its tooltip.
  if (role == Qt::ToolTipRole) role = Qt::DisplayRole;
  // Sorting gets raw numbers, not their text: as strings "10" would come before "9", and sizes in
  // different units could not be compared.
  const bool sort = role == kSortRole;
  if (role != Qt::DisplayRole && !sort) {
    // The two sizes and the run count line up on the right, like figures; the other columns keep
    // the view's default alignment.
    if (role == Qt::TextAlignmentRole && index.column() >= 3 && index.column() <= 5)
      return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }
  switch (index.column()) {
    case 0:
      return Q(s.serial);
    case 1:
      return Q(s.vidPid);
    // With no vendor the model stands alone, without a leading space.
    case 2:
      return Q(s.vendor.empty() ? s.model : s.vendor + " " + s.model);
    case 3:
      return sort ? QVariant(qulonglong(s.claimedBytes)) : Q(SizeText(s.claimedBytes));
    // An unknown real size is stored as 0: it shows as a dash but sorts as 0, below the known
    // sizes.
    case 4:
      return sort ? QVariant(qulonglong(s.realBytes))
                  : (s.realBytes > 0 ? Q(SizeText(s.realBytes)) : QStringLiteral("-"));
    case 5:
      return sort ? QVariant(qlonglong(s.runs)) : QVariant(QString::number(s.runs));
    // Sorts by the stored time, not by its text, so the order does not depend on how the date is
    // written.
    case 6:
      return sort ? QVariant(qlonglong(s.lastRun)) : Q(history::LocalTimeText(s.lastRun));
    case 7:
      return Q(history::VerdictText(s.lastVerdict));
    default:
      return {};
  }
}

QVariant StickTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  const auto& names = history::StickColumns();
  return section >= 0 && section < static_cast<int>(names.size())
             ? QString::fromUtf8(names[static_cast<std::size_t>(section)])
             : QVariant();
}

// Takes the runs oldest first, since paintEvent puts the first one at the left and does not sort
// them.
void SpeedHistoryChart::SetRuns(std::vector<history::RunRecord> runs) {
  runs_ = std::move(runs);
  update();
}

// Paints in layers: title, axes, dates, the two series, then the keys. When the plot is too small
// or nothing was measured it stops early, and the axes, dates and keys are left out.
void SpeedHistoryChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Base));
  const QFontMetrics fm = p.fontMetrics();
  p.setPen(palette().color(QPalette::Text));
  p.drawText(4, fm.ascent() + 2, QString::fromStdString(history_words::Chart()));
  double most = 0;
  // Pointers into runs_, good for this paint as nothing here changes the vector. A run with
  // neither speed is dropped, so it takes no place along the axis; one with a single speed stays.
  std::vector<const history::RunRecord*> measured;
  for (const history::RunRecord& r : runs_) {
    if (r.writeMBps <= 0 && r.readMBps <= 0) continue;
    measured.push_back(&r);
    most = std::max({most, r.writeMBps, r.readMBps});
  }
  const int axis = fm.horizontalAdvance(QStringLiteral("0000")) + 6;
  // Below the title's row and the unit's, so the top figure clears both.
  const QRect plot(axis, fm.height() * 3, width() - axis - 10, height() - fm.height() * 4 - 6);
  // The plot keeps three text rows above and one row plus 6 pixels below: with 16-pixel text in a
  // 200-pixel-high widget it starts at 48 and is 130 high. Under 20 pixels either way only the
  // title is left.
  if (plot.width() < 20 || plot.height() < 20) return;
  if (measured.empty()) {
    p.drawText(plot, Qt::AlignCenter, QString::fromStdString(history_words::ChartEmpty()));
    return;
  }
  // At least one speed above zero got us here, so most is positive; Y divides by the figure
  // derived from it.
  const double top = map::NiceCeil(most);
  p.setPen(Qt::darkGray);
  p.drawLine(plot.bottomLeft(), plot.bottomRight());
  p.drawLine(plot.bottomLeft(), plot.topLeft());
  p.drawText(QRect(0, plot.top() - fm.height() / 2, axis - 4, fm.height()), Qt::AlignRight,
             QString::number(top, 'f', 0));
  p.drawText(QRect(0, plot.bottom() - fm.height() / 2, axis - 4, fm.height()), Qt::AlignRight,
             QStringLiteral("0"));
  p.drawText(2, fm.height() + fm.ascent() + 2, QStringLiteral("MiB/s"));
  // The runs evenly spaced, dated at both ends.
  const std::size_t n = measured.size();
  // Six pixels are kept free at both sides. With the plot at 40, 212 wide, three runs land at 46,
  // 146 and 246. A lone run goes in the middle, since n - 1 would be a division by zero.
  auto X = [&](std::size_t i) {
    return n == 1 ? plot.center().x() : plot.left() + 6 + (plot.width() - 12) * double(i) / (n - 1);
  };
  // Pixels grow downwards, so the value is taken off the bottom: with the bottom at 177 and a
  // height of 130, half of top lands at 112.
  auto Y = [&](double v) { return plot.bottom() - plot.height() * v / top; };
  // Dates at both ends; runs of one day by their times, the day said once at the left.
  const std::string from = history::LocalTimeText(measured.front()->when);
  const std::string to = history::LocalTimeText(measured.back()->when);
  // The slicing relies on a ten-character day, a space and then the time, as in "2026-12-16
  // 22:21". Two runs of that day read "2026-12-16 22:21" at the left and just the time at the
  // right; on different days both ends show the day alone. substr(11) needs at least eleven
  // characters, or it throws.
  const bool oneDay = from.substr(0, 10) == to.substr(0, 10);
  const QString first = Q(oneDay ? from : from.substr(0, 10));
  const QString last = Q(oneDay ? to.substr(11) : to.substr(0, 10));
  p.drawText(plot.left(), plot.bottom() + fm.ascent() + 3, first);
  // A single run has one date, and in a narrow plot the right-hand date is dropped rather than
  // drawn over the left one.
  if (n > 1 && plot.width() > fm.horizontalAdvance(first) + fm.horizontalAdvance(last) + 10)
    p.drawText(plot.right() - fm.horizontalAdvance(last), plot.bottom() + fm.ascent() + 3, last);
  p.setRenderHint(QPainter::Antialiasing);
  // Write goes first and read second, so read's dots and line lie on top where the two meet.
  for (int write = 1; write >= 0; --write) {
    const QColor colour = write ? kWrite : kRead;
    QPainterPath path;
    bool open = false;
    for (std::size_t i = 0; i < n; ++i) {
      const double v = write ? measured[i]->writeMBps : measured[i]->readMBps;
      // A run without this speed breaks the line: the next measured one starts a new piece with
      // moveTo, so no line is drawn across the gap. A point with gaps on both sides still shows as
      // a dot.
      if (v <= 0) {
        open = false;
        continue;
      }
      const QPointF at(X(i), Y(v));
      open ? path.lineTo(at) : path.moveTo(at);
      open = true;
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawEllipse(at, 2.5, 2.5);
    }
    // The dots left a solid brush behind; drawPath would fill the area enclosed by the line with
    // it.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 1.5));
    p.drawPath(path);
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  // Keys, top right; on the unit's row where they would run into the title (a narrow chart).
  const std::pair<QColor, std::string> keys[] = {{kRead, history_words::ChartRead()},
                                                 {kWrite, history_words::ChartWrite()}};
  // The 24 is what the drawing loop below uses up besides the text: 14 to the swatch and 10 to the
  // next key. The two have to change together.
  int keysWidth = 0;
  for (const auto& [colour, text] : keys)
    keysWidth += fm.horizontalAdvance(QString::fromStdString(text)) + 24;
  const int titleEnd = 4 + fm.horizontalAdvance(QString::fromStdString(history_words::Chart()));
  // With the title ending at 124, keys 100 wide and a chart of 220, 124 + 10 + 100 = 234 passes
  // 214, so the keys move one row down.
  const int row = titleEnd + 10 + keysWidth > width() - 6 ? fm.height() : 0;
  // Laid out from the right edge leftwards, text before swatch, so the first key in the list ends
  // up rightmost.
  int x = width() - 6;
  for (const auto& [colour, text] : keys) {
    const QString t = QString::fromStdString(text);
    x -= fm.horizontalAdvance(t);
    p.setPen(palette().color(QPalette::Text));
    p.drawText(x, row + fm.ascent() + 2, t);
    x -= 14;
    p.fillRect(QRect(x, row + fm.ascent() / 2, 10, 4), colour);
    x -= 10;
  }
}

// Builds the widgets, then the layouts, then the connections, and fills in the data last: Reload
// and Select use the models, the labels and the tables, and Select counts on the selection signal
// to show the runs.
HistoryWindow::HistoryWindow(const std::string& selectKey, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("historyWindow"));
  setWindowTitle(QString::fromStdString(history_words::WindowTitle()));
  setFont(AfxDialogFont());
  if (parent != nullptr) setWindowIcon(parent->window()->windowIcon());

  model_ = new StickTableModel(this);
  proxy_ = new QSortFilterProxyModel(this);
  // The view shows the proxy's rows, sorted and filtered, while StickTableModel keeps its own
  // order. Row numbers have to pass through mapToSource or mapFromSource when going from one to
  // the other.
  proxy_->setSourceModel(model_);
  proxy_->setSortRole(StickTableModel::kSortRole);
  proxy_->setFilterRole(StickTableModel::kFilterRole);
  proxy_->setFilterKeyColumn(0);
  proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);

  filter_ = new QLineEdit(this);
  filter_->setPlaceholderText(QString::fromStdString(history_words::FilterHint()));
  filter_->setClearButtonEnabled(true);
  auto* filterLabel = new QLabel(QString::fromStdString(history_words::Filter()), this);
  filterLabel->setBuddy(filter_);

  sticks_ = new QTableView(this);
  sticks_->setObjectName(QStringLiteral("sticks"));
  sticks_->setAccessibleName(QString::fromStdString(history_words::Sticks()));
  sticks_->setModel(proxy_);
  sticks_->setSelectionBehavior(QAbstractItemView::SelectRows);
  sticks_->setSelectionMode(QAbstractItemView::SingleSelection);
  sticks_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sticks_->verticalHeader()->hide();
  sticks_->verticalHeader()->setDefaultSectionSize(sticks_->fontMetrics().height() + 6);
  // Widths from what the columns hold (measuring 10 000 rows would hold up the first paint);
  // the model column takes what is left.
  {
    const QFontMetrics fm = sticks_->fontMetrics();
    const auto& names = history::StickColumns();
    // Half the longest verdict, as the column showed it before: the rest is elided.
    const QString verdict =
        QString::fromStdString(history::VerdictText(history::kVerdictCounterfeit));
    // One sample for each name in StickColumns(), in that order: the loop below indexes this array
    // by the names' count, so a new column needs a sample here too. The model's is empty because
    // that column stretches. Half a verdict rounds up, 9 characters giving 5.
    const QString samples[] = {QStringLiteral("SN0000000000"),
                               QStringLiteral("0000:0000"),
                               {},
                               QStringLiteral("000.0 GiB"),
                               QStringLiteral("000.0 GiB"),
                               QStringLiteral("0000"),
                               QStringLiteral("2026-12-16 22:21"),
                               verdict.left((verdict.size() + 1) / 2)};
    QHeaderView* header = sticks_->horizontalHeader();
    for (int c = 0; c < static_cast<int>(names.size()); ++c) {
      // The wider of sample and padded heading wins, plus 12: a sample of 80 pixels and a heading
      // of 50 give max(80, 66) + 12 = 92.
      const int width = std::max(fm.horizontalAdvance(samples[c]),
                                 fm.horizontalAdvance(QString::fromUtf8(names[c])) + 16);
      header->resizeSection(c, width + 12);
    }
    header->setSectionResizeMode(2, QHeaderView::Stretch);
  }
  sticks_->setWordWrap(false);
  // Newest first, as read; the indicator says so before sorting is switched on.
  sticks_->horizontalHeader()->setSortIndicator(StickTableModel::kLastRunColumn,
                                                Qt::DescendingOrder);
  // Switching this on sorts at once by the header's current column and direction, which is why the
  // indicator has to be set before it.
  sticks_->setSortingEnabled(true);

  runs_ = new QTableWidget(this);
  runs_->setObjectName(QStringLiteral("runs"));
  runs_->setAccessibleName(QString::fromStdString(history_words::Runs()));
  runs_->setColumnCount(static_cast<int>(history::RunColumns().size()));
  QStringList runHeader;
  for (const char* name : history::RunColumns()) runHeader << QString::fromUtf8(name);
  runs_->setHorizontalHeaderLabels(runHeader);
  runs_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  runs_->setSelectionBehavior(QAbstractItemView::SelectRows);
  runs_->verticalHeader()->hide();
  runs_->verticalHeader()->setDefaultSectionSize(runs_->fontMetrics().height() + 6);
  runs_->setWordWrap(false);

  chart_ = new SpeedHistoryChart(this);
  chart_->setObjectName(QStringLiteral("speedChart"));
  chart_->setAccessibleName(QString::fromStdString(history_words::Chart()));

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A line of its own, the window's width: the path of a file moved aside is long.
  notice_ = new QLabel(this);
  notice_->setObjectName(QStringLiteral("notice"));
  notice_->setWordWrap(true);
  // Left to itself a label guesses whether its text is markup; a path holding angle brackets could
  // then be shown wrongly.
  notice_->setTextFormat(Qt::PlainText);
  notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notice_->setStyleSheet(QStringLiteral("color:#c00000"));
  notice_->hide();
  export_ = new QPushButton(QString::fromStdString(history_words::Export()), this);
  delete_ = new QPushButton(QString::fromStdString(history_words::Delete()), this);
  auto* close = new QPushButton(QString::fromStdString(history_words::Close()), this);

  auto* top = new QHBoxLayout;
  top->addWidget(filterLabel);
  top->addWidget(filter_, 1);
  auto* lower = new QSplitter(Qt::Horizontal, this);
  lower->addWidget(runs_);
  lower->addWidget(chart_);
  lower->setStretchFactor(0, 3);
  lower->setStretchFactor(1, 2);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(sticks_);
  split->addWidget(lower);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(status_, 1);
  buttons->addWidget(export_);
  buttons->addWidget(delete_);
  buttons->addWidget(close);
  auto* column = new QVBoxLayout(this);
  column->addLayout(top);
  column->addWidget(split, 1);
  column->addWidget(notice_);
  column->addLayout(buttons);

  // The count is taken after the proxy has the new filter, so it tells how many sticks are left
  // out of the total.
  QObject::connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    proxy_->setFilterFixedString(text);
    SetStatus(history_words::Shown(model_->rowCount(), proxy_->rowCount()));
  });
  // setModel gives the view a new selection model, so this connection has to come after it; one
  // made earlier would listen to the wrong object.
  QObject::connect(sticks_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                   [this] { ShowRuns(); });
  QObject::connect(export_, &QPushButton::clicked, this, [this] { OnExport(); });
  QObject::connect(delete_, &QPushButton::clicked, this, [this] { DeleteSelected(true); });
  QObject::connect(close, &QPushButton::clicked, this, &QWidget::close);
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  QObject::connect(esc, &QShortcut::activated, this, &QWidget::close);

  // The rows have to be there before one can be selected. An empty or unknown key leaves nothing
  // selected.
  Reload();
  Select(selectKey);
}

// Reads the sticks afresh. Where the file cannot be opened the list stays empty, so the table is
// cleared and the status line gives the reason.
void HistoryWindow::Reload() {
  std::vector<history::StickRow> sticks;
  history::Outcome o = HistoryKeeper::Instance().Ensure();
  if (o.ok()) o = HistoryKeeper::Instance().store().Sticks(&sticks);
  model_->SetSticks(std::move(sticks));
  if (!o.ok())
    status_->setText(Q(history::OutcomeLine(o)));
  else if (model_->rowCount() == 0)
    SetStatus(history_words::NoSticks());
  else
    SetStatus(history_words::Shown(model_->rowCount(), proxy_->rowCount()));
  // A model reset clears the selection without emitting currentRowChanged, so the runs, the chart
  // and the delete button have to be brought up to date by hand.
  ShowRuns();
}

// Sets two lines: the given text, and the notice, rebuilt from the keeper on each call. The notice
// comes from an Outcome with just movedAside filled in, so OutcomeLine words it; with no such file
// the notice is hidden.
void HistoryWindow::SetStatus(const std::string& text) {
  // A file found damaged is said above whatever else the line says, for as long as it is open.
  const std::string& aside = HistoryKeeper::Instance().MovedAside();
  history::Outcome moved;
  moved.movedAside = aside;
  const std::string notice = aside.empty() ? std::string() : history::OutcomeLine(moved);
  notice_->setText(Q(notice));
  notice_->setVisible(!notice.empty());
  status_->setText(Q(text));
}

// Empty when no row is selected. The current index alone is not enough: when the filter removes
// the current row, Qt moves the current index to a neighbour without selecting it, and deleting
// would then hit a stick the user did not pick.
std::string HistoryWindow::SelectedKey() const {
  const QModelIndex current = sticks_->selectionModel()->currentIndex();
  if (!current.isValid() || !sticks_->selectionModel()->isRowSelected(current.row(), {})) return {};
  return model_->stick(proxy_->mapToSource(current).row()).key;
}

// Searches the unfiltered model. A stick that is unknown, or hidden by the filter, leaves the
// selection as it was.
void HistoryWindow::Select(const std::string& key) {
  if (key.empty()) return;
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (model_->stick(row).key != key) continue;
    const QModelIndex at = proxy_->mapFromSource(model_->index(row, 0));
    if (!at.isValid()) return;
    // Selects the whole row besides making it current, as SelectedKey asks for both. The change of
    // current row then runs ShowRuns through the connection.
    sticks_->selectionModel()->setCurrentIndex(
        at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    sticks_->scrollTo(at);
    return;
  }
}

// Fills the runs table and the chart for the selected stick. With none selected the list is empty,
// which clears both and disables deleting.
void HistoryWindow::ShowRuns() {
  const std::string key = SelectedKey();
  std::vector<history::RunRecord> runs;
  if (!key.empty()) {
    if (const history::Outcome o = HistoryKeeper::Instance().store().Runs(key, &runs); !o.ok())
      status_->setText(Q(history::OutcomeLine(o)));
  }
  delete_->setEnabled(!key.empty());
  runs_->setRowCount(static_cast<int>(runs.size()));
  // Newest first in the table; the chart reads left to right, oldest first.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // The store's order is turned round for the table: of three runs, rows 0, 1 and 2 take runs 2,
    // 1 and 0.
    const history::RunRecord& r = runs[runs.size() - 1 - i];
    // In the order of RunColumns(), with one entry for each: the column count comes from there and
    // indexes this array.
    const QString cells[] = {Q(history::LocalTimeText(r.when)),
                             Q(history::CheckText(r.check)),
                             Q(history::VerdictText(r.verdict)),
                             Speed(r.writeMBps),
                             Speed(r.readMBps),
                             Speed(r.sustainedWriteMBps),
                             Speed(r.sustainedReadMBps),
                             QString::number(r.badMiB),
                             Q(SizeText(r.claimedBytes)),
                             r.realBytes > 0 ? Q(SizeText(r.realBytes)) : QStringLiteral("-"),
                             Q(r.fileSystem),
                             Q(r.port)};
    for (int c = 0; c < runs_->columnCount(); ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (c == 2 && !r.verdictWords.empty()) item->setToolTip(Q(r.verdictWords));
      // The table takes ownership of the item and deletes the one that was in that cell.
      runs_->setItem(static_cast<int>(i), c, item);
    }
  }
  runs_->resizeColumnsToContents();
  // Moved away last, since the loop above still reads the runs; the chart gets them in the store's
  // order.
  chart_->SetRuns(std::move(runs));
}

// Exports the sticks the filter lets through, selected or not. Returns whether the file was
// written; message, which must not be null, is set on success and failure alike.
bool HistoryWindow::ExportTo(const std::string& path, std::string* message) {
  std::vector<std::string> keys;
  for (int row = 0; row < proxy_->rowCount(); ++row)
    keys.push_back(model_->stick(proxy_->mapToSource(proxy_->index(row, 0)).row()).key);
  // Nothing shown, nothing exported (no keys would mean every stick).
  if (keys.empty()) {
    *message = history_words::NoSticks();
    return false;
  }
  std::string csv;
  std::size_t runs = 0;
  // The whole text is built in memory before the file is touched, so a history that cannot be read
  // leaves an existing file at path as it was.
  if (const history::Outcome o =
          history::ExportCsv(HistoryKeeper::Instance().store(), keys, &csv, &runs);
      !o.ok()) {
    *message = history_words::NotExported(path, history::OutcomeLine(o));
    return false;
  }
  // The result is an errno value, 0 for success, which is why strerror can word it.
  if (const int e = map::WriteReportFile(path, csv); e != 0) {
    *message = history_words::NotExported(path, std::strerror(e));
    return false;
  }
  *message = history_words::Exported(runs, path);
  return true;
}

void HistoryWindow::OnExport() {
  const QString start =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/korvane-history.csv";
  QFileDialog dialog(this, QString::fromStdString(history_words::ExportTitle()), start,
                     QString::fromStdString(history_words::CsvFilter()));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Added when the name typed has no suffix, so "sticks" becomes "sticks.csv".
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  std::string message;
  ExportTo(dialog.selectedFiles().front().toStdString(), &message);
  status_->setText(Q(message));
}

// True only once the stick is gone from the store; no selection, a refusal or a store error gives
// false. With ask false there is no question first.
bool HistoryWindow::DeleteSelected(bool ask) {
  // A copy, taken before the question: the stick deleted is the one asked about, whatever happens
  // to the selection while the box is open.
  const std::string key = SelectedKey();
  if (key.empty()) return false;
  if (ask) {
    const history::StickRow& stick =
        model_->stick(proxy_->mapToSource(sticks_->selectionModel()->currentIndex()).row());
    QMessageBox box(QMessageBox::Question, QString::fromStdString(AfxGetAppName()),
                    Q(history_words::DeleteQuestion(stick)), QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setDefaultButton(QMessageBox::No);
    box.setFont(AfxDialogFont());
    // Closing the box or pressing Escape counts as No here, as does Enter on the default button.
    if (box.exec() != QMessageBox::Yes) return false;
  }
  const history::Outcome o = HistoryKeeper::Instance().store().DeleteStick(key);
  if (!o.ok()) {
    status_->setText(Q(history::OutcomeLine(o)));
    return false;
  }
  // The window is refreshed before the caller is told, so the callback finds the stick gone from
  // both the store and the list. The callback may be unset, and calling an empty std::function
  // would throw.
  Reload();
  if (changed) changed();
  return true;
}

// One history window at a time: the first call builds it, later ones while it is open select
// selectKey's stick in it and bring it forward. The returned pointer belongs to Qt and dies when
// the window is closed or its owner is destroyed.
HistoryWindow* OpenHistoryWindow(QWidget* owner, const std::string& selectKey,
                                 std::function<void()> changed) {
  if (!theWindow) {
    auto* window = new HistoryWindow(selectKey, owner);
    // Closing has to destroy the window, not just hide it: that empties theWindow, and the next
    // call then reads the history anew.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->changed = std::move(changed);
    // Four fifths of the screen, as the map's large view.
    const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect avail = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The minimum shrinks to fit a small screen: with 480 pixels available the least width is 480,
    // not 520.
    window->setMinimumSize(std::min(520, avail.width()), std::min(380, avail.height()));
    // On 1024 by 768 this gives 819 by 614. On a screen 600 wide four fifths would be 480, so the
    // minimum of 520 wins.
    window->resize(std::max(window->minimumWidth(), avail.width() * 4 / 5),
                   std::max(window->minimumHeight(), avail.height() * 4 / 5));
    // Has to follow the resize, as it uses the window's own size: at 819 by 614 on 1024 by 768 the
    // corner goes to 102, 77.
    window->move(avail.center() - window->rect().center());
    theWindow = window;
  } else {
    // An empty key leaves the open window's selection alone.
    theWindow->Select(selectKey);
  }
  theWindow->show();
  theWindow->raise();
  theWindow->activateWindow();
  return theWindow;
}

}  // namespace korvane::ui
