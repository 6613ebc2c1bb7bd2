// SPDX-License-Identifier: GPL-3.0-or-later
// Captions of the dialog templates that are sentences of their own, untranslated: the dialog
// layer looks each up in the catalog (context "res") when it builds the control.
#pragma once

#include "engine/i18n/tr.h"

namespace korvane::res::words {

inline constexpr const char* kAboutTitle = i18n::TrNoop("res", "关于 Korvane");
inline constexpr const char* kAboutMenu = i18n::TrNoop("res", "关于 Korvane(&A)...");
inline constexpr const char* kAboutVersion = i18n::TrNoop("res", "Korvane 版本 %1");
inline constexpr const char* kOk = i18n::TrNoop("res", "确定");
inline constexpr const char* kRawChecksGroup = i18n::TrNoop("res", "坏块和黑块检测");

}  // namespace korvane::res::words
