// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/map/disk_map.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>

#include "engine/drive/volume_services.h"
#include "engine/i18n/tr.h"
#include "engine/report/report.h"
#include "engine/test_page_state.h"
#include "res/resource.h"
#include "res/templates.h"
#include "ui/layer/afx_app.h"
#include "ui/layer/afx_grow.h"
#include "ui/map/answer_band.h"
#include "ui/map/drive_map_view.h"
#include "ui/ui_words.h"

namespace korvane::ui {

namespace {

// Keeps a map of the drive current from events that workers post, draws it in the page and in an
// optional second window, and writes it out as a report. A post to m_feed wakes a one-shot timer
// on the GUI thread; the timer runs TakeFeed, which applies the batch to m_map, updates the answer
// band and refreshes the views. Both views and the report read that one map. OnInitDialog connects
// the feed to the timer, and the destructor disconnects it before it deletes the views.
std::string VersionText() {
  return KORVANE_VERSION;
}

// Stops at one character, so "/" stays "/" while "/media/stick//" becomes "/media/stick".
std::string WithoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDiskMap, CDialog)
ON_BN_CLICKED(IDC_BTN_SAVE_REPORT, OnSaveReport)
ON_BN_CLICKED(IDC_BTN_MAP_LARGE, OnMapLarge)
END_MESSAGE_MAP()

CDiskMap::CDiskMap() : CDialog(IDD_DISKMAP) {}

CDiskMap::~CDiskMap() {
  // Workers post no more: the window waits for them before its pages go.
  m_feed.SetWake(nullptr);
  // The globals are cleared only while they still point at this feed, so a feed that another owner
  // has set there is left alone.
  if (theTestControls.pMap == &m_feed) {
    theTestControls.pMap = nullptr;
    theTestControls.pSweep = nullptr;
  }
  // Both views draw from m_map, which goes before the page's window does.
  delete m_large.data();
  // Both are QPointers: a view Qt has already destroyed reads as null, and deleting null does
  // nothing.
  delete m_panel.data();
}

BOOL CDiskMap::OnInitDialog() {
  CDialog::OnInitDialog();
  QWidget* surface = GetSafeHwnd();
  if (surface == nullptr) return TRUE;
  QRect area(0, 0, surface->width(), surface->height());
  // The template's frame only marks where the picture goes: its geometry is taken and the frame is
  // hidden. Without one, the picture starts out over the whole surface.
  if (CWnd* frame = GetDlgItem(IDC_MAP_PANEL); frame != nullptr && frame->GetSafeHwnd()) {
    area = frame->GetSafeHwnd()->geometry();
    frame->GetSafeHwnd()->hide();
  }
  m_panel = new DriveMapPanel(m_map, /*compact=*/true, surface);
  m_panel->setGeometry(area);
  m_panel->show();
  m_band = new AnswerBand(surface);
  m_band->SetRelayout([this] { PlaceBand(); });
  m_band->SetSaveReport([this] { OnSaveReport(); });
  QWidget::setTabOrder(m_band, m_panel->grid());
  // As the window grows the picture takes the room; the commands stay below it.
  m_growth = new AfxGrowth(surface);
  m_growth->Follow(m_panel, AfxGrowth::kRight | AfxGrowth::kBottom);
  for (int id : {IDC_BTN_MAP_LARGE, IDC_BTN_SAVE_REPORT})
    if (CWnd* button = GetDlgItem(id))
      m_growth->Follow(button->GetSafeHwnd(),
                       AfxGrowth::kLeft | AfxGrowth::kRight | AfxGrowth::kTop | AfxGrowth::kBottom);
  m_growth->SetAfter([this] { PlaceBand(); });
  // The picture comes between the page's top and its buttons in the tab order.
  if (CWnd* large = GetDlgItem(IDC_BTN_MAP_LARGE); large != nullptr && large->GetSafeHwnd())
    QWidget::setTabOrder(m_panel->grid(), large->GetSafeHwnd());

  auto* refresh = new QTimer(surface);
  refresh->setSingleShot(true);
  refresh->setInterval(kRefreshMs);
  QObject::connect(refresh, &QTimer::timeout, surface, [this] { TakeFeed(); });
  m_refresh = refresh;
  // A worker's first post after a quiet spell starts the timer; what comes meanwhile waits for
  // it, so the picture redraws at most ten times a second however fast results come.
  m_feed.SetWake([timer = QPointer<QTimer>(refresh)] {
    // A QTimer may only be started from its own thread, so the start is queued to the application
    // object's thread. The QPointer is tested there, because the timer may be destroyed between
    // the post and the queued call.
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          app,
          [timer] {
            // A running timer is not started again: that would push its deadline back at each
            // post, and a steady stream of results could hold off the redraw for good.
            if (timer && !timer->isActive()) timer->start();
          },
          Qt::QueuedConnection);
  });
  theTestControls.pMap = &m_feed;
  theTestControls.pSweep = &m_feed;
  return TRUE;
}

