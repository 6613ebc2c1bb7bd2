// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/disk_info.h"

#include <sys/stat.h>

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cstdio>

#include "engine/drive/text_format.h"
#include "engine/drive/volume_services.h"
#include "engine/drive/work_file.h"
#include "engine/history/history_words.h"
#include "engine/i18n/tr.h"
#include "res/resource.h"
#include "ui/history/history_keeper.h"
#include "ui/history/history_window.h"
#include "ui/history/history_words.h"
#include "ui/ui_words.h"

#ifndef KORVANE_MAKER_URL
#error "KORVANE_MAKER_URL must be given by the build"
#endif

namespace korvane::ui {

// Fills the drive page with the label, device, sizes, file system and history of the stick under
// test, and opens a link when its area is clicked. TestDriveFacts goes from the path to its mount
// and on to the device, and reports the file system even when there are no device facts.
// ShowDeviceRow keeps both results in m_facts and m_fileSystem, which RefreshHistory, OnHistory
// and Facts read, so it has to run before them. OnInitDialog fills the page and has the work file
// written; RefreshFacts fills it again later and counts that file's space as free.
std::optional<DriveFacts> TestDriveFacts(std::string* fileSystem) {
  const auto mount = FindMount(GetTestDrivePath());
  if (fileSystem != nullptr) *fileSystem = mount ? mount->fsType : std::string();
  if (!mount) return std::nullopt;
  return ReadDriveFacts(mount->source);
}

// Without a mount both inputs are empty and so is the row. A mount without device facts is
// described by its file system. A disk gives its title and, if the link caps the speed, a second
// line, which FitDeviceRow finds by the newline.
std::string DeviceRowText(const std::optional<DriveFacts>& facts, const std::string& fileSystem) {
  if (!facts) return fileSystem.empty() ? "" : FillIn(words::NotADiskDevice(), {fileSystem});
  const std::string cap = LinkCapShort(*facts);
  return DriveTitle(*facts) + (cap.empty() ? "" : "\n" + cap);
}

// The newline goes before each fact but the first, so the tooltip has no blank last line.
std::string DeviceRowDetails(const std::optional<DriveFacts>& facts) {
  if (!facts) return {};
  std::string text;
  for (const auto& [name, value] : DriveFactPairs(*facts))
    text += (text.empty() ? "" : "\n") + FillIn(words::NamedFact(), {name, value});
  return text;
}

// Measures against the row's present size, so the row must be laid out already. The maker's name
// is cleared in a copy: the caller's facts stay whole for the tooltip and the history.
void FitDeviceRow(QLabel* row, const std::optional<DriveFacts>& facts,
                  const std::string& fileSystem) {
  const auto fits = [row](const QString& text) {
    // A word too long for a line is not broken: it would stick out to the right.
    const QRect needed =
        row->fontMetrics().boundingRect(QRect(0, 0, row->width(), row->height()),
                                        Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    return needed.height() <= row->height() && needed.width() <= row->width();
  };
  QString text = QString::fromStdString(DeviceRowText(facts, fileSystem));
  // A long maker's name goes first (the tooltip keeps it), then the middle of the title.
  if (!fits(text) && facts && !facts->vendor.empty()) {
    DriveFacts shorter = *facts;
    shorter.vendor.clear();
    text = QString::fromStdString(DeviceRowText(shorter, fileSystem));
  }
  if (!fits(text)) {
    // Only the title is shortened; the link's line is kept whole. In "Title\nCap" the newline is
    // at 5, so "Title" is elided and "\nCap" is put back behind it. Without a newline the rest
    // must be empty, because mid(-1) would return the whole text and double it.
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    const QString rest = newline < 0 ? QString() : text.mid(newline);
    text = row->fontMetrics().elidedText(newline < 0 ? text : text.left(newline), Qt::ElideMiddle,
                                         row->width()) +
           rest;
  }
  row->setText(text);
}

// The edges do not count: with left 10 and right 20, x hits from 11 to 19. An empty rectangle is
// never hit.
bool LinkHit(const CRect& rect, CPoint point) {
  return rect.left < point.x && point.x < rect.right && rect.top < point.y && point.y < rect.bottom;
}

BEGIN_MESSAGE_MAP(CDiskInfo, CDialog)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_BN_CLICKED(IDC_BTN_HISTORY, OnHistory)
END_MESSAGE_MAP()

CDiskInfo::CDiskInfo() : CDialog(IDD_DISKINFO) {}
CDiskInfo::~CDiskInfo() = default;

void CDiskInfo::MessageBox(const std::string& text) {
  CWnd::MessageBox(text);
}

BOOL CDiskInfo::OnInitDialog() {
  CDialog::OnInitDialog();
  const std::string drivePath = GetTestDrivePath();

  // Comes first because RefreshHistory at the end needs the facts it stores.
  ShowDeviceRow();

  // Both sizes are taken before the work file is written: its 32 MiB still count as available.
  const std::string root = DriveRootOf(drivePath);
  uint64_t available = 0, total = 0;
  // If the sizes cannot be read, both fields keep the text they have.
  if (GetDiskFreeSpaceEx(root, &available, &total)) {
    SetDlgItemText(IDC_AVAILABLE, SizeText(available));
    SetDlgItemText(IDC_CAPACITY, SizeText(total));
  }

  CreateWorkFile(this);

  uint32_t flags = 0;
  std::string fileSystemName;
  if (GetVolumeInformation(root, &flags, &fileSystemName))
    SetDlgItemText(IDC_FILESYSTEM, fileSystemName);

  // The mouse handlers compare the pointer with this rectangle, so it is turned into the page's
  // own coordinates once, here.
  if (CWnd* link = GetDlgItem(IDC_LINK)) {
    m_rcLink = link->GetWindowRect();
    ScreenToClient(&m_rcLink);
  }
  RefreshHistory();
  return TRUE;
}

// Serves both the first filling and RefreshFacts, so a later call also replaces the stored facts,
// even by none.
void CDiskInfo::ShowDeviceRow() {
  // Which stick this is: maker, model and ids, the link's cap; the rest in the tooltip.
  std::string fileSystem;
  const std::optional<DriveFacts> facts = TestDriveFacts(&fileSystem);
  m_facts = facts;
  m_fileSystem = fileSystem;

  // The volume's label; where it is mounted goes in the tooltip.
  const std::string mountPoint = DriveTextOf(GetTestDrivePath());
  const std::string label = VolumeLabel(facts ? facts->fsLabel : std::string(), mountPoint,
                                        facts ? facts->blockDevice : std::string());
  SetDlgItemText(IDC_DRIVE, label.empty() ? words::NoVolumeLabel() : label);
  if (CWnd* row = GetDlgItem(IDC_DRIVE))
    if (QWidget* w = row->GetSafeHwnd()) w->setToolTip(QString::fromStdString(mountPoint));
  if (CWnd* row = GetDlgItem(IDC_DEVICE)) {
    // The full text is set first, for whatever widget the row is; a QLabel then gets the fitted
    // version in its place.
    row->SetWindowText(DeviceRowText(facts, fileSystem));
    if (auto* label = qobject_cast<QLabel*>(row->GetSafeHwnd()))
      FitDeviceRow(label, facts, fileSystem);
    if (QWidget* w = row->GetSafeHwnd()) {
      const QString details = QString::fromStdString(DeviceRowDetails(facts));
      w->setToolTip(details);
      w->setAccessibleName(QString::fromStdString(words::DeviceRowName()));
      w->setAccessibleDescription(details);
    }
  }
}

void CDiskInfo::RefreshFacts() {
  const std::string drivePath = GetTestDrivePath();
  ShowDeviceRow();
  const std::string root = DriveRootOf(drivePath);
  uint64_t available = 0, total = 0;
  if (GetDiskFreeSpaceEx(root, &available, &total)) {
    // The work file exists by now and takes up space, so what it occupies is added back, to match
    // the figure taken before it was written. st_blocks counts units of 512 bytes: 65536 blocks
    // are 32 MiB. If the file is missing or not a regular one, nothing is added.
    struct stat st {};
    if (::stat(GetWorkFilePath().c_str(), &st) == 0 && S_ISREG(st.st_mode))
      available += static_cast<uint64_t>(st.st_blocks) * 512;
    // The two figures are read at different moments, so the sum is held to the capacity.
    SetDlgItemText(IDC_AVAILABLE, SizeText(std::min(available, total)));
    SetDlgItemText(IDC_CAPACITY, SizeText(total));
  }
  uint32_t flags = 0;
  std::string fileSystemName;
  if (GetVolumeInformation(root, &flags, &fileSystemName))
    SetDlgItemText(IDC_FILESYSTEM, fileSystemName);
  RefreshHistory();
}

// Looks up the stick's record by the stored facts and writes a short form in the row and the full
// one in the tooltip. Without a label or without device facts it returns an empty curve before any
// lookup.
std::vector<std::pair<float, float>> CDiskInfo::RefreshHistory() {
  CWnd* row = GetDlgItem(IDC_HISTORY);
  auto* label = row != nullptr ? qobject_cast<QLabel*>(row->GetSafeHwnd()) : nullptr;
  if (label == nullptr) return {};
  if (!m_facts) {
    label->setText(QString::fromUtf8(history_words::kNotADisk));
    return {};
  }
  history::Passport passport;
  const history::Outcome o =
      HistoryKeeper::Instance().PassportOf(history::StickOf(*m_facts, m_fileSystem), &passport);
  // Rich text for the warning's colour: every piece escaped.
  QString text;
  QString tip;
  if (!o.ok()) {
    text = QString::fromStdString(history::FaultText(o.fault)).toHtmlEscaped();
    tip = QString::fromStdString(history::OutcomeLine(o));
  } else {
    // Escaping comes before the line breaks are put in, or the <br> tags would be escaped as well
    // and shown as text.
    text = QString::fromStdString(history_words::PassportShort(passport))
               .toHtmlEscaped()
               .replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    if (!passport.otherSizes.empty())
      text += QStringLiteral("<br><span style=\"color:#c00000;font-weight:bold\">") +
              QString::fromStdString(history_words::SerialWarningShort()).toHtmlEscaped() +
              QStringLiteral("</span>");
    tip = QString::fromStdString(history_words::PassportFull(passport));
  }
  // Reported whether or not the lookup succeeded, since it concerns the history store and not this
  // stick.
  if (const std::string& aside = HistoryKeeper::Instance().MovedAside(); !aside.empty()) {
    // An outcome that carries only the moved path lets OutcomeLine word the tooltip.
    history::Outcome moved;
    moved.movedAside = aside;
    text += QStringLiteral("<br><span style=\"color:#c00000\">") +
            QString::fromStdString(history_words::MovedAsideShort()).toHtmlEscaped() +
            QStringLiteral("</span>");
    tip += QStringLiteral("\n") + QString::fromStdString(history::OutcomeLine(moved));
  }
  // Set outright and not left to detection, so that escaped characters are decoded even in a text
  // without a tag.
  label->setTextFormat(Qt::RichText);
  label->setText(text);
  label->setToolTip(tip);
  label->setAccessibleName(QString::fromStdString(history_words::Button()));
  label->setAccessibleDescription(tip);
  m_lastCurve = passport.lastCurve;
  return m_lastCurve;
}

// Without device facts the key stays empty and the window opens all the same. The callback lets
// the window have this row brought up to date.
void CDiskInfo::OnHistory() {
  std::string key;
  if (m_facts) key = history::StickKey(history::StickOf(*m_facts, m_fileSystem));
  QWidget* owner = GetSafeHwnd() != nullptr ? GetSafeHwnd()->window() : nullptr;
  OpenHistoryWindow(owner, key, [this] { RefreshHistory(); });
}

std::vector<std::pair<std::string, std::string>> CDiskInfo::Facts() const {
  // Template entries 0-4 are the rows' names, 7-11 their values, in the same order.
  std::vector<std::pair<std::string, std::string>> facts;
  // Pairs a name with the value seven entries on: row(0) reads entries 0 and 7, row(4) reads 4 and
  // 11. A row with a missing control or an empty value is left out.
  auto row = [&](std::size_t index) {
    const CWnd* label = GetTemplateItem(index);
    const CWnd* value = GetTemplateItem(index + 7);
    if (label == nullptr || value == nullptr) return;
    // The Chinese colon takes three bytes in UTF-8, so its own length is used for the cut. The
    // size test comes first because the subtraction would wrap on a shorter name.
    std::string name = label->GetWindowText();
    // The caption's colon, Chinese or Latin by the language, is not part of the name.
    for (const std::string colon : {"：", ":"})
      if (name.size() >= colon.size() &&
          name.compare(name.size() - colon.size(), colon.size(), colon) == 0)
        name.erase(name.size() - colon.size());
    if (std::string text = value->GetWindowText(); !text.empty()) facts.emplace_back(name, text);
  };
  row(0);
  row(1);
  // The free space and the file system's size are left out: the map has the device's own size.
  if (m_facts) {
    // The device's own facts take the place of row 4, which is used only when there are none.
    for (auto& fact : DriveFactPairs(*m_facts)) facts.push_back(std::move(fact));
  } else {
    row(4);
  }
  return facts;
}

// Unsetting, and not setting an arrow, lets the page take its parent's cursor again.
void CDiskInfo::SetHandCursor(bool hand) {
  if (QWidget* w = GetSafeHwnd()) {
    if (hand)
      w->setCursor(Qt::PointingHandCursor);
    else
      w->unsetCursor();
  }
}

void CDiskInfo::OnMouseMove(UINT, CPoint point) {
  SetHandCursor(LinkHit(m_rcLink, point));
}

void CDiskInfo::OnLButtonDown(UINT nFlags, CPoint point) {
  if (!LinkHit(m_rcLink, point)) return;
  SetHandCursor(true);
  // Only a plain left click: no other button, neither Shift nor Ctrl.
  if (nFlags == MK_LBUTTON) QDesktopServices::openUrl(QUrl(QStringLiteral(KORVANE_MAKER_URL)));
}

}  // namespace korvane::ui
