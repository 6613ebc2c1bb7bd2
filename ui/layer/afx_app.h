// SPDX-License-Identifier: GPL-3.0-or-later
// The application object, worker threads, message boxes and the wait cursor of Korvane's dialog
// layer.
#pragma once

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <functional>
#include <string>

#include "ui/layer/afx_msg.h"

namespace korvane::ui {

class CWnd;

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance() { return TRUE; }

  // Application-wide wait cursor; begin and end calls nest.
  void BeginWaitCursor();
  void EndWaitCursor();

  QIcon LoadIcon(int id) const;

  CWnd* m_pMainWnd = nullptr;
};

// The one application object (nullptr before it is constructed and after it is gone).
CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

// The program file's name without its extension; the caption of boxes that have none.
std::string AfxGetAppName();

// Modal message box (OK button) over `owner` (nullptr: the main window). Returns IDOK.
int AfxMessageBox(const std::string& text, UINT type = MB_OK, CWnd* owner = nullptr);
// The same with a caption of its own (empty: the application's name). From any thread.
int AfxShowMessageBox(const std::string& text, const std::string& caption, UINT type, CWnd* owner);

// The font every dialog is laid out and drawn with.
QFont AfxDialogFont();
// Dialog base units of that font: average width of A-Z a-z, and the font's height.
QSize AfxDialogBaseUnits();

QPixmap AfxLoadBitmap(int id);

// Worker threads. The thread runs at once; the object is deleted by the layer when the thread
// has ended (on the interface thread).
using AFX_THREADPROC = unsigned (*)(void* pParam);
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
struct CWinThread;
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, void* pParam,
                           int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                           uint32_t dwCreateFlags = 0, void* lpSecurityAttrs = nullptr);
// Worker threads started with AfxBeginThread that have not ended yet.
int AfxGetRunningThreadCount();
// Serves the interface thread's events (the workers' window calls among them) until every worker
// has ended. Interface thread only.
void AfxWaitForThreadsServingEvents();
// `listener` is called on the interface thread each time a worker has ended; the returned key
// removes it again.
int AfxAddThreadEndedListener(std::function<void()> listener);
void AfxRemoveThreadEndedListener(int key);

}  // namespace korvane::ui
