// SPDX-License-Identifier: GPL-3.0-or-later
// Messages, geometry types and the message-map machinery of Korvane's small dialog layer.
// A window class lists the messages it handles in a table (BEGIN_MESSAGE_MAP ... END_MESSAGE_MAP);
// the layer turns Qt events and signals into these messages and looks the handler up there, then
// in the base class's table.
#pragma once

#include <cstdint>

namespace korvane::ui {

using UINT = unsigned int;
using BOOL = int;
using UINT_PTR = uintptr_t;
using LPARAM = intptr_t;
using WPARAM = uintptr_t;
using LRESULT = intptr_t;
using INT_PTR = intptr_t;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Messages.
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;

// Notification codes.
inline constexpr UINT BN_CLICKED = 0;
// The cast wraps -551 to 4294966745. Tables and messages use this same constant, so the equality
// test in Dispatch still matches.
inline constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551);

// System commands.
inline constexpr UINT SC_MOVE = 0xF010;
// CWnd::OnSysCommand ignores the low four bits of a command, so 0xF063 closes as well.
inline constexpr UINT SC_CLOSE = 0xF060;

// Key-state flags of mouse messages.
inline constexpr UINT MK_LBUTTON = 0x0001;
// Each flag is a bit of its own, so they combine: left button with Shift held is 0x0005.
inline constexpr UINT MK_RBUTTON = 0x0002;
inline constexpr UINT MK_SHIFT = 0x0004;
inline constexpr UINT MK_CONTROL = 0x0008;
inline constexpr UINT MK_MBUTTON = 0x0010;
inline constexpr UINT MK_XBUTTON1 = 0x0020;
inline constexpr UINT MK_XBUTTON2 = 0x0040;

// ShowWindow.
inline constexpr int SW_HIDE = 0;
// CWnd::ShowWindow compares only with SW_HIDE; this and other non-zero values show the window.
inline constexpr int SW_SHOWNORMAL = 1;

// Message boxes.
inline constexpr UINT MB_OK = 0;
inline constexpr UINT MB_RETRYCANCEL = 5;
inline constexpr int IDRETRY = 4;

struct CPoint {
  int x = 0, y = 0;
};

// Edges as the platform gives them: right and bottom lie just outside the area.
struct CRect {
  // Left 10 and right 30 give a width of 20 and cover pixels 10 to 29. QRect::right() would be 29
  // here, so conversions should pass widths and heights, not right edges.
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  // Moves each side inwards by its own amount: {0, 0, 100, 50} deflated by 5, 20, 5, 5 becomes {5,
  // 20, 95, 45}. Negative amounts enlarge it, and amounts too large leave a negative width or
  // height, since nothing is clamped.
  void DeflateRect(int l, int t, int r, int b) {
    left += l;
    top += t;
    right -= r;
    bottom -= b;
  }
  bool operator==(const CRect&) const = default;
};

class CWnd;

// The tab control fills idFrom and code and leaves hwndFrom null, so its handlers must tell the
// sender by idFrom.
struct NMHDR {
  CWnd* hwndFrom = nullptr;
  UINT_PTR idFrom = 0;
  UINT code = 0;
};

// One message as the handlers see it.
struct AfxMessage {
  UINT message = 0;
  UINT code = 0;      // WM_COMMAND: notification code; WM_NOTIFY: NMHDR code
  int id = 0;         // WM_COMMAND, WM_NOTIFY: the control's id
  WPARAM wParam = 0;  // WM_TIMER: timer id; WM_SYSCOMMAND: command; mouse: key flags
  LPARAM lParam = 0;
  CPoint point;  // mouse: client position
  // Points to a header on the sender's stack in tab notifications, so handlers must not keep it
  // after they return.
  NMHDR* nmhdr = nullptr;
  // Stays 0 unless a handler writes it; Dispatch returns it to the sender.
  LRESULT result = 0;
};

using AfxHandler = void (*)(CWnd* self, AfxMessage& msg);

// code and id are compared only for WM_COMMAND and WM_NOTIFY; for other messages the entry matches
// on message alone.
struct AFX_MSGMAP_ENTRY {
  UINT message;
  UINT code;
  int id;
  AfxHandler handler;  // nullptr ends the table
};

