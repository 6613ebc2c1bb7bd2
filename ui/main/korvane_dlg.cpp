// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/korvane_dlg.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QSettings>
#include <QTabBar>
#include <QToolButton>

#include "engine/history/history_words.h"
#include "engine/i18n/tr.h"
#include "res/resource.h"
#include "res/templates.h"
#include "ui/history/history_keeper.h"
#include "ui/language/language_setting.h"
#include "ui/layer/afx_app.h"
#include "ui/layer/afx_grow.h"
#include "ui/map/answer_band.h"
#include "ui/ui_words.h"

namespace korvane::ui {

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The template's icon control names an icon the program does not carry: show the
  // application's icon there.
  if (CWnd* iconItem = GetTemplateItem(0)) {
    if (auto* label = qobject_cast<QLabel*>(iconItem->GetSafeHwnd())) {
      const QPixmap icon = AfxLoadBitmap(IDI_KORVANE);
      label->setPixmap(icon);
      label->resize(icon.size());
    }
  }
  // The template's line leaves the version to the build.
  if (CWnd* versionItem = GetTemplateItem(1))
    versionItem->SetWindowText(FillIn(versionItem->GetWindowText(), {KORVANE_VERSION}));
  // Below the version line: the language for the next start.
  const CRect r = MapDialogRect(CRect{40, 30, 150, 45});
  AddLanguageButton(GetSafeHwnd(), QRect(r.left, r.top, r.Width(), r.Height()));
  return TRUE;
}

BEGIN_MESSAGE_MAP(CKorvaneDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_NOTIFY(TCN_SELCHANGE, IDC_TAB, OnTabSelChange)
END_MESSAGE_MAP()

CKorvaneDlg::CKorvaneDlg() : CDialog(IDD_KORVANE_DIALOG) {
  if (CWinApp* app = AfxGetApp()) m_hIcon = app->LoadIcon(IDI_KORVANE);
  if (m_hIcon.isNull()) m_hIcon = QIcon(QString::fromUtf8(res::ImagePath(IDI_KORVANE)));
}

namespace {

const QString kSizeKey = QStringLiteral("window/size");

// Where the language is kept too.
QSettings Settings() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Korvane"),
                   QStringLiteral("Korvane"));
}

}  // namespace

QSize CKorvaneDlg::SavedSize() {
  return Settings().value(kSizeKey).toSize();
}

void CKorvaneDlg::SaveSize(const QSize& size) {
  QSettings settings = Settings();
  settings.setValue(kSizeKey, size);
}

CKorvaneDlg::~CKorvaneDlg() {
  if (QWidget* window = GetSafeHwnd();
      window != nullptr && m_startSize.isValid() && window->size() != m_startSize)
    SaveSize(window->size());
}

void CKorvaneDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_TAB, m_tabCtrl);
}

CRect CKorvaneDlg::PageRect(const CRect& tabClient) {
  CRect r = tabClient;
  r.DeflateRect(4, 25, 4, 4);
  return r;
}

void CKorvaneDlg::PlacePages() {
  const CRect r = PageRect(m_tabCtrl.GetClientRect());
  m_pageInfo.MoveWindow(r, TRUE);
  m_pageCheck.MoveWindow(r, TRUE);
  m_pageMap.MoveWindow(r, TRUE);
}

