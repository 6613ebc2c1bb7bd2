// SPDX-License-Identifier: GPL-3.0-or-later
#include "res/templates.h"

#include <array>
#include <cstring>

#include "engine/i18n/tr.h"
#include "res/res_words.h"

#ifndef KORVANE_MAKER_TEXT
#error "KORVANE_MAKER_TEXT must be given by the build"
#endif

namespace korvane::res {

using i18n::TrNoop;

namespace {

constexpr uint32_t kChildPage = WS_CHILD | WS_SYSMENU | DS_SETFONT | DS_FIXEDSYS;
constexpr uint32_t kPopupDialog =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
constexpr uint32_t kText = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;
constexpr uint32_t kCheck = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr uint32_t kGroup = WS_CHILD | WS_VISIBLE | BS_GROUPBOX;
constexpr uint32_t kPush = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

constexpr std::array<ControlTemplate, 3> kAboutControls{{
    {kStatic, IDC_STATIC, "", 11, 17, 20, 20, WS_CHILD | WS_VISIBLE | SS_ICON, IDR_MAINFRAME},
    {kStatic, IDC_STATIC, words::kAboutVersion, 40, 10, 119, 8, kText},
    {kButton, IDOK, words::kOk, 178, 7, 50, 16,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
}};

constexpr std::array<ControlTemplate, 1> kMainControls{{
    {kTabControl, IDC_TAB, "", 7, 7, 209, 281, WS_CHILD | WS_VISIBLE},
}};

constexpr std::array<ControlTemplate, 16> kDiskInfoControls{{
    {kStatic, IDC_STATIC, TrNoop("res", "卷标："), 17, 20, 50, 12, kText},
    {kStatic, IDC_STATIC, TrNoop("res", "文件系统："), 17, 46, 50, 12, kText},
    {kStatic, IDC_STATIC, TrNoop("res", "可用空间："), 17, 72, 50, 12, kText},
    {kStatic, IDC_STATIC, TrNoop("res", "容量："), 17, 98, 50, 12, kText},
    {kStatic, IDC_STATIC, TrNoop("res", "设备："), 17, 124, 50, 12, kText},
    // The logo and the link sit 10 units lower than they once did: the row 设备： above needs
    // the room.
    {kStatic, IDC_STATIC, "", 20, 181, 91, 37, WS_CHILD | WS_VISIBLE | SS_BITMAP, IDB_LOGO},
    {kStatic, IDC_LINK, KORVANE_MAKER_TEXT, 25, 167, 87, 11, kText},
    {kStatic, IDC_DRIVE, "", 97, 20, 68, 12, kText},
    {kStatic, IDC_FILESYSTEM, "", 97, 46, 68, 12, kText},
    {kStatic, IDC_AVAILABLE, "", 97, 72, 68, 12, kText},
    {kStatic, IDC_CAPACITY, "", 97, 98, 68, 12, kText},
    // Up to four lines: what the stick is, then the link's cap.
    {kStatic, IDC_DEVICE, "", 97, 124, 104, 42, kText},
    {kStatic, IDC_STATIC, TrNoop("res", "单击以上网址进入\nHalvorin首页"), 89, 225, 85, 19, kText},
    // The stick's history beside the logo: a short passport (the tooltip has it whole).
    {kStatic, IDC_STATIC, TrNoop("res", "历史："), 117, 170, 36, 10, kText},
    // As wide as a push button's least width (80 px at 100 %), in either language.
    {kButton, IDC_BTN_HISTORY, TrNoop("res", "历史"), 155, 168, 46, 13, kPush},
    {kStatic, IDC_HISTORY, "", 117, 184, 86, 40, kText},
}};

constexpr std::array<ControlTemplate, 16> kDiskCheckControls{{
    {kButton, IDC_STATIC, TrNoop("res", "请选择u盘要进行的文件类型测试"), 9, 12, 184, 50, kGroup},
    {kButton, IDC_CHK_TINY, TrNoop("res", "微小琐碎文件"), 19, 27, 74, 12, kCheck},
    {kButton, IDC_CHK_APP, TrNoop("res", "应用程序文件操作"), 111, 27, 81, 12, kCheck},
    {kButton, IDC_CHK_COPY, TrNoop("res", "普通文件拷贝"), 19, 45, 84, 12, kCheck},
    {kButton, IDC_CHK_MEDIA, TrNoop("res", "媒体视频等大文件"), 111, 45, 81, 12, kCheck},
    {kButton, IDC_STATIC, words::kRawChecksGroup, 9, 70, 184, 44, kGroup},
    // The raw checks two by two, in the order a run does them; their captions are the list of
    // checks' names, set when the page opens.
    {kButton, IDC_CHK_READSCAN, "", 17, 83, 84, 12, kCheck},
    {kButton, IDC_CHK_BLACKBLOCK, "", 105, 83, 84, 12, kCheck},
    {kButton, IDC_CHK_BADBLOCK, "", 17, 97, 84, 12, kCheck},
    {kButton, IDC_CHK_VERIFY, "", 105, 97, 84, 12, kCheck},
    // The progress text has the page's width and two lines: a fill's speed and time left fit.
    {kStatic, IDC_PROGRESS, "", 9, 116, 184, 17, kText},
    {kProgressBar, IDC_PROGRESS_BAR, "", 10, 134, 183, 8, WS_CHILD | WS_VISIBLE},
    {kListBox, IDC_LIST_RESULT, "", 10, 144, 183, 92,
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY |
         LBS_NOINTEGRALHEIGHT},
    {kButton, IDC_BTN_RUN, TrNoop("res", "选择测试"), 79, 243, 52, 13, kPush},
    {kButton, IDC_BTN_CANCEL, TrNoop("res", "取消退出"), 141, 243, 52, 13, kPush},
    {kButton, IDC_BTN_DETAIL, TrNoop("res", "详细文件测试"), 15, 243, 54, 13, kPush},
}};

// The drive-map page: the picture (drawn by ui/, in the frame's place) and its two commands.
constexpr std::array<ControlTemplate, 3> kDiskMapControls{{
    {kStatic, IDC_MAP_PANEL, "", 4, 4, 196, 234, WS_CHILD | WS_VISIBLE},
    {kButton, IDC_BTN_MAP_LARGE, TrNoop("res", "放大查看"), 79, 243, 52, 13, kPush},
    {kButton, IDC_BTN_SAVE_REPORT, TrNoop("res", "保存报告"), 141, 243, 52, 13, kPush},
}};

constexpr std::array<DialogTemplate, 5> kDialogs{{
    {IDD_ABOUTBOX, words::kAboutTitle, 235, 55, kPopupDialog, 0, "MS Shell Dlg", 8, 400,
     kAboutControls},
    {IDD_KORVANE_DIALOG, TrNoop("res", "Korvane"), 223, 295, kPopupDialog | WS_VISIBLE,
     WS_EX_APPWINDOW, "MS Shell Dlg", 8, 400, kMainControls},
    {IDD_DISKINFO, "", 203, 248, kChildPage, 0, "MS Shell Dlg", 8, 400, kDiskInfoControls},
    {IDD_DISKCHECK, "", 204, 262, kChildPage, 0, "MS Shell Dlg", 8, 400, kDiskCheckControls},
    {IDD_DISKMAP, "", 204, 262, kChildPage, 0, "MS Shell Dlg", 8, 400, kDiskMapControls},
}};

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
  for (const auto& d : kDialogs)
    if (d.id == id) return &d;
  return nullptr;
}

const char* LoadString(int id) {
  return id == IDS_ABOUTBOX ? words::kAboutMenu : "";
}

const char* ImagePath(int id) {
  switch (id) {
    case IDB_LOGO:
      return ":/res/logo131.png";
    case IDI_KORVANE:
      return ":/res/icon132.png";
    default:
      return nullptr;
  }
}

const VersionInfo& Version() {
  static const VersionInfo info{
      {KORVANE_VERSION_PARTS},    {KORVANE_VERSION_PARTS}, "Korvane", "Korvane",
      "Korvane USB drive tester", "Korvane developers",    "Korvane"};
  return info;
}

}  // namespace korvane::res
