// SPDX-License-Identifier: GPL-3.0-or-later
// Windows and controls of Korvane's dialog layer, on Qt Widgets. A CWnd wraps one widget and is
// the engine's WindowOps for it: called from a worker thread, each operation is carried out by
// the interface thread and returns only then; on the interface thread it acts directly.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <map>
#include <string>

#include "engine/window_ops.h"
#include "ui/layer/afx_msg.h"

class QTabBar;
class QTimer;

namespace korvane::ui {

// Runs `f` on the interface thread and returns its result: directly when called there, otherwise
// through a blocking queued call (the caller waits; the interface thread never waits for it).
template <class F>
auto RunOnInterfaceThread(F f) -> decltype(f()) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() == app->thread()) return f();
  if constexpr (std::is_void_v<decltype(f())>) {
    QMetaObject::invokeMethod(app, std::move(f), Qt::BlockingQueuedConnection);
  } else {
    decltype(f()) result{};
    QMetaObject::invokeMethod(app, std::move(f), Qt::BlockingQueuedConnection, &result);
    return result;
  }
}

class CWnd : public WindowOps {
 public:
  CWnd();
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // The widget, or nullptr when the window does not exist (yet or any more).
  QWidget* GetSafeHwnd() const { return m_hWnd.data(); }
  int GetDlgCtrlID() const { return m_nID; }
  // Binds this object to an existing widget (a dialog's control).
  void Attach(QWidget* widget, int id);

  // Child control `id` of this window, nullptr when there is none.
  virtual CWnd* GetDlgItem(int id) const;

  // WindowOps. List operations act on list boxes only (elsewhere GetCount gives -1).
  void AddString(const std::string& line) override;
  int GetCount();
  void DeleteString(int index);
  void SetWindowText(const std::string& text) override;
  void EnableWindow(bool enable) override;
  void SetPos(int permille) override;

  std::string GetText(int index) const;  // list box line
  std::string GetWindowText() const;
  bool IsWindowEnabled() const;
  bool IsWindowVisible() const;
  void ShowWindow(int nCmdShow);
  void MoveWindow(const CRect& rect, BOOL bRepaint = TRUE);
  CRect GetClientRect() const;
  CRect GetWindowRect() const;  // screen coordinates
  void ScreenToClient(CRect* rect) const;
  void SetDlgItemText(int id, const std::string& text);

  // Timers by id on this window: WM_TIMER with that id every `elapseMs`. Setting an id that runs
  // restarts it.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs);
  BOOL KillTimer(UINT_PTR id);

  // Dispatches a message synchronously through the message map (interface thread).
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // A modal box owned by this window; with no caption the application's name is shown.
  int MessageBox(const std::string& text, const std::string& caption = {}, UINT type = MB_OK);

  virtual BOOL DestroyWindow();

  // Routes one message: the message map of the most derived class first, then its bases; what no
  // entry takes gets the default processing. Returns the message's result.
  LRESULT Dispatch(AfxMessage& msg);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;

  virtual void DefWindowProc(AfxMessage& msg);
  void OnSysCommand(UINT nID, LPARAM lParam);  // default processing of system commands
  virtual void OnClose();

  QPointer<QWidget> m_hWnd;
  int m_nID = 0;

 private:
  std::map<UINT_PTR, QPointer<QTimer>> m_timers;
};

class CListBox : public CWnd {};

// The tab control: a row of tabs over a framed area. Pages are child windows of it, placed by
// their owner. Selecting a tab with the mouse or keys sends WM_NOTIFY TCN_SELCHANGE to the parent
// dialog; SetCurSel does not.
class CTabCtrl : public CWnd {
 public:
  int InsertItem(int index, const std::string& text);
  int GetCurSel() const;
  int SetCurSel(int index);
  int GetItemCount() const;
  QTabBar* TabBar() const;
};

// Creates the widget of a tab control with id `id` under `parent`; `notify` receives its
// selection changes.
QWidget* CreateTabControlWidget(QWidget* parent, int id, CWnd* notify);

}  // namespace korvane::ui
