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
#include <QLayout>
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
#include <cerrno>
#include <functional>
#include <optional>

#include "engine/checks/check_list.h"
#include "engine/checks/outcome.h"
#include "engine/i18n/language.h"
#include "engine/map/answer.h"
#include "engine/raw/raw_words.h"
#include "engine/test_page_state.h"
#include "res/resource.h"
#include "tests/ui/ui_test_support.h"
#include "ui/language/language_setting.h"
#include "ui/layer/afx_app.h"
#include "ui/main/drive_chooser.h"
#include "ui/main/korvane_app.h"
#include "ui/main/korvane_dlg.h"
#include "ui/map/answer_band.h"
#include "ui/map/drive_map_panel.h"
#include "ui/map/map_part.h"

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
  // The ranges hold CJK punctuation, ideographs and full-width forms, so a stray full-width colon
  // or bracket left in an English text is found as well.
  static const QRegularExpression kCjk(
      QStringLiteral("[\\x{3000}-\\x{303f}\\x{4e00}-\\x{9fff}"
                     "\\x{ff00}-\\x{ffef}]"));
  QStringList found = texts.filter(kCjk);
  // The language button names itself in both, so that it is found whatever the language is.
  found.removeAll(QStringLiteral("Language / 语言"));
  // removeAll compares whole strings: the entry "中文" is forgiven, while the same characters inside
  // a longer text are still reported.
  found.removeAll(QStringLiteral("中文"));
  return found;
}

// Speaks English for as long as the object lives. It must be made before the windows under test,
// so that their texts are built with the translators installed, and it owns those translators
// until its end.
class InEnglish {
 public:
  InEnglish() : translators_(InstallLanguage("en")) {}
  ~InEnglish() {
    for (QTranslator* t : translators_) {
      QCoreApplication::removeTranslator(t);
      delete t;
    }
    // The engine's own language setting is put back as well, because tests without this object
    // expect Chinese words.
    i18n::SetLanguage(i18n::kChinese);
  }
  bool Ready() const { return !translators_.isEmpty(); }

 private:
  QList<QTranslator*> translators_;
};

class EnglishWindow : public testing::DriveTest {
 protected:
  void TearDown() override {
    // Also reached when a failed assertion leaves a test early. The dialog lived on that test's
    // stack, so the pointer would otherwise dangle into the next test.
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
  // A window that showed no text at all would pass the search for Chinese, so some English texts
  // are required by name.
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
    // isVisibleTo asks whether the button would show if `root` were shown. Pages behind an
    // unselected tab are therefore measured too, and controls hidden on purpose are left out.
    if (b->text().isEmpty() || !b->isVisibleTo(root)) continue;
    if (b->sizeHint().width() > b->width())
      cut << QStringLiteral("%1 (%2 > %3)")
                 .arg(b->text())
                 .arg(b->sizeHint().width())
                 .arg(b->width());
  }
  // A title has to leave 16 pixels of the box's width free: in a box 200 pixels wide it may take
  // up to 184.
  for (QGroupBox* g : root->findChildren<QGroupBox*>())
    if (g->fontMetrics().horizontalAdvance(g->title()) > g->width() - 16) cut << g->title();
  return cut;
}

