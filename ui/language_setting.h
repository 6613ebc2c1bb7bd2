// SPDX-License-Identifier: GPL-3.0-or-later
// The window's language: the desktop's (engine/i18n/language.h) unless the user chose one in
// the context menu; the choice is kept in the user's config folder and holds from the next start.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

class QMenu;
class QWidget;

namespace korvane::ui {

// The saved choice: "zh", "en", ... or empty to follow the desktop.
QString SavedLanguage();
void SaveLanguage(const QString& code);

// The language to start in: the saved choice if it is one Korvane has, else the desktop's.
std::string StartLanguage();

// Sets the engine's language and installs Korvane's and Qt's own translations for it on the
// application. Chinese needs no catalog of Korvane's; Qt's own words then come from
// qtbase_zh_CN.qm as before.
void InstallLanguage(const std::string& code);

// The choices offered: "" (follow the desktop), "zh", then every catalog's language.
QStringList LanguageChoices();
// A choice's name in the menu.
QString LanguageChoiceName(const QString& code);

// Adds "Language / 语言" with its choices to `window`'s context menu; a choice is saved and
// the user told that it holds from the next start.
void AddLanguageMenu(QWidget* window);

}  // namespace korvane::ui
