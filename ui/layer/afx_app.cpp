// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/layer/afx_app.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <atomic>
#include <map>
#include <thread>

#include "res/templates.h"
#include "ui/layer/afx_wnd.h"
#include "ui/system/program_folder.h"

namespace korvane::ui {

namespace {
// Keeps the pointer to the application object and serves the wait cursor, message boxes, dialog
// font and worker threads. Cursor and box calls hop to the interface thread. A worker is counted,
// runs its procedure, then queues ThreadEnded on the application, which joins and deletes it,
// lowers the count and calls the listeners. That last part needs the interface thread to serve
// events, which AfxWaitForThreadsServingEvents does while it waits.
CWinApp* g_app = nullptr;
int g_waitCursorDepth = 0;
}  // namespace

CWinApp::CWinApp() {
  g_app = this;
}
CWinApp::~CWinApp() {
  // An object constructed later has taken over the pointer and must keep it.
  if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() {
  return g_app;
}
CWnd* AfxGetMainWnd() {
  return g_app ? g_app->m_pMainWnd : nullptr;
}

void CWinApp::BeginWaitCursor() {
  RunOnInterfaceThread([] {
    ++g_waitCursorDepth;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The caller usually goes on to block this thread: get the cursor to the display now,
    // without handling the user's input meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
}

void CWinApp::EndWaitCursor() {
  RunOnInterfaceThread([] {
    // An end without a begin is ignored, so it cannot take an override cursor that other code has
    // set.
    if (g_waitCursorDepth == 0) return;
    --g_waitCursorDepth;
    QApplication::restoreOverrideCursor();
  });
}

QIcon CWinApp::LoadIcon(int id) const {
  const char* path = res::ImagePath(id);
  return path ? QIcon(QString::fromUtf8(path)) : QIcon();
}

QPixmap AfxLoadBitmap(int id) {
  const char* path = res::ImagePath(id);
  return path ? QPixmap(QString::fromUtf8(path)) : QPixmap();
}

std::string AfxGetAppName() {
  return QFileInfo(ProgramPath()).completeBaseName().toStdString();
}

int AfxShowMessageBox(const std::string& text, const std::string& caption, UINT type, CWnd* owner) {
  return RunOnInterfaceThread([&]() -> int {
    CWnd* wnd = owner ? owner : AfxGetMainWnd();
    QWidget* parent = wnd ? wnd->GetSafeHwnd() : nullptr;
    const std::string title = caption.empty() ? AfxGetAppName() : caption;
    // Any other type gets a lone OK button and returns IDOK however the box is closed.
    const bool retry = type == MB_RETRYCANCEL;
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title),
                    QString::fromStdString(text),
                    retry ? QMessageBox::Retry | QMessageBox::Cancel : QMessageBox::Ok,
                    parent ? parent->window() : nullptr);
    box.setFont(AfxDialogFont());
    const int answer = box.exec();
    if (retry) return answer == QMessageBox::Retry ? IDRETRY : IDCANCEL;
    return IDOK;
  });
}

int AfxMessageBox(const std::string& text, UINT type, CWnd* owner) {
  return AfxShowMessageBox(text, {}, type, owner);
}

QFont AfxDialogFont() {
  // Set explicitly, so that the layout in dialog units does not depend on the desktop's font.
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setPointSize(9);
  font.setWeight(QFont::Normal);
  return font;
}

QSize AfxDialogBaseUnits() {
  const QFontMetrics fm(AfxDialogFont());
  const int cx =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Average letter width, rounded, from 52 letters: cx / 26 is twice the average, so cx = 340
  // gives 13, then (13 + 1) / 2 = 7.
  return QSize((cx / 26 + 1) / 2, fm.height());
}

// ---------------------------------------------------------------------------------------------
// Worker threads

struct CWinThread {
  AFX_THREADPROC proc;
  void* param;
  std::thread thread;
};

namespace {
std::atomic<int> g_running{0};
std::map<int, std::function<void()>> g_threadEndedListeners;  // interface thread only
int g_nextListenerKey = 1;

void ThreadEnded(CWinThread* t) {
  // The worker posted this as its last act: joining waits only for its return.
  t->thread.join();
  delete t;
  // Lowered before the listeners run, so they no longer count this worker.
  g_running.fetch_sub(1);
  // Iterates over a copy, so a listener may add or remove listeners; one removed during the round
  // is still called in it.
  const auto listeners = g_threadEndedListeners;
  for (const auto& [key, listener] : listeners) listener();
}
}  // namespace

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, void* pParam, int, UINT, uint32_t, void*) {
  auto* t = new CWinThread{pfnThreadProc, pParam, {}};
  // Counted before the thread starts, so the count cannot be lowered before it was raised.
  g_running.fetch_add(1);
  t->thread = std::thread([t] {
    t->proc(t->param);
    // A thread cannot join itself, so the cleanup is queued to the application's thread.
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr)
      QMetaObject::invokeMethod(
          app, [t] { ThreadEnded(t); }, Qt::QueuedConnection);
  });
  if (QCoreApplication::instance() == nullptr) {
    t->thread.detach();
    g_running.fetch_sub(1);
  }
  return t;
}

int AfxGetRunningThreadCount() {
  return g_running.load();
}

// Each pass may sleep until an event arrives; the queued ThreadEnded is itself the event that
// wakes it and lowers the count.
void AfxWaitForThreadsServingEvents() {
  while (g_running.load() > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int AfxAddThreadEndedListener(std::function<void()> listener) {
  const int key = g_nextListenerKey++;
  g_threadEndedListeners[key] = std::move(listener);
  return key;
}

void AfxRemoveThreadEndedListener(int key) {
  g_threadEndedListeners.erase(key);
}

}  // namespace korvane::ui