TEST_F(EnglishWindow, CaptionsFitTheirControlsInBothLanguages) {
  for (const bool inEnglish : {false, true}) {
    // Empty in the Chinese round. Being declared before the dialog, it is destroyed after it, so
    // the translators stay installed for the dialog's whole life.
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

// What a run of the raw checks leaves on the map, for the answer band.
struct BandCase {
  const char* name;
  std::function<void(map::DriveMap&)> fill;  // in the language spoken: verdicts are its words
  unsigned checks;
  int status;
};

// Shifts by the enumerator's number, so that several checks fit into one mask and can be joined
// with |.
constexpr unsigned BitOf(RawCheck c) {
  return 1u << static_cast<unsigned>(c);
}

std::vector<BandCase> BandCases() {
  constexpr uint64_t kMiB = map::kMiB;
  return {
      {"genuine",
       [](map::DriveMap& m) {
         // The scan covers all 512 MiB and the capacity check the last 32 (480 + 32 = 512), both
         // with a good verdict.
         m.Device(RawCheck::kScan, 512 * kMiB, 512);
         m.Region({RawCheck::kScan, 0, 512 * kMiB, 0, 0, RegionVerdict::kGood});
         m.Device(RawCheck::kCapacity, 512 * kMiB, 512);
         m.Region({RawCheck::kCapacity, 480 * kMiB, 32 * kMiB, 0, 0, RegionVerdict::kGood});
       },
       BitOf(RawCheck::kScan) | BitOf(RawCheck::kCapacity), raw::kExitOk},
      {"fake",
       [](map::DriveMap& m) {
         // The region from 300 MiB to the end (300 + 700 = 1000) is marked as an alias, and the
         // edge names 300 MiB as the real capacity.
         m.Device(RawCheck::kCapacity, 1000 * kMiB, 512);
         m.Region({RawCheck::kCapacity, 300 * kMiB, 700 * kMiB, 0, 0, RegionVerdict::kAlias});
         m.Edge(RawCheck::kCapacity, EdgeKind::kRealCapacity, 300 * kMiB);
       },
       BitOf(RawCheck::kCapacity), raw::kExitDriveFaults},
      {"unreadable",
       [](map::DriveMap& m) {
         // The unreadable part is the last 3 MiB of the drive: 7677 + 3 = 7680.
         m.Device(RawCheck::kReadScan, 7680 * kMiB, 512);
         m.Region({RawCheck::kReadScan, 0, 7677 * kMiB, 0, 0, RegionVerdict::kGood});
         m.Region({RawCheck::kReadScan, 7677 * kMiB, 3 * kMiB, 0, 0, RegionVerdict::kUnreadable});
       },
       BitOf(RawCheck::kReadScan), raw::kExitDriveFaults},
      {"refused",
       [](map::DriveMap& m) {
         // No device or region is posted, just the verdict line of a refused write, so the band
         // must cope with a map that holds no measurements.
         m.Verdict(RawCheck::kCapacity, WriteRefusedLine("/dev/sdb", EROFS));
       },
       BitOf(RawCheck::kCapacity), raw::kExitCannotRun},
  };
}

// What of the band does not fit where it is: a label whose wrapped text is taller than it, or
// wider (a run that cannot break), the button's caption, the band's own height.
QStringList CutInBand(AnswerBand* band) {
  QStringList cut;
  for (QLabel* l : {band->headline(), band->advice()}) {
    if (!l->isVisibleTo(band)) continue;
    // The height of 1 << 20 is as good as endless, so the label's width alone decides where the
    // text wraps.
    const QRect needed = l->fontMetrics().boundingRect(QRect(0, 0, l->width(), 1 << 20),
                                                       Qt::TextWordWrap, l->text());
    if (l->heightForWidth(l->width()) > l->height() || needed.height() > l->height() ||
        needed.width() > l->width())
      cut << QStringLiteral("%1 (%2x%3 in %4x%5)")
                 .arg(l->text())
                 .arg(needed.width())
                 .arg(needed.height())
                 .arg(l->width())
                 .arg(l->height());
  }
  QPushButton* save = band->saveButton();
  if (save->isVisibleTo(band) && save->sizeHint().width() > save->width()) cut << save->text();
  if (band->heightForWidth(band->width()) > band->height()) cut << QStringLiteral("band");
  return cut;
}

// The answer band on both pages, for a genuine, a fake, an unreadable and a refused stick, in
// Chinese and English: at the window's least size its words wrap whole inside the room the page
// gives it, above the list (which keeps two lines at least) or the map; with the font and the
// page twice as large (200 %) they do too, in no more room than the page then has.
TEST_F(EnglishWindow, TheAnswerBandIsNeverCut) {
  for (const bool inEnglish : {false, true}) {
    std::optional<InEnglish> english;
    if (inEnglish) english.emplace();
    CKorvaneDlg dlg;
    theApp.m_pMainWnd = &dlg;
    ASSERT_TRUE(dlg.Create(IDD_KORVANE_DIALOG));
    ASSERT_EQ(dlg.GetSafeHwnd()->size(), dlg.GetSafeHwnd()->minimumSize());
    QWidget* list = dlg.m_pageCheck.m_listResult.GetSafeHwnd();
    // The list's place before any answer is shown, that is, the room the band and the list later
    // share. The 200 % check at the end compares with it.
    const QRect list0 = list->geometry();
    const int line = list->fontMetrics().lineSpacing();
    for (const BandCase& c : BandCases()) {
      SCOPED_TRACE(std::string(c.name) + (inEnglish ? " en" : " zh"));
      map::DriveMap& m = dlg.m_pageMap.m_map;
      // One dialog serves all four cases, so each check is begun anew before the case fills the
      // map.
      for (const checks::CheckInfo& info : checks::AllChecks()) m.BeginRun(info.id);
      c.fill(m);
      // The end is posted through the feed as after a real run, and TakeFeed is called directly,
      // so the answer is there without waiting for the page's own refresh.
      dlg.m_pageMap.m_feed.PostChecksEnded(c.checks, false, c.status);
      dlg.m_pageMap.TakeFeed();
      // Pending layout requests must be served before any geometry is read, or the sizes of the
      // previous case could be measured.
      QApplication::processEvents();
      const map::Answer& a = dlg.m_pageMap.LastAnswer();
      ASSERT_NE(a.tone, map::Answer::Tone::kNone);
      if (inEnglish) {
        EXPECT_EQ(Chinese({Q(a.headline), Q(a.advice)}), QStringList());
      }

      AnswerBand* onTests = dlg.m_pageCheck.Band();
      AnswerBand* onMap = dlg.m_pageMap.Band();
      QTabBar* bar = dlg.m_tabCtrl.TabBar();
      for (AnswerBand* band : {onTests, onMap}) {
        // Seen on its page, as the user sees it.
        const int tab = band == onTests ? 1 : 2;
        // Tab 1 is the tests page and 2 the map page. A band on a page not yet shown may still
        // have stale geometry, so its tab is selected first.
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(tab).center());
        QApplication::processEvents();
        ASSERT_TRUE(band->isVisible());
        EXPECT_EQ(band->headline()->text(), Q(a.headline));
        EXPECT_EQ(CutInBand(band).join(" | ").toStdString(), "")
            << band->width() << "x" << band->height() << " hfw "
            << band->heightForWidth(band->width()) << " head " << band->headline()->geometry().y()
            << "+" << band->headline()->height() << " adv " << band->advice()->geometry().y() << "+"
            << band->advice()->height() << " btn " << band->saveButton()->geometry().y() << "+"
            << band->saveButton()->height() << " advhfw "
            << band->advice()->heightForWidth(band->advice()->width());
        EXPECT_TRUE(band->parentWidget()->rect().contains(band->geometry()));
      }
      EXPECT_GT(list->geometry().top(), onTests->geometry().bottom());
      EXPECT_GE(list->height(), 2 * line) << "the list keeps room for two lines";
      EXPECT_GT(dlg.m_pageMap.Panel()->geometry().top(), onMap->geometry().bottom());

      // 200 %: the band alone, its font and width doubled.
      AnswerBand doubled(nullptr);
      QFont font = AfxDialogFont();
      font.setPointSize(font.pointSize() * 2);
      doubled.setFont(font);
      doubled.Show(a);
      const int width = 2 * onTests->width();
      // The band gets exactly the height it asks for at that width, so the check below tells
      // whether its own estimate is enough for the wrapped labels.
      doubled.resize(width, doubled.heightForWidth(width));
      // The band is never shown and so gets no layout pass by itself; without this its labels
      // would have no proper geometry to measure.
      doubled.layout()->activate();
      EXPECT_EQ(CutInBand(&doubled).join(" | ").toStdString(), "");
      // The list must keep two lines, and the rest of its first height, doubled, is the band's
      // limit. With a list 120 pixels high and lines of 16, that is 2 * (120 - 32) = 176.
      EXPECT_LE(doubled.height(), 2 * (list0.height() - 2 * line));
    }
    theApp.m_pMainWnd = nullptr;
  }
}

TEST(EnglishBoxes, AboutChooserAndWaitingBoxHaveNoChinese) {
  InEnglish english;
  ASSERT_TRUE(english.Ready());
  CAboutDlg about;
  QStringList aboutTexts;
  // DoModal blocks until the window ends, so the texts are gathered by a timer that fires inside
  // its event loop and then closes the window with Return.
  QTimer::singleShot(0, [&] {
    QWidget* w = about.GetSafeHwnd();
    // A push button does not own its menu, so ShownTexts, which goes by child widgets, may miss
    // it; the entries are read through the button instead.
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
  // Points user-scope INI files to the temporary directory, so that the test neither reads nor
  // changes the settings of the person running it.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
  // Copied into a string, because the setenv calls below may overwrite what getenv's pointer
  // refers to.
  const std::string oldLang = getenv("LANG") != nullptr ? getenv("LANG") : "";
  // These take precedence over LANG, so any one of them set outside would decide the language
  // instead.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(name);
  setenv("LANG", "zh_CN.UTF-8", 1);

  EXPECT_EQ(StartLanguage(), "zh");
  SaveLanguage(QStringLiteral("en"));
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Korvane/Korvane.ini"))));
  EXPECT_EQ(StartLanguage(), "en");
  // "xx" is saved but is no language Korvane has, so the Chinese desktop decides again. Under the
  // German desktop below, the same setting leads to English.
  SaveLanguage(QStringLiteral("xx"));
  EXPECT_EQ(StartLanguage(), "zh");
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(StartLanguage(), "en");
  SaveLanguage(QStringLiteral("zh"));
  EXPECT_EQ(StartLanguage(), "zh");
  // An empty choice means following the desktop: the saved "zh" no longer counts, and the German
  // desktop gives English again.
  SaveLanguage(QString());
  EXPECT_EQ(SavedLanguage(), QString());
  EXPECT_EQ(StartLanguage(), "en");

  setenv("LANG", oldLang.c_str(), 1);
}

}  // namespace
}  // namespace korvane::ui
