// SPDX-License-Identifier: GPL-3.0-or-later
// Resource and control identifiers shared by the templates and the windows.
#pragma once

// Dialog templates.
#define IDD_ABOUTBOX 100
#define IDD_KORVANE_DIALOG 102
#define IDD_DISKINFO 129
#define IDD_DISKCHECK 130
#define IDD_DISKMAP 133

// String table.
#define IDS_ABOUTBOX 101

// Images.
#define IDR_MAINFRAME 128  // named by the about box's icon control; not carried (see CAboutDlg)
#define IDB_LOGO 131
#define IDI_KORVANE 132

// The About command of the main window's menu; any id from 16 to 31 means About.
#define IDM_ABOUTBOX 0x0010

// Controls.
#define IDC_STATIC (-1)
#define IDOK 1
#define IDCANCEL 2
#define IDC_TAB 1000
#define IDC_LINK 1001
#define IDC_DRIVE 1002
#define IDC_FILESYSTEM 1003
#define IDC_AVAILABLE 1004
#define IDC_CAPACITY 1005
#define IDC_DEVICE 1021  // the row 设备：, which stick it is
#define IDC_CHK_TINY 1006
#define IDC_CHK_APP 1007
#define IDC_CHK_COPY 1008
#define IDC_CHK_MEDIA 1009
#define IDC_CHK_BADBLOCK 1010
#define IDC_CHK_BLACKBLOCK 1011
#define IDC_LIST_RESULT 1012
#define IDC_BTN_RUN 1013
#define IDC_BTN_CANCEL 1014
#define IDC_BTN_DETAIL 1015
#define IDC_CHK_VERIFY 1016  // the fill-and-verify check, beside the two raw checks
#define IDC_PROGRESS 1020
// The drive-map page's.
#define IDC_BTN_SAVE_REPORT 1021
#define IDC_BTN_MAP_LARGE 1022
#define IDC_MAP_PANEL 1023
// The drive page's history row and the button to the history window.
#define IDC_HISTORY 1024
#define IDC_BTN_HISTORY 1025
#define IDC_PROGRESS_BAR 1026
#define IDC_CHK_READSCAN 1027  // the read-only scan, with the other raw checks
