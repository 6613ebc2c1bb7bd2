// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/language/language_setting.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTranslator>
#include <QWidget>
#include <algorithm>

#include "engine/i18n/language.h"
#include "ui/language/qt_translation.h"
#include "ui/ui_words.h"

namespace korvane::ui {

namespace {

// Turns the user's language choice, kept in an INI file, into translators installed on the
// application. StartLanguage settles on a code from the saved choice or else the locale;
// InstallLanguage takes a code, sets the engine first and then loads the catalogs to match. The
// button's menu writes a choice through SaveLanguage and installs nothing, so the running windows
// keep the language they have.
const QString kKey = QStringLiteral("language");

// Without an application too (the language is chosen before --help is answered).
QSettings Settings() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Korvane"),
                   QStringLiteral("Korvane"));
}

}  // namespace

QString SavedLanguage() {
  return Settings().value(kKey).toString();
}

void SaveLanguage(const QString& code) {
  QSettings settings = Settings();
  if (code.isEmpty())
    settings.remove(kKey);
  else
    settings.setValue(kKey, code);
}

std::string StartLanguage() {
  const std::vector<std::string> catalogs = i18n::CatalogLanguages();
  const std::string saved = SavedLanguage().toStdString();
  // Chinese is compared apart from the catalogs, which need not list it. A saved code whose
  // catalog is gone falls through to the locale.
  if (saved == i18n::kChinese ||
      std::find(catalogs.begin(), catalogs.end(), saved) != catalogs.end())
    return saved;
  return i18n::ChooseLanguage(i18n::ReadLocaleEnvironment(), catalogs);
}

QList<QTranslator*> InstallLanguage(const std::string& code) {
  i18n::SetLanguage(code);
  QList<QTranslator*> installed;
  auto* app = QCoreApplication::instance();
  if (app == nullptr) return installed;
  // The engine is asked what it settled on, so the translators follow its answer rather than the
  // argument.
  if (i18n::Language() == i18n::kChinese) {
    if (QTranslator* qt = InstallQtTranslation()) installed << qt;
    return installed;
  }
  const QString language = QString::fromStdString(i18n::Language());
  auto* korvane = new QTranslator(app);
  if (korvane->load(QStringLiteral(":/i18n/korvane_%1.qm").arg(language)) &&
      QCoreApplication::installTranslator(korvane))
    installed << korvane;
  else
    delete korvane;
  // Qt's own words in that language where Qt has them (English needs none).
  for (const QString& folder : QtTranslationFolders()) {
    // A translator that fails is deleted at once, or it would stay a child of the application
    // until exit; the first that loads and installs ends the search.
    auto* qt = new QTranslator(app);
    if (qt->load(QStringLiteral("qtbase_%1.qm").arg(language), folder) &&
        QCoreApplication::installTranslator(qt)) {
      installed << qt;
      break;
    }
    delete qt;
  }
  return installed;
}

QStringList LanguageChoices() {
  QStringList choices{QString(), QString::fromUtf8(i18n::kChinese.data(), 2)};
  for (const std::string& l : i18n::CatalogLanguages()) choices << QString::fromStdString(l);
  return choices;
}

QString LanguageChoiceName(const QString& code) {
  if (code.isEmpty()) return QString::fromStdString(words::LanguageFollowDesktop());
  if (code == QLatin1String("zh")) return QStringLiteral("中文");
  if (code == QLatin1String("en")) return QStringLiteral("English");
  // Names the language in its own words: "de" gives "Deutsch".
  return QLocale(code).nativeLanguageName();
}

QPushButton* AddLanguageButton(QWidget* box, const QRect& geometry) {
  auto* button = new QPushButton(QString::fromStdString(words::LanguageMenu()), box);
  button->setObjectName(QStringLiteral("language"));
  button->setGeometry(geometry);
  auto* menu = new QMenu(button);
  auto* group = new QActionGroup(menu);
  const QString saved = SavedLanguage();
  for (const QString& code : LanguageChoices()) {
    QAction* a = menu->addAction(LanguageChoiceName(code));
    a->setCheckable(true);
    // A saved code that is not among the choices leaves every entry unchecked.
    a->setChecked(code == saved);
    a->setData(code);
    group->addAction(a);
    // The setChecked above does not emit triggered, so marking the saved entry neither saves nor
    // shows the box. The code is captured by value because the loop variable is gone by then.
    QObject::connect(a, &QAction::triggered, box, [box, code] {
      SaveLanguage(code);
      QMessageBox::information(box, QStringLiteral("Korvane"),
                               QString::fromStdString(words::LanguageNextStart()));
    });
  }
  button->setMenu(menu);
  return button;
}

}  // namespace korvane::ui
