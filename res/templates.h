// SPDX-License-Identifier: GPL-3.0-or-later
// Korvane's resources as data: dialog templates (positions and sizes in dialog units), the
// string table, the images and the version. Plain C++: the windows are built from these by ui/.
#pragma once

#include <cstdint>
#include <span>

#include "res/resource.h"

namespace korvane::res {

// Window styles.
inline constexpr uint32_t WS_POPUP = 0x80000000u;
inline constexpr uint32_t WS_CHILD = 0x40000000u;
inline constexpr uint32_t WS_VISIBLE = 0x10000000u;
inline constexpr uint32_t WS_DISABLED = 0x08000000u;
inline constexpr uint32_t WS_CAPTION = 0x00C00000u;
inline constexpr uint32_t WS_BORDER = 0x00800000u;
inline constexpr uint32_t WS_VSCROLL = 0x00200000u;
inline constexpr uint32_t WS_SYSMENU = 0x00080000u;
inline constexpr uint32_t WS_GROUP = 0x00020000u;
inline constexpr uint32_t WS_TABSTOP = 0x00010000u;
inline constexpr uint32_t WS_EX_APPWINDOW = 0x00040000u;

// Dialog styles.
inline constexpr uint32_t DS_MODALFRAME = 0x80u;
inline constexpr uint32_t DS_SETFONT = 0x40u;
inline constexpr uint32_t DS_FIXEDSYS = 0x08u;

// Control styles (low word, by class).
inline constexpr uint32_t BS_PUSHBUTTON = 0x0u;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x1u;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x3u;
inline constexpr uint32_t BS_GROUPBOX = 0x7u;
inline constexpr uint32_t BS_TYPEMASK = 0xFu;
inline constexpr uint32_t SS_LEFT = 0x0u;
inline constexpr uint32_t SS_ICON = 0x3u;
inline constexpr uint32_t SS_BITMAP = 0xEu;
inline constexpr uint32_t SS_TYPEMASK = 0x1Fu;
inline constexpr uint32_t SS_NOTIFY = 0x100u;
inline constexpr uint32_t LBS_NOTIFY = 0x1u;
inline constexpr uint32_t LBS_NOINTEGRALHEIGHT = 0x100u;

// Control classes.
inline constexpr char kButton[] = "Button";
inline constexpr char kStatic[] = "Static";
inline constexpr char kListBox[] = "ListBox";
inline constexpr char kTabControl[] = "SysTabControl32";
inline constexpr char kProgressBar[] = "msctls_progress32";

struct ControlTemplate {
  const char* windowClass;
  int id;
  const char* text;  // for SS_ICON and SS_BITMAP: empty, the image is `imageId`
  int x, y, cx, cy;  // dialog units
  uint32_t style;
  int imageId = 0;
};

struct DialogTemplate {
  int id;
  const char* caption;
  int cx, cy;  // dialog units
  uint32_t style;
  uint32_t exStyle;
  const char* fontFace;  // the logical face the dialog asks for; ui/ maps it to the dialog font
  int pointSize;
  int weight;
  std::span<const ControlTemplate> controls;  // template order = tab order
};

// nullptr when there is no template of that id.
const DialogTemplate* FindDialogTemplate(int id);
// Empty when there is no string of that id.
const char* LoadString(int id);
// Qt resource path of image `id` (":/res/..."), or nullptr when the program carries none.
const char* ImagePath(int id);

struct VersionInfo {
  uint16_t fileVersion[4];
  uint16_t productVersion[4];
  const char* internalName;
  const char* originalFilename;
  const char* fileDescription;
  const char* companyName;
  const char* productName;
};
const VersionInfo& Version();

}  // namespace korvane::res