struct AFX_MSGMAP {
  // A function instead of a pointer to the map, so that each table can be a local static built on
  // first use. Null, as in CWnd's own map, ends the walk up the bases.
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

}  // namespace korvane::ui

// The static function lets a derived table link to its base without an object; the virtual one
// gives Dispatch the most derived table to start from. The access level is protected after this
// macro.
#define DECLARE_MESSAGE_MAP()                                  \
 protected:                                                    \
  static const ::korvane::ui::AFX_MSGMAP* GetThisMessageMap(); \
  const ::korvane::ui::AFX_MSGMAP* GetMessageMap() const override;

// Leaves a function body and an array open that END_MESSAGE_MAP closes, so the two must be used as
// a pair with only entries between them. The ON_ macros rely on the ThisClass alias defined here.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                       \
  const ::korvane::ui::AFX_MSGMAP* theClass::GetMessageMap() const { \
    return GetThisMessageMap();                                      \
  }                                                                  \
  const ::korvane::ui::AFX_MSGMAP* theClass::GetThisMessageMap() {   \
    using ThisClass = theClass;                                      \
    using TheBaseClass = baseClass;                                  \
    static const ::korvane::ui::AFX_MSGMAP_ENTRY entries[] = {
// The entry with the null handler stops the scan in Dispatch, and keeps the array from being empty
// when a class handles nothing itself.
#define END_MESSAGE_MAP()                                                                \
  { 0, 0, 0, nullptr }                                                                   \
  }                                                                                      \
  ;                                                                                      \
  static const ::korvane::ui::AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, \
                                                       &entries[0]};                     \
  return &messageMap;                                                                    \
  }

// The lambda captures nothing, so it converts to a plain AfxHandler. It sits inside a member
// function, which lets it call protected and private handlers of the class.
#define ON_BN_CLICKED(id, memberFxn)                         \
  {::korvane::ui::WM_COMMAND, ::korvane::ui::BN_CLICKED, id, \
   [](::korvane::ui::CWnd* w, ::korvane::ui::AfxMessage&) {  \
     static_cast<ThisClass*>(w)->memberFxn();                \
   }},

// What the handler stores through its second argument becomes the return value of Dispatch.
#define ON_NOTIFY(code, id, memberFxn)                                                            \
  {::korvane::ui::WM_NOTIFY, code, id, [](::korvane::ui::CWnd* w, ::korvane::ui::AfxMessage& m) { \
     static_cast<ThisClass*>(w)->memberFxn(m.nmhdr, &m.result);                                   \
   }},

// One entry serves all timers of the window; OnTimer tells them apart by the id it is given.
#define ON_WM_TIMER()                                                                        \
  {::korvane::ui::WM_TIMER, 0, 0, [](::korvane::ui::CWnd* w, ::korvane::ui::AfxMessage& m) { \
     static_cast<ThisClass*>(w)->OnTimer(static_cast<::korvane::ui::UINT_PTR>(m.wParam));    \
   }},

#define ON_WM_MOUSEMOVE()                                                                          \
  {::korvane::ui::WM_MOUSEMOVE, 0, 0, [](::korvane::ui::CWnd* w, ::korvane::ui::AfxMessage& m) {   \
     static_cast<ThisClass*>(w)->OnMouseMove(static_cast<::korvane::ui::UINT>(m.wParam), m.point); \
   }},

#define ON_WM_LBUTTONDOWN()                                                                        \
  {::korvane::ui::WM_LBUTTONDOWN, 0, 0, [](::korvane::ui::CWnd* w, ::korvane::ui::AfxMessage& m) { \
     static_cast<ThisClass*>(w)->OnLButtonDown(static_cast<::korvane::ui::UINT>(m.wParam),         \
                                               m.point);                                           \
   }},

// Dispatch stops at the first match, so this entry replaces the default processing. The class's
// OnSysCommand has to call the base version for commands it leaves alone, or SC_CLOSE no longer
// reaches OnClose.
#define ON_WM_SYSCOMMAND()                                                                        \
  {::korvane::ui::WM_SYSCOMMAND, 0, 0, [](::korvane::ui::CWnd* w, ::korvane::ui::AfxMessage& m) { \
     static_cast<ThisClass*>(w)->OnSysCommand(static_cast<::korvane::ui::UINT>(m.wParam),         \
                                              m.lParam);                                          \
   }},
