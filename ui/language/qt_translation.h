// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own words (standard buttons, file dialogs, the context menus of text fields) in the
// language of Korvane's windows, Simplified Chinese, whatever language the desktop has: a box
// that says "按“确定”" must have a button that reads 确定.
#pragma once

#include <QString>
#include <QStringList>

class QTranslator;

namespace korvane::ui {

// The file Qt's translation is read from: qtbase_zh_CN.qm.
QString QtTranslationFile();

// Where it is looked for, first match wins: translations/ beside the program (the portable
// folder carries its own, for a machine without Qt's translations), then Qt's installed ones.
QStringList QtTranslationFolders();

// Loads Qt's translation from the first of `folders` that holds it and installs it on the
// application (which owns it). nullptr when none does: Qt's words then stay English.
QTranslator* InstallQtTranslation(const QStringList& folders = QtTranslationFolders());

}  // namespace korvane::ui
