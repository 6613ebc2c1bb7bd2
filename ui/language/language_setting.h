// SPDX-License-Identifier: GPL-3.0-or-later
// The window's language: the desktop's (engine/i18n/language.h) unless the user chose one in
// the about box; the choice is kept in the user's config folder and holds from the next start.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <string>

class QPushButton;
class QRect;
class QTranslator;
class QWidget;

namespace korvane::ui {

// The saved choice: "zh", "en", ... or empty to follow the desktop.
QString SavedLanguage();
void SaveLanguage(const QString& code);

// The language to start in: the saved choice if it is one Korvane has, else the desktop's.
std::string StartLanguage();

// Sets the engine's language and installs Korvane's and Qt's own translations for it on the
// application. Chinese needs no catalog of Korvane's; Qt's own words then come from
// qtbase_zh_CN.qm as before. Returns the translators installed (the application owns them).
QList<QTranslator*> InstallLanguage(const std::string& code);

// The choices offered: "" (follow the desktop), "zh", then every catalog's language.
QStringList LanguageChoices();
// A choice's name in the menu.
QString LanguageChoiceName(const QString& code);

// Puts the button "Language / 语言", with the choices as its menu, on the about box; a choice is
// saved and the user told that it holds from the next start.
QPushButton* AddLanguageButton(QWidget* box, const QRect& geometry);

}  // namespace korvane::ui
