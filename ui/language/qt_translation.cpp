// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/language/qt_translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include "ui/system/program_folder.h"

namespace korvane::ui {

QString QtTranslationFile() {
  return QStringLiteral("qtbase_zh_CN.qm");
}

QStringList QtTranslationFolders() {
  QStringList folders;
  if (const QString folder = ProgramFolder(); !folder.isEmpty())
    folders << folder + QStringLiteral("/translations");
  folders << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  return folders;
}

QTranslator* InstallQtTranslation(const QStringList& folders) {
  auto* app = QCoreApplication::instance();
  if (app == nullptr) return nullptr;
  for (const QString& folder : folders) {
    // The exact file only: load()'s fallbacks (qtbase_zh.qm, qtbase.qm) could bring another
    // language, and a folder without it must not stop the search.
    if (!QFileInfo(QDir(folder), QtTranslationFile()).isFile()) continue;
    auto* translator = new QTranslator(app);
    if (translator->load(QtTranslationFile(), folder) &&
        QCoreApplication::installTranslator(translator))
      return translator;
    delete translator;
  }
  return nullptr;
}

}  // namespace korvane::ui
