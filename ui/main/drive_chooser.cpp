// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/drive_chooser.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/layer/afx_app.h"
#include "ui/main/disk_info.h"
#include "ui/ui_words.h"

namespace korvane::ui {

namespace {

// The bytes are read as UTF-8, which keeps Chinese labels and mount points intact.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

// Builds every widget before the first Fill(), which uses the list and both buttons, and measures
// the columns only after it, when they hold text.
CDriveChooser::CDriveChooser(DriveLister lister, std::vector<OfferedDrive> drives, QWidget* parent)
    : QDialog(parent), m_lister(std::move(lister)), m_drives(std::move(drives)) {
  setObjectName(QStringLiteral("driveChooser"));
  setWindowTitle(QString::fromStdString(words::ChooserTitle()));
  setFont(AfxDialogFont());
  auto* layout = new QVBoxLayout(this);
  auto* prompt = new QLabel(QString::fromStdString(words::ChooserPrompt()), this);
  layout->addWidget(prompt);

  m_list = new QTreeWidget(this);
  m_list->setObjectName(QStringLiteral("drives"));
  m_list->setAccessibleName(QString::fromStdString(words::ChooserListName()));
  m_list->setRootIsDecorated(false);
  m_list->setUniformRowHeights(true);
  m_list->setAllColumnsShowFocus(true);
  m_list->setHeaderLabels({QString::fromStdString(words::ColumnLabel()),
                           QString::fromStdString(words::ColumnCapacity()),
                           QString::fromStdString(words::ColumnFileSystem()),
                           QString::fromStdString(words::ColumnMakerModel()),
                           QString::fromStdString(words::ColumnMountPoint())});
  m_list->header()->setStretchLastSection(true);
  prompt->setBuddy(m_list);
  layout->addWidget(m_list);

  auto* buttons = new QDialogButtonBox(this);
  m_test =
      buttons->addButton(QString::fromStdString(words::TestButton()), QDialogButtonBox::AcceptRole);
  m_test->setObjectName(QStringLiteral("test"));
  m_test->setDefault(true);
  m_station = buttons->addButton(QString::fromStdString(words::StationTitle()),
                                 QDialogButtonBox::ActionRole);
  m_station->setObjectName(QStringLiteral("station"));
  // Ends with a result of its own, 2, beside QDialog's 0 for rejected and 1 for accepted. m_chosen
  // is not set on this path, so the caller must test for kStationChosen before reading Chosen().
  connect(m_station, &QPushButton::clicked, this, [this] {
    m_timer.stop();
    done(kStationChosen);
  });
  QPushButton* cancel = buttons->addButton(QString::fromStdString(words::CancelButton()),
                                           QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  layout->addWidget(buttons);
  // accept() is virtual, so this connection runs the override below, which records the row before
  // the dialog closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_list, &QTreeWidget::itemActivated, this, [this] { accept(); });
  connect(m_list, &QTreeWidget::currentItemChanged, this,
          [this] { m_test->setEnabled(m_list->currentItem() != nullptr); });

  Fill();
  for (int c = 0; c < m_list->columnCount(); ++c) m_list->resizeColumnToContents(c);
  // Wide enough for every column's text where the screen allows; past that the mount point (the
  // last column) shows its start and end.
  int width = 0;
  for (int c = 0; c < m_list->columnCount(); ++c) width += m_list->columnWidth(c);
  const int frame = 2 * m_list->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  width += frame + fontMetrics().averageCharWidth() * 2;
  // At most four fifths of the screen: on one 1920 pixels wide the list asks for no more than
  // 1536.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    width = std::min(width, screen->availableGeometry().width() * 4 / 5);
  m_list->setMinimumWidth(width);
  m_list->setTextElideMode(Qt::ElideMiddle);
  // Room for at least three rows, so a list of two does not look cramped; sticks that arrive later
  // scroll if they do not fit.
  const int rows = std::max<int>(3, static_cast<int>(m_drives.size()));
  m_list->setMinimumHeight(m_list->header()->sizeHint().height() +
                           rows * (fontMetrics().height() + 6) + 2 * m_list->frameWidth());

  // An empty lister leaves the timer stopped. Refresh() runs only from this timer, so it never
  // calls an empty function.
  if (m_lister) {
    m_timer.setInterval(kDrivePollMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { Refresh(); });
    m_timer.start();
  }
}

int CDriveChooser::RowCount() const {
  return m_list->topLevelItemCount();
}

// Rebuilds the rows from m_drives in the same order, because accept() uses the row number as an
// index into that vector.
void CDriveChooser::Fill() {
  // Read before clear(), which deletes the items. The mount point in column 4 identifies the row
  // across a rebuild.
  const QString kept = m_list->currentItem() ? m_list->currentItem()->text(4) : QString();
  m_list->clear();
  QTreeWidgetItem* current = nullptr;
  for (const OfferedDrive& d : m_drives) {
    auto* item = new QTreeWidgetItem(m_list, {Q(d.label), Q(SizeText(d.sizeBytes)), Q(d.fileSystem),
                                              Q(d.what), Q(d.mountPoint)});
    // The model may be cut in its column, so the tooltip holds it whole; the mount point's tooltip
    // gives the device, which has no column.
    item->setToolTip(3, Q(d.what));
    item->setToolTip(4, Q(d.device));
    // The first row is taken provisionally and a match replaces it: with A, B, C and B kept,
    // current goes from A to B and stays. If B is gone, A remains selected.
    if (current == nullptr || Q(d.mountPoint) == kept) current = item;
  }
  if (current == nullptr && m_list->topLevelItemCount() > 0) current = m_list->topLevelItem(0);
  m_list->setCurrentItem(current);
  // Set here as well as in the signal handler, since setting a null current item on an empty list
  // changes nothing and so signals nothing.
  m_test->setEnabled(current != nullptr);
  m_station->setVisible(m_drives.size() > 1);
}

// An unchanged list is left alone, so the user's selection and scrolling survive each tick. If the
// last stick goes, the dialog stays open with its test button disabled.
void CDriveChooser::Refresh() {
  std::vector<OfferedDrive> now = m_lister();
  if (now == m_drives) return;
  m_drives = std::move(now);
  Fill();
}

// Reached from the test button and from activating a row. Without a valid row it returns and the
// dialog stays open. The drive is copied out, so Chosen() does not depend on the list afterwards.
void CDriveChooser::accept() {
  const int row = m_list->currentItem() ? m_list->indexOfTopLevelItem(m_list->currentItem()) : -1;
  if (row < 0 || row >= static_cast<int>(m_drives.size())) return;
  m_chosen = m_drives[static_cast<std::size_t>(row)];
  m_timer.stop();
  QDialog::accept();
}

// The lister must be callable, as Poll() uses it without a check.
CWaitForDrive::CWaitForDrive(DriveLister lister, QWidget* parent)
    : QDialog(parent), m_lister(std::move(lister)) {
  setObjectName(QStringLiteral("waitForDrive"));
  setWindowTitle(QString::fromStdString(words::WaitTitle()));
  setFont(AfxDialogFont());
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* icon = new QLabel(this);
  const int side = fontMetrics().height() * 2;
  icon->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(side, side));
  icon->setAlignment(Qt::AlignTop);
  row->addWidget(icon);
  auto* text = new QLabel(this);
  text->setObjectName(QStringLiteral("prompt"));
  QFont big = font();
  big.setPointSizeF(big.pointSizeF() * 1.3);
  text->setFont(big);
  text->setText(QString::fromStdString(words::WaitPrompt()));
  auto* hint = new QLabel(QString::fromStdString(words::WaitNote()), this);
  hint->setWordWrap(true);
  // This local shares its name with the namespace, yet words::CancelButton() below still resolves,
  // because a name before :: is looked up only among namespaces, types and templates.
  auto* words = new QVBoxLayout;
  words->addWidget(text);
  words->addWidget(hint);
  row->addLayout(words, 1);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* cancel = buttons->addButton(QString::fromStdString(words::CancelButton()),
                                           QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The hint wraps at a width that keeps the box small but never cuts the prompt.
  hint->setMinimumWidth(std::max(text->sizeHint().width(), fontMetrics().averageCharWidth() * 36));
  setAccessibleDescription(text->text());

  // The first poll comes one interval after construction, not at once.
  m_timer.setInterval(kDrivePollMs);
  connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
  m_timer.start();
}

// The timer stops before accept(), so the list that ended the wait is the one Drives() returns. It
// can hold several sticks if they appeared between two polls; after a cancel it is empty.
void CWaitForDrive::Poll() {
  m_drives = m_lister();
  if (m_drives.empty()) return;
  m_timer.stop();
  accept();
}

}  // namespace korvane::ui
