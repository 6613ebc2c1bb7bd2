// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/layer/afx_wnd.h"

#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>
#include <QTimer>
#include <algorithm>

#include "ui/layer/afx_app.h"

namespace korvane::ui {

CWnd::CWnd() = default;

// Timers belong to the widget, which can outlive this object, and their callbacks capture this.
// They are deleted here so none fires afterwards; those already gone with the widget read as null.
CWnd::~CWnd() {
  for (auto& [id, timer] : m_timers) delete timer.data();
}

// Takes no ownership: the QPointer turns null when Qt deletes the widget, and later operations
// then do nothing or return their empty value.
void CWnd::Attach(QWidget* widget, int id) {
  m_hWnd = widget;
  m_nID = id;
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  // The root of every chain: no entries and no base map.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
  static const AFX_MSGMAP map{nullptr, entries};
  return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const {
  return GetThisMessageMap();
}

CWnd* CWnd::GetDlgItem(int) const {
  return nullptr;
}

// Walks from the most derived table to CWnd's, so a derived entry hides a base entry for the same
// message. A button click, for instance, needs an entry with BN_CLICKED and the button's id;
// without one in the whole chain it ends in DefWindowProc.
LRESULT CWnd::Dispatch(AfxMessage& msg) {
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->handler != nullptr; ++e) {
      if (e->message != msg.message) continue;
      if ((msg.message == WM_COMMAND || msg.message == WM_NOTIFY) &&
          (e->code != msg.code || e->id != msg.id))
        continue;
      e->handler(this, msg);
      return msg.result;
    }
  }
  DefWindowProc(msg);
  return msg.result;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Capturing by reference works from a worker thread because the caller is blocked until the
  // lambda has run.
  return RunOnInterfaceThread([&]() -> LRESULT {
    AfxMessage msg;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    if (message == WM_COMMAND) {
      // The low 16 bits carry the control id and the next 16 the notification code: 0x000003E9 is
      // id 1001 with code 0, BN_CLICKED.
      msg.id = static_cast<int>(wParam & 0xFFFF);
      msg.code = static_cast<UINT>((wParam >> 16) & 0xFFFF);
    }
    return Dispatch(msg);
  });
}

// Reached only when no table entry took the message; anything but a system command is dropped.
void CWnd::DefWindowProc(AfxMessage& msg) {
  if (msg.message == WM_SYSCOMMAND) OnSysCommand(static_cast<UINT>(msg.wParam), msg.lParam);
}

void CWnd::OnSysCommand(UINT nID, LPARAM) {
  if ((nID & 0xFFF0) == SC_CLOSE) OnClose();
}

void CWnd::OnClose() {
  DestroyWindow();
}

BOOL CWnd::DestroyWindow() {
  return RunOnInterfaceThread([this]() -> BOOL {
    QWidget* w = m_hWnd.data();
    if (w == nullptr) return FALSE;
    // Cleared before the widget is gone, so later operations see no window and a second call
    // returns FALSE.
    m_hWnd.clear();
    w->hide();
    // Deletion waits for the event loop, since this call may come from a handler of the widget's
    // own event.
    w->deleteLater();
    return TRUE;
  });
}

namespace {
QListWidget* AsList(QWidget* w) {
  // Gives null both for a missing widget and for one that is not a list, so callers need just one
  // test.
  return qobject_cast<QListWidget*>(w);
}
}  // namespace

void CWnd::AddString(const std::string& line) {
  RunOnInterfaceThread([this, &line] {
    if (QListWidget* list = AsList(m_hWnd.data())) list->addItem(QString::fromStdString(line));
  });
}

int CWnd::GetCount() {
  return RunOnInterfaceThread([this]() -> int {
    QListWidget* list = AsList(m_hWnd.data());
    return list ? list->count() : -1;
  });
}

void CWnd::DeleteString(int index) {
  RunOnInterfaceThread([this, index] {
    QListWidget* list = AsList(m_hWnd.data());
    // takeItem hands the item over to the caller, so it must be deleted here.
    if (list && index >= 0 && index < list->count()) delete list->takeItem(index);
  });
}

std::string CWnd::GetText(int index) const {
  return RunOnInterfaceThread([this, index]() -> std::string {
    QListWidget* list = AsList(m_hWnd.data());
    if (!list || index < 0 || index >= list->count()) return {};
    return list->item(index)->text().toStdString();
  });
}