BOOL CKorvaneDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  // The About entry: the window's context menu and a small "?" in the tab row's corner (there
  // is no system menu to extend here).
  const std::string aboutText =
      QCoreApplication::translate("res", res::LoadString(IDS_ABOUTBOX)).toStdString();
  QWidget* window = GetSafeHwnd();
  if (!aboutText.empty() && window != nullptr) {
    auto* about = new QAction(QString::fromStdString(aboutText), window);
    QObject::connect(about, &QAction::triggered, window,
                     [this] { SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX); });
    window->addAction(about);
    window->setContextMenuPolicy(Qt::ActionsContextMenu);
    if (QWidget* tab = m_tabCtrl.GetSafeHwnd()) {
      auto* help = new QToolButton(tab);
      help->setObjectName(QStringLiteral("about"));
      help->setText(QStringLiteral("?"));
      help->setToolTip(QString::fromStdString(aboutText).remove(QLatin1Char('&')));
      help->setFocusPolicy(Qt::NoFocus);
      help->setAutoRaise(true);
      help->setGeometry(tab->width() - 22, 1, 20, 20);
      QObject::connect(help, &QToolButton::clicked, window,
                       [this] { SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX); });
    }
  }

  if (window != nullptr) window->setWindowIcon(m_hIcon);

  m_tabCtrl.InsertItem(0, words::TabDriveInfo());
  m_tabCtrl.InsertItem(1, words::TabDriveTest());
  m_tabCtrl.InsertItem(2, words::TabDriveMap());

  // The drive page first: it creates the work file that the test page looks at.
  m_pageInfo.Create(IDD_DISKINFO, &m_tabCtrl);
  m_pageCheck.Create(IDD_DISKCHECK, &m_tabCtrl);
  // The map page last: the test page's initialisation fills the control record it adds to.
  m_pageMap.Create(IDD_DISKMAP, &m_tabCtrl);
  m_pageMap.SetDriveFacts(m_pageInfo.Facts());
  m_pageMap.SetLineSource([this] {
    std::vector<std::string> lines;
    const int count = m_pageCheck.m_listResult.GetCount();
    for (int i = 0; i < count; ++i) lines.push_back(m_pageCheck.m_listResult.GetText(i));
    return lines;
  });
  // Each job of checks that ends is kept in the history; where it cannot be, the result list
  // says why (the check's own result stands).
  m_pageMap.SetEarlierCurve(m_pageInfo.LastCurve());
  m_pageMap.SetChecksEnded([this](const map::MapEvent& end) {
    if (!end.sweep) m_pageCheck.ShowAnswer(m_pageMap.LastAnswer());
    const HistoryKeeper::Recorded kept = HistoryKeeper::Instance().RecordFinished(
        m_pageMap.m_map, m_pageInfo.DriveFactsNow(), m_pageInfo.FileSystemName(), end);
    if (!kept.recorded) return;
    if (const std::string line = history::OutcomeLine(kept.outcome); !line.empty())
      m_pageCheck.m_listResult.AddString(line);
    if (!end.sweep && kept.outcome.ok()) m_pageMap.SetEarlierCurve(kept.earlierCurve);
    m_pageInfo.RefreshHistory();
  });
  // A run changes what the drive page shows (a fill's files take the free space, a stopped one
  // may leave them): read again each time the page is back.
  m_pageCheck.SetRunEnded([this] { m_pageInfo.RefreshFacts(); });

  PlacePages();
  // The pages' room at the least size is where they start growing from (a few pixels off their
  // templates' size: their controls stay where the templates put them).
  for (CDialog* page : {static_cast<CDialog*>(&m_pageInfo), static_cast<CDialog*>(&m_pageCheck),
                        static_cast<CDialog*>(&m_pageMap)})
    if (QWidget* w = page->GetSafeHwnd())
      for (QObject* child : w->children())
        if (auto* growth = dynamic_cast<AfxGrowth*>(child)) growth->Rebase();
  // The answer band's report is the map page's.
  m_pageCheck.SetSaveReport([this] { m_pageMap.OnSaveReport(); });

  // The template's size is the least; the tab control, and so the pages, take what it grows by.
  if (window != nullptr) {
    auto* growth = new AfxGrowth(window);
    growth->Follow(m_tabCtrl.GetSafeHwnd(), AfxGrowth::kRight | AfxGrowth::kBottom);
    if (QWidget* tab = m_tabCtrl.GetSafeHwnd())
      growth->Follow(tab->findChild<QToolButton*>(QStringLiteral("about")),
                     AfxGrowth::kLeft | AfxGrowth::kRight);
    growth->SetAfter([this] { PlacePages(); });
    window->setMinimumSize(window->size());
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window->setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    const QSize saved = SavedSize();
    if (saved.isValid()) window->resize(saved.expandedTo(window->minimumSize()));
    m_startSize = window->size();
  }
  m_pageInfo.ShowWindow(SW_SHOWNORMAL);
  m_tabCtrl.SetCurSel(0);
  return TRUE;
}

void CKorvaneDlg::OnCancel() {
  if (m_pageCheck.MayQuit()) CDialog::OnCancel();
}

void CKorvaneDlg::OnSysCommand(UINT nID, LPARAM lParam) {
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
  } else {
    CDialog::OnSysCommand(nID, lParam);
  }
}

void CKorvaneDlg::OnTabSelChange(NMHDR*, LRESULT* pResult) {
  switch (m_tabCtrl.GetCurSel()) {
    case 0:
      m_pageInfo.ShowWindow(SW_SHOWNORMAL);
      m_pageCheck.ShowWindow(SW_HIDE);
      m_pageMap.ShowWindow(SW_HIDE);
      break;
    case 1:
      m_pageInfo.ShowWindow(SW_HIDE);
      m_pageCheck.ShowWindow(SW_SHOWNORMAL);
      m_pageMap.ShowWindow(SW_HIDE);
      break;
    case 2:
      m_pageInfo.ShowWindow(SW_HIDE);
      m_pageCheck.ShowWindow(SW_HIDE);
      m_pageMap.ShowWindow(SW_SHOWNORMAL);
      m_pageMap.TakeFeed();
      break;
    default:
      break;
  }
  *pResult = 0;
}

}  // namespace korvane::ui
