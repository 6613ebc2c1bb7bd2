// SPDX-License-Identifier: GPL-3.0-or-later
// The windows in English: every text a person sees on them comes from the catalog, none is left
// in Chinese.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>
#include <optional>

#include "engine/i18n/language.h"
#include "engine/test_page_state.h"
#include "res/resource.h"
#include "tests/ui/ui_test_support.h"
#include "ui/language/language_setting.h"
#include "ui/main/drive_chooser.h"
#include "ui/main/korvane_app.h"
#include "ui/main/korvane_dlg.h"

namespace korvane::ui {
namespace {

// Every text the widget and its children show: titles, captions, tab names, list lines, column
// names, tooltips, accessible names, menu entries.
QStringList ShownTexts(QWidget* root) {
  QStringList texts;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    texts << w->windowTitle() << w->toolTip() << w->accessibleName();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) texts << g->title();
    if (auto* t = qobject_cast<QTabBar*>(w))
      for (int i = 0; i < t->count(); ++i) texts << t->tabText(i) << t->tabToolTip(i);
    if (auto* l = qobject_cast<QListWidget*>(w))
      for (int i = 0; i < l->count(); ++i) texts << l->item(i)->text();
    if (auto* t = qobject_cast<QTreeWidget*>(w)) {
      for (int c = 0; c < t->columnCount(); ++c) texts << t->headerItem()->text(c);
      for (int i = 0; i < t->topLevelItemCount(); ++i)
        for (int c = 0; c < t->columnCount(); ++c) texts << t->topLevelItem(i)->text(c);
    }
    for (QAction* a : w->actions()) texts << a->text() << a->toolTip();
    if (auto* m = qobject_cast<QMenu*>(w))
      for (QAction* a : m->actions()) texts << a->text();
  }
  texts.removeAll(QString());
  return texts;
}

QStringList Chinese(const QStringList& texts) {
  static const QRegularExpression kCjk(
      QStringLiteral("[\\x{3000}-\\x{303f}\\x{4e00}-\\x{9fff}"
                     "\\x{ff00}-\\x{ffef}]"));
  QStringList found = texts.filter(kCjk);
  // The language button names itself in both, so that it is found whatever the language is.
  found.removeAll(QStringLiteral("Language / 语言"));
  found.removeAll(QStringLiteral("中文"));
  return found;
}

class InEnglish {
 public:
  InEnglish() : translators_(InstallLanguage("en")) {}
  ~InEnglish() {
    for (QTranslator* t : translators_) {
      QCoreApplication::removeTranslator(t);
      delete t;
    }
    i18n::SetLanguage(i18n::kChinese);
  }
  bool Ready() const { return !translators_.isEmpty(); }

 private:
  QList<QTranslator*> translators_;
};

class EnglishWindow : public testing::DriveTest {
 protected:
  void TearDown() override {
    theApp.m_pMainWnd = nullptr;
    theTestControls = TestControls{};
    testing::DriveTest::TearDown();
  }
};

TEST_F(EnglishWindow, PagesTabsAndButtonsHaveNoChinese) {
  InEnglish english;
  ASSERT_TRUE(english.Ready()) << "korvane_en.qm is not in the program";
  CKorvaneDlg dlg;
  theApp.m_pMainWnd = &dlg;
  ASSERT_TRUE(dlg.Create(IDD_KORVANE_DIALOG));
  QTabBar* bar = dlg.m_tabCtrl.TabBar();
  ASSERT_EQ(bar->count(), 3);
  EXPECT_EQ(bar->tabText(0), QStringLiteral("Drive"));
  EXPECT_EQ(bar->tabText(1), QStringLiteral("Tests"));
  EXPECT_EQ(bar->tabText(2), QStringLiteral("Drive map"));
  const QStringList texts = ShownTexts(dlg.GetSafeHwnd());
  for (const char* check :
       {"Read-only scan", "Bad block scan", "Capacity check", "Fill and verify"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(check))) << texts.join('|').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("Device:")));
  EXPECT_EQ(Chinese(texts), QStringList()) << texts.join('|').toStdString();
}

// The captions that do not fit their control in the window (buttons, check boxes, group titles).
QStringList CutCaptions(QWidget* root) {
  QStringList cut;
  for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
    if (b->text().isEmpty() || !b->isVisibleTo(root)) continue;
    if (b->sizeHint().width() > b->width())
      cut << QStringLiteral("%1 (%2 > %3)")
                 .arg(b->text())
                 .arg(b->sizeHint().width())
                 .arg(b->width());
  }
  for (QGroupBox* g : root->findChildren<QGroupBox*>())
    if (g->fontMetrics().horizontalAdvance(g->title()) > g->width() - 16) cut << g->title();
  return cut;
}