void CWnd::SetWindowText(const std::string& text) {
  RunOnInterfaceThread([this, &text] {
    QWidget* w = m_hWnd.data();
    if (w == nullptr) return;
    const QString t = QString::fromStdString(text);
    // Top-level windows keep their text in the title, child widgets in Qt's "text" property;
    // GetWindowText makes the same choice to read it back.
    if (w->isWindow())
      w->setWindowTitle(t);
    else
      w->setProperty("text", t);  // labels, buttons, check boxes
  });
}

std::string CWnd::GetWindowText() const {
  return RunOnInterfaceThread([this]() -> std::string {
    QWidget* w = m_hWnd.data();
    if (w == nullptr) return {};
    if (w->isWindow()) return w->windowTitle().toStdString();
    return w->property("text").toString().toStdString();
  });
}

void CWnd::SetPos(int permille) {
  RunOnInterfaceThread([this, permille] {
    auto* bar = qobject_cast<QProgressBar*>(m_hWnd.data());
    if (bar == nullptr) return;
    // A negative value returns the bar to its state without progress. Larger values are capped
    // because QProgressBar ignores a value beyond its maximum, which would leave the old position
    // showing.
    if (permille < 0)
      bar->reset();
    else
      bar->setValue(std::min(permille, bar->maximum()));
  });
}

void CWnd::EnableWindow(bool enable) {
  RunOnInterfaceThread([this, enable] {
    if (QWidget* w = m_hWnd.data()) w->setEnabled(enable);
  });
}

bool CWnd::IsWindowEnabled() const {
  return RunOnInterfaceThread([this] {
    QWidget* w = m_hWnd.data();
    return w != nullptr && w->isEnabled();
  });
}

// False also when the widget itself is shown but a parent is hidden.
bool CWnd::IsWindowVisible() const {
  return RunOnInterfaceThread([this] {
    QWidget* w = m_hWnd.data();
    return w != nullptr && w->isVisible();
  });
}

void CWnd::ShowWindow(int nCmdShow) {
  RunOnInterfaceThread([this, nCmdShow] {
    if (QWidget* w = m_hWnd.data()) w->setVisible(nCmdShow != SW_HIDE);
  });
}

void CWnd::MoveWindow(const CRect& r, BOOL bRepaint) {
  RunOnInterfaceThread([this, r, bRepaint] {
    QWidget* w = m_hWnd.data();
    if (w == nullptr) return;
    // For a child widget the position is relative to its parent's client area.
    w->setGeometry(r.left, r.top, r.Width(), r.Height());
    if (bRepaint) w->update();
  });
}

CRect CWnd::GetClientRect() const {
  return RunOnInterfaceThread([this]() -> CRect {
    QWidget* w = m_hWnd.data();
    if (w == nullptr) return {};
    return CRect{0, 0, w->width(), w->height()};
  });
}

CRect CWnd::GetWindowRect() const {
  return RunOnInterfaceThread([this]() -> CRect {
    QWidget* w = m_hWnd.data();
    if (w == nullptr) return {};
    const QPoint topLeft = w->mapToGlobal(QPoint(0, 0));
    // The width is added without subtracting one, keeping right and bottom just outside the window
    // as CRect expects.
    return CRect{topLeft.x(), topLeft.y(), topLeft.x() + w->width(), topLeft.y() + w->height()};
  });
}

void CWnd::ScreenToClient(CRect* rect) const {
  RunOnInterfaceThread([this, rect] {
    QWidget* w = m_hWnd.data();
    if (w == nullptr) return;
    // Both corners are converted before the result is written, so rect is input and output; it
    // must not be null.
    const QPoint tl = w->mapFromGlobal(QPoint(rect->left, rect->top));
    const QPoint br = w->mapFromGlobal(QPoint(rect->right, rect->bottom));
    *rect = CRect{tl.x(), tl.y(), br.x(), br.y()};
  });
}

// An id without a control is silently ignored.
void CWnd::SetDlgItemText(int id, const std::string& text) {
  if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs) {
  return RunOnInterfaceThread([this, id, elapseMs]() -> UINT_PTR {
    QWidget* w = m_hWnd.data();
    if (w == nullptr) return 0;
    QPointer<QTimer>& timer = m_timers[id];
    // True for a new id and for a timer deleted along with an earlier widget. A running timer
    // skips this block, as a second connection would dispatch WM_TIMER twice per tick.
    if (timer.isNull()) {
      timer = new QTimer(w);
      QObject::connect(timer.data(), &QTimer::timeout, w, [this, id] {
        AfxMessage msg;
        msg.message = WM_TIMER;
        msg.wParam = id;
        Dispatch(msg);
      });
    }
    // Starting a running timer begins a new interval with the new length.
    timer->start(static_cast<int>(elapseMs));
    return id;
  });
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  return RunOnInterfaceThread([this, id]() -> BOOL {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return FALSE;
    delete it->second.data();
    m_timers.erase(it);
    return TRUE;
  });
}