void CDiskMap::SetDriveFacts(std::vector<std::pair<std::string, std::string>> facts,
                             std::size_t inSummary) {
  m_map.SetIdentity(std::move(facts), inSummary);
  if (m_panel) m_panel->Refresh();
}

void CDiskMap::SetLineSource(std::function<std::vector<std::string>()> lines) {
  m_lines = std::move(lines);
}

void CDiskMap::SetChecksEnded(std::function<void(const map::MapEvent&)> ended) {
  m_ended = std::move(ended);
}

// The curve is also kept in m_earlier, so that a large view opened later can be given it.
void CDiskMap::SetEarlierCurve(std::vector<std::pair<float, float>> curve) {
  m_earlier = std::move(curve);
  if (m_panel) m_panel->curve()->SetEarlier(m_earlier);
  // m_large is tested first because m_largePanel is a plain pointer that still holds its old
  // address after the window is destroyed.
  if (m_large && m_largePanel != nullptr) m_largePanel->curve()->SetEarlier(m_earlier);
}

// Cuts the batch at each kChecksEnded. With events a, end1, b, the map gets a, then end1 is
// reported, and b is applied after the loop, so the listener never sees results from after the end
// it is told about.
void CDiskMap::TakeFeed() {
  std::vector<map::MapEvent> events = m_feed.Take();
  // Up to each job's end, then the end is told with the map as that job left it.
  auto from = events.begin();
  for (auto at = events.begin(); at != events.end(); ++at) {
    // A new run's answer is not the last one's.
    if (at->kind == map::MapEvent::Kind::kBeginRun) m_answer = {};
    if (at->kind != map::MapEvent::Kind::kChecksEnded) continue;
    // The range stops before the end event itself. This must come before AnswerOf, which reads the
    // map.
    map::ApplyEvents(m_map, std::vector<map::MapEvent>(from, at));
    from = at + 1;
    // The end of a sweep leaves the last answer standing.
    if (!at->sweep) m_answer = map::AnswerOf(m_map, at->checks, at->status);
    if (m_ended) m_ended(*at);
  }
  // Compared once after the loop, so a batch holding several ends shows only the last answer, and
  // batches that leave the words alone do not restyle the band.
  if (m_band && (m_band->answer().headline != m_answer.headline ||
                 m_band->answer().advice != m_answer.advice)) {
    m_band->Show(m_answer);
    PlaceBand();
  }
  if (from != events.end()) map::ApplyEvents(m_map, std::vector<map::MapEvent>(from, events.end()));
  // Hidden views do not paint: refreshing them costs next to nothing.
  if (m_panel) m_panel->Refresh();
  if (m_large && m_largePanel != nullptr) m_largePanel->Refresh();
}

void CDiskMap::PlaceBand() {
  if (!m_panel || m_growth == nullptr) return;
  // Starts from the rectangle m_growth gives for the panel, not from the panel's present geometry,
  // which an earlier call may already have cut; the band's height would otherwise come off again
  // each time.
  QRect area = m_growth->Placed(m_panel);
  if (m_band && !m_band->isHidden()) {
    const int height = m_band->heightForWidth(area.width());
    m_band->setGeometry(area.left(), area.top(), area.width(), height);
    // setTop keeps the bottom edge, so the panel gets shorter: with the area's top at 10 and a
    // band 50 high, it starts at 64, below a gap of 4.
    area.setTop(area.top() + height + 4);
  }
  m_panel->setGeometry(area);
}

CDiskMap::Saved CDiskMap::SaveReport(const std::string& path) {
  // Takes in events still waiting for the timer, so the report does not lag behind the workers.
  TakeFeed();
  map::ReportData data;
  data.map = &m_map;
  data.version = VersionText();
  data.date = map::NowText();
  if (m_lines) data.lines = m_lines();
  const map::ReportPaths paths = map::PathsFor(path);
  std::vector<std::pair<std::string, std::string>> files;
  if (!paths.html.empty()) files.emplace_back(paths.html, map::ReportHtml(data));
  files.emplace_back(paths.json, map::ReportJson(data));
  std::string names;
  for (const auto& [file, bytes] : files) {
    // A nonzero result is read as an errno value for the message, and the remaining files are not
    // tried.
    if (const int e = map::WriteReportFile(file, bytes); e != 0)
      return {false, FillIn(words::ReportNotSaved(), {file, std::strerror(e)})};
    names += (names.empty() ? "" : "\n") + file;
  }
  return {true, FillIn(words::ReportSaved(), {names})};
}

