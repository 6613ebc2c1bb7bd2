// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own words in Chinese: where the program finds Qt's translation, and what the application's
// message box and a file dialog show once it is installed.
#include "ui/language/qt_translation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <algorithm>

#include "ui/layer/afx_app.h"

namespace korvane::ui {
namespace {

// The text of a box's OK button, as made now.
QString OkText() {
  // The box is never shown. A standard button takes its caption from the translators installed
  // when it is created, so a box kept from an earlier call would not do.
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Korvane"), QStringLiteral("x"),
                  QMessageBox::Ok);
  return box.button(QMessageBox::Ok)->text();
}

// Owns the translator a test installs. Installation affects the whole application, so one left
// behind would turn the captions of later tests Chinese.
class QtTranslation : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT leaves the test body early, so the translator goes in that case
  // too.
  void TearDown() override { Remove(); }
  // May be called repeatedly: the pointer is cleared after the delete, so TearDown does nothing
  // after a test that already cleaned up.
  void Remove() {
    if (translator_ == nullptr) return;
    QCoreApplication::removeTranslator(translator_);
    delete translator_;
    translator_ = nullptr;
  }
  QTranslator* translator_ = nullptr;
};

TEST_F(QtTranslation, BesideTheProgramFirstThenQtsOwn) {
  // The last folder in the list is taken as Qt's own; the tests for the other folders use a copy
  // of its file.
  const QString installed = QtTranslationFolders().constLast();
  const QString qtsOwn = QDir(installed).filePath(QtTranslationFile());
  if (!QFileInfo::exists(qtsOwn))
    GTEST_SKIP() << qtsOwn.toStdString() << " is missing (install qt6-translations-l10n)";
  // Every later comparison with "OK" relies on starting untranslated.
  ASSERT_EQ(OkText(), QStringLiteral("OK")) << "a translation is installed already";

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString beside = dir.filePath(QStringLiteral("Korvane/translations"));
  const QString damaged = dir.filePath(QStringLiteral("damaged"));
  const QString empty = dir.filePath(QStringLiteral("empty"));
  // "empty" exists but never gets a file, while "missing" in the last case is never created, so
  // both kinds of failed lookup are covered.
  for (const QString& d : {beside, damaged, empty}) ASSERT_TRUE(QDir().mkpath(d));
  ASSERT_TRUE(QFile::copy(qtsOwn, QDir(beside).filePath(QtTranslationFile())));
  {
    QFile bad(QDir(damaged).filePath(QtTranslationFile()));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The text may sit in a buffer until the block ends and closes the file, which happens before
    // any case tries to load it.
    bad.write("not a translation");
  }

  struct Case {
    const char* name;
    QStringList folders;
    QString from;  // the folder it is loaded from; empty: none
  };
  const Case cases[] = {
      {"beside the program, then Qt's", {beside, installed}, beside},
      {"nothing beside the program", {empty, installed}, installed},
      {"a damaged file beside the program", {damaged, installed}, installed},
      {"nowhere", {empty, dir.filePath(QStringLiteral("missing"))}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    translator_ = InstallQtTranslation(c.folders);
    if (c.from.isEmpty()) {
      EXPECT_EQ(translator_, nullptr);
      EXPECT_EQ(OkText(), QStringLiteral("OK"));
      continue;
    }
    ASSERT_NE(translator_, nullptr);
    // Both candidates hold the same translation, so only the path tells which was loaded.
    // canonicalPath() drops the file name and gives its folder; c.from is already a folder, so
    // canonicalFilePath() is needed to keep its last part.
    EXPECT_EQ(QFileInfo(translator_->filePath()).canonicalPath(),
              QFileInfo(c.from).canonicalFilePath());
    EXPECT_EQ(OkText(), QStringLiteral("确定"));
    Remove();
    // Proves that the next case starts untranslated and cannot pass on this one's translator.
    EXPECT_EQ(OkText(), QStringLiteral("OK"));
  }
}

// With the lookup the program makes at start: the box that asks to press 确定 has a 确定 button,
// and Qt's own file dialog is Chinese too.
TEST_F(QtTranslation, TheApplicationsBoxAndAFileDialogSpeakChinese) {
  const QStringList folders = QtTranslationFolders();
  if (std::none_of(folders.begin(), folders.end(), [](const QString& f) {
        return QFileInfo::exists(QDir(f).filePath(QtTranslationFile()));
      }))
    GTEST_SKIP() << "no " << QtTranslationFile().toStdString() << " in "
                 << folders.join(QStringLiteral(", ")).toStdString()
                 << " (install qt6-translations-l10n)";
  translator_ = InstallQtTranslation();
  ASSERT_NE(translator_, nullptr);

  QString okButton, boxText;
  QTimer watcher;
  watcher.setInterval(5);
  // AfxMessageBox does not return until its box is closed, so the box is read and closed from this
  // timer, which fires inside the box's own event loop.
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Also null while no modal window is up yet; the next tick looks again.
    if (box == nullptr) return;
    boxText = box->text();
    // Both texts are copied out before accept(), since the box may be gone once the call returns.
    okButton = box->button(QMessageBox::Ok)->text();
    box->accept();
  });
  watcher.start();
  AfxMessageBox("按“确定”现在恢复");
  watcher.stop();
  EXPECT_EQ(boxText, QStringLiteral("按“确定”现在恢复"));
  EXPECT_EQ(okButton, QStringLiteral("确定"));

  QFileDialog dialog(nullptr, QStringLiteral("Korvane"));
  // A native dialog would offer no Qt child widgets for the lookups below.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // In the default open mode the button box has no Save button, and the lookup would give null.
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  QPushButton* save = buttons->button(QDialogButtonBox::Save);
  QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
  ASSERT_TRUE(save != nullptr && cancel != nullptr);
  // Only the start is compared, leaving room for a shortcut suffix such as "(&S)".
  EXPECT_TRUE(save->text().startsWith(QStringLiteral("保存"))) << save->text().toStdString();
  EXPECT_EQ(cancel->text(), QStringLiteral("取消"));
  QStringList labels;
  for (const QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
  // "Look in:", "File name:", "Files of type:" in Chinese: no label left in English.
  for (const QString& label : labels) {
    SCOPED_TRACE(label.toStdString());
    // Three Latin letters in a row count as English: "Files of type:" fails on "Files", while a
    // shortcut such as "(&N)" has one letter and passes.
    EXPECT_FALSE(label.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}"))));
  }
  // With no labels found, the loop above would pass without checking anything.
  EXPECT_FALSE(labels.isEmpty());
}

}  // namespace
}  // namespace korvane::ui