int CWnd::MessageBox(const std::string& text, const std::string& caption, UINT type) {
  return AfxShowMessageBox(text, caption, type, this);
}

// ---------------------------------------------------------------------------------------------
// Tab control

namespace {

// Draws the frame itself and holds a QTabBar along its top edge; the dialog hears of selection
// changes through notify_.
class TabCtrlWidget : public QWidget {
 public:
  TabCtrlWidget(QWidget* parent, int id, CWnd* notify)
      : QWidget(parent), id_(id), notify_(notify), bar_(new QTabBar(this)) {
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    // Qt emits currentChanged for changes made by code too, so InsertItem and SetCurSel raise
    // silent_ around theirs.
    QObject::connect(bar_, &QTabBar::currentChanged, this, [this](int) {
      if (silent_ || notify_ == nullptr) return;
      NMHDR hdr;
      hdr.idFrom = static_cast<UINT_PTR>(id_);
      hdr.code = TCN_SELCHANGE;
      AfxMessage msg;
      msg.message = WM_NOTIFY;
      msg.code = TCN_SELCHANGE;
      msg.id = id_;
      // Pointing to a local is enough, since Dispatch finishes before this lambda returns.
      msg.nmhdr = &hdr;
      notify_->Dispatch(msg);
    });
  }
  QTabBar* bar() const { return bar_; }
  bool silent_ = false;
  int barHeight() const { return bar_->sizeHint().height(); }

 protected:
  void resizeEvent(QResizeEvent*) override { bar_->setGeometry(0, 0, width(), barHeight()); }
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    // The frame starts one pixel up, under the tabs' lower edge: with a bar 25 high in a widget
    // 200 high it begins at 24 and is 176 high, still ending at the bottom.
    frame.rect = QRect(0, barHeight() - 1, width(), height() - barHeight() + 1);
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = bar_->sizeHint();
    frame.tabBarRect = QRect(0, 0, bar_->sizeHint().width(), barHeight());
    frame.selectedTabRect = bar_->tabRect(bar_->currentIndex());
    p.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
  }

 private:
  int id_;
  CWnd* notify_;
  QTabBar* bar_;
};

TabCtrlWidget* AsTab(QWidget* w) {
  // The class has no Q_OBJECT macro, so qobject_cast can't identify it.
  return dynamic_cast<TabCtrlWidget*>(w);
}

}  // namespace

QWidget* CreateTabControlWidget(QWidget* parent, int id, CWnd* notify) {
  return new TabCtrlWidget(parent, id, notify);
}

QTabBar* CTabCtrl::TabBar() const {
  TabCtrlWidget* tab = AsTab(m_hWnd.data());
  return tab ? tab->bar() : nullptr;
}

int CTabCtrl::InsertItem(int index, const std::string& text) {
  return RunOnInterfaceThread([&]() -> int {
    TabCtrlWidget* tab = AsTab(m_hWnd.data());
    if (tab == nullptr) return -1;
    // The first tab inserted becomes current, which would otherwise send a notification.
    tab->silent_ = true;
    // Qt appends the tab when index is out of range, so the returned position can differ from the
    // one asked for.
    const int at = tab->bar()->insertTab(index, QString::fromStdString(text));
    tab->silent_ = false;
    tab->update();
    return at;
  });
}

int CTabCtrl::GetCurSel() const {
  return RunOnInterfaceThread([this]() -> int {
    QTabBar* bar = TabBar();
    return bar ? bar->currentIndex() : -1;
  });
}

// Returns the previous selection, or -1 when the index is out of range, the widget is no tab
// control or nothing was selected.
int CTabCtrl::SetCurSel(int index) {
  return RunOnInterfaceThread([this, index]() -> int {
    TabCtrlWidget* tab = AsTab(m_hWnd.data());
    if (tab == nullptr || index < 0 || index >= tab->bar()->count()) return -1;
    const int previous = tab->bar()->currentIndex();
    tab->silent_ = true;
    tab->bar()->setCurrentIndex(index);
    tab->silent_ = false;
    // The frame is painted around the selected tab, so it must be redrawn along with the bar.
    tab->update();
    return previous;
  });
}

int CTabCtrl::GetItemCount() const {
  return RunOnInterfaceThread([this]() -> int {
    QTabBar* bar = TabBar();
    return bar ? bar->count() : 0;
  });
}

}  // namespace korvane::ui