std::string CDiskMap::DefaultReportPath() const {
  const std::string name =
      "Korvane-report-" +
      QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")).toStdString() +
      ".html";
  // The stick under test may be pulled, or be the very thing the report warns about: its
  // report goes elsewhere unless the user picks it.
  const std::string drive = WithoutSlash(DriveRootOf(GetTestDrivePath()));
  const QString candidates[] = {QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                QStandardPaths::writableLocation(QStandardPaths::HomeLocation),
                                QDir::tempPath()};
  // Takes the first candidate that exists, is writable and lies on another volume than the drive
  // under test.
  for (const QString& dir : candidates) {
    const QFileInfo info(dir);
    if (dir.isEmpty() || !info.isDir() || !info.isWritable()) continue;
    const std::string root = WithoutSlash(QStorageInfo(dir).rootPath().toStdString());
    // Volume roots are compared, both without trailing slashes. An empty drive rules nothing out,
    // and neither does "/", since the usual folders often lie on the root file system and would
    // all be refused.
    if (!drive.empty() && root == drive && drive != "/") continue;
    return QDir(dir).filePath(QString::fromStdString(name)).toStdString();
  }
  // Reached when every candidate was refused; the name is only a suggestion that the user can
  // change in the dialog.
  return QDir(QDir::tempPath()).filePath(QString::fromStdString(name)).toStdString();
}

// The dialogs belong to the large view when it is the active window, otherwise to the window that
// holds the page, so they open over the one in use.
void CDiskMap::OnSaveReport() {
  QWidget* owner = m_large && m_large->isActiveWindow() ? m_large.data()
                   : GetSafeHwnd() != nullptr           ? GetSafeHwnd()->window()
                                                        : nullptr;
  QFileDialog dialog(owner, QString::fromStdString(words::SaveReport()),
                     QString::fromStdString(DefaultReportPath()),
                     QString::fromStdString(words::ReportFilter()));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("html"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const Saved saved = SaveReport(dialog.selectedFiles().front().toStdString());
  QMessageBox box(saved.ok ? QMessageBox::Information : QMessageBox::Warning,
                  QString::fromStdString(AfxGetAppName()), QString::fromStdString(saved.text),
                  QMessageBox::Ok, owner);
  box.setFont(AfxDialogFont());
  box.exec();
}

// Builds the window on the first call and only raises it while it exists. Closing destroys it and
// clears m_large, so the next call builds a new one.
void CDiskMap::OnMapLarge() {
  if (!m_large) {
    QWidget* main = GetSafeHwnd() != nullptr ? GetSafeHwnd()->window() : nullptr;
    // A window of the main dialog's: a modal dialog lets its own windows take input.
    auto* window = new QWidget(main, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("mapWindow"));
    window->setWindowTitle(QString::fromStdString(words::LargeMapTitle()));
    if (main != nullptr) window->setWindowIcon(main->windowIcon());
    window->setFont(AfxDialogFont());
    auto* panel = new DriveMapPanel(m_map, /*compact=*/false, window);
    auto* save = new QPushButton(QString::fromStdString(words::SaveReport()), window);
    auto* close = new QPushButton(QString::fromStdString(words::CloseButton()), window);
    QObject::connect(save, &QPushButton::clicked, window, [this] { OnSaveReport(); });
    QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(close);
    auto* column = new QVBoxLayout(window);
    column->addWidget(panel, 1);
    column->addLayout(buttons);
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(esc, &QShortcut::activated, window, &QWidget::close);
    // Four fifths of the screen, however large; it can be resized from there.
    const QScreen* screen = main != nullptr ? main->screen() : QGuiApplication::primaryScreen();
    const QRect avail = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The minimum is capped by the screen and the size is never below the minimum: 1920 by 1040
    // available gives 1536 by 832, while 600 by 400 gives 560 by 400.
    window->setMinimumSize(std::min(560, avail.width()), std::min(420, avail.height()));
    window->resize(std::max(window->minimumWidth(), avail.width() * 4 / 5),
                   std::max(window->minimumHeight(), avail.height() * 4 / 5));
    window->move(avail.center() - window->rect().center());
    // Set together, because m_largePanel may be used only while m_large is not null.
    m_large = window;
    m_largePanel = panel;
    panel->curve()->SetEarlier(m_earlier);
  }
  m_large->show();
  m_large->raise();
  m_large->activateWindow();
  m_largePanel->Refresh();
}

}  // namespace korvane::ui