TEST_F(EnglishWindow, CaptionsFitTheirControlsInBothLanguages) {
  for (const bool inEnglish : {false, true}) {
    std::optional<InEnglish> english;
    if (inEnglish) english.emplace();
    CKorvaneDlg dlg;
    theApp.m_pMainWnd = &dlg;
    ASSERT_TRUE(dlg.Create(IDD_KORVANE_DIALOG));
    for (CDialog* page :
         {static_cast<CDialog*>(&dlg.m_pageInfo), static_cast<CDialog*>(&dlg.m_pageCheck),
          static_cast<CDialog*>(&dlg.m_pageMap)})
      EXPECT_EQ(CutCaptions(page->GetSafeHwnd()).join(" | ").toStdString(), "")
          << (inEnglish ? "en" : "zh");
    theApp.m_pMainWnd = nullptr;
  }
}

TEST(EnglishBoxes, AboutChooserAndWaitingBoxHaveNoChinese) {
  InEnglish english;
  ASSERT_TRUE(english.Ready());
  CAboutDlg about;
  QStringList aboutTexts;
  QTimer::singleShot(0, [&] {
    QWidget* w = about.GetSafeHwnd();
    auto* language = w->findChild<QPushButton*>(QStringLiteral("language"));
    if (language != nullptr && language->menu() != nullptr)
      for (QAction* a : language->menu()->actions()) aboutTexts << a->text();
    aboutTexts << ShownTexts(w);
    QTest::keyClick(w, Qt::Key_Return);
  });
  about.DoModal();
  EXPECT_TRUE(aboutTexts.contains(QStringLiteral("Follow the desktop")))
      << aboutTexts.join('|').toStdString();
  EXPECT_TRUE(aboutTexts.contains(QStringLiteral("English")));
  // Its own captions follow the language like the rest.
  for (const QString& caption :
       {QStringLiteral("About Korvane"), QStringLiteral("Korvane version " KORVANE_VERSION),
        QStringLiteral("OK")})
    EXPECT_TRUE(aboutTexts.contains(caption)) << caption.toStdString();
  EXPECT_EQ(Chinese(aboutTexts), QStringList()) << aboutTexts.join('|').toStdString();

  const std::vector<OfferedDrive> drives = {
      {"/media/anna/A", "/dev/sdb1", "A", "FAT32", 8ull << 30, "SanDisk Ultra"},
      {"/media/anna/B", "/dev/sdc1", "B", "exFAT", 64ull << 30, "Kingston DataTraveler"}};
  CDriveChooser chooser([drives] { return drives; }, drives);
  const QStringList chooserTexts = ShownTexts(&chooser);
  EXPECT_TRUE(chooserTexts.contains(QStringLiteral("Mount point")))
      << chooserTexts.join('|').toStdString();
  EXPECT_EQ(Chinese(chooserTexts), QStringList()) << chooserTexts.join('|').toStdString();

  CWaitForDrive waiting([] { return std::vector<OfferedDrive>{}; });
  const QStringList waitingTexts = ShownTexts(&waiting);
  EXPECT_TRUE(waitingTexts.contains(QStringLiteral("Plug in the USB drive to test")))
      << waitingTexts.join('|').toStdString();
  EXPECT_EQ(Chinese(waitingTexts), QStringList()) << waitingTexts.join('|').toStdString();
}

// The choice in the about box holds from the next start, over the desktop's language; "follow the
// desktop" and a language Korvane does not have leave it to the desktop.
TEST(LanguageSetting, ASavedChoiceWinsOverTheDesktop) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
  const std::string oldLang = getenv("LANG") != nullptr ? getenv("LANG") : "";
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(name);
  setenv("LANG", "zh_CN.UTF-8", 1);

  EXPECT_EQ(StartLanguage(), "zh");
  SaveLanguage(QStringLiteral("en"));
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Korvane/Korvane.ini"))));
  EXPECT_EQ(StartLanguage(), "en");
  SaveLanguage(QStringLiteral("xx"));
  EXPECT_EQ(StartLanguage(), "zh");
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(StartLanguage(), "en");
  SaveLanguage(QStringLiteral("zh"));
  EXPECT_EQ(StartLanguage(), "zh");
  SaveLanguage(QString());
  EXPECT_EQ(SavedLanguage(), QString());
  EXPECT_EQ(StartLanguage(), "en");

  setenv("LANG", oldLang.c_str(), 1);
}

}  // namespace
}  // namespace korvane::ui
