// SPDX-License-Identifier: GPL-3.0-or-later
// The fill-and-verify box's estimate as the user reads it, in Chinese and in English: the whole
// time with its three parts, and what it goes by (the trial past the stick's cache, a trial that
// stayed inside it, the stick's last fill), or that there is none.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include "engine/i18n/language.h"
#include "ui/language/language_setting.h"
#include "ui/main/verify_confirm.h"

namespace korvane::ui {
namespace {

constexpr uint64_t kMB = 1000000;

// The texts of the box's labels, read while it is up, then the box is cancelled.
QStringList BoxTexts(const VerifyFacts& facts) {
  QStringList texts;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr) return;
    for (QLabel* l : box->findChildren<QLabel*>()) {
      texts << l->text();
      // Every wrapped line has room: none is cut at the top or the bottom.
      if (l->wordWrap()) {
        EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->text().toStdString();
      }
    }
    QTest::keyClick(box, Qt::Key_Escape);
  });
  VerifyChoice choice;
  EXPECT_FALSE(AskVerify(nullptr, facts, &choice));
  return texts;
}

struct Case {
  const char* name;
  FillPace pace;
  const char* zh;  // what the estimate's label holds, in order
  const char* en;
};

TEST(VerifyBox, TheEstimateSaysItsPartsAndWhatItGoesByInBothLanguages) {
  VerifyFacts facts;
  facts.freeBytes = 2000 * kMB;
  facts.planBytes = 1990 * kMB;
  facts.reserveBytes = 10 * kMB;
  facts.deviceBytes = 2000 * kMB;
  facts.trialSeconds = 3;
  FillPace pastCache;
  pastCache.source = FillPace::Source::kTrial;
  pastCache.writeMBps = 20;
  pastCache.readMBps = 30;
  pastCache.cacheMBps = 80;
  pastCache.cacheBytes = 64 * kMB;
  pastCache.rough = false;
  FillPace inCache = pastCache;
  inCache.writeMBps = 80;
  inCache.cacheMBps = 0;
  inCache.cacheBytes = 0;
  inCache.readMBps = 0;
  inCache.rough = true;
  FillPace wroteAll = inCache;
  wroteAll.writeMBps = 20;
  wroteAll.readMBps = 30;
  wroteAll.trialWroteAll = true;
  wroteAll.rough = false;
  FillPace history = pastCache;
  history.source = FillPace::Source::kHistory;
  history.cacheBytes = 0;
  history.cacheMBps = 0;
  // 1990 MB: 64 at 80 and the rest at 20 is 97 s, read back at 30 another 66; the capacity
  // check's filler and top about 20 s more. In the cache: 25 s writing, 25 s reading.
  // The box speaks MiB and MiB/s: 64 MB is 61 MiB, 1990 MB 1.9 GiB; 80, 20 and 30 MB/s are
  // 76.3, 19.1 and 28.6 MiB/s.
  const Case cases[] = {
      {"past the cache", pastCache,
       "预计用时约 3 分钟：黑块检测约 \\d+ 秒，写入约 1 分钟，读回校验约 1 分钟。\n"
       "试写超出了u盘的缓存：前 61 MiB 写入 76.3 MB/s，之后 19.1 MB/s。\n读取 28.6 MB/s。",
       "Expected to take about 3 min: capacity check about \\d+ s, writing about 1 min, reading "
       "back about 1 min.\nThe trial write got past the stick's cache: the first 61 MiB at 76.3 "
       "MiB/s, then 19.1 MiB/s.\nReading at 28.6 MiB/s."},
      {"inside the cache", inCache,
       "粗略估计用时约 [^：]+：黑块检测约 \\d+ 秒，写入约 25 秒，读回校验约 25 秒。\n"
       "试写 3 秒一直是 76.3 "
       "MB/s，没有写到u盘缓存的尽头；缓存用完后可能慢得多，所以只是粗略的估计。\n"
       "读取速度没能测到，按写入速度估计。",
       "Rough estimate, about [^:]+: capacity check about \\d+ s, writing about 25 s, reading back "
       "about "
       "25 s.\nThe trial write ran at 76.3 MiB/s for 3 s without reaching the end of the stick's "
       "cache; past it the stick may be much slower, so this is only a rough estimate.\nThe read "
       "speed could not be measured; the write speed is used instead."},
      {"the trial wrote it all", wroteAll,
       "预计用时约 3 分钟：黑块检测约 \\d+ 秒，写入约 1 分钟，读回校验约 1 分钟。\n"
       "试写写了这次要写的全部 1.9 GiB：写入 19.1 MB/s。\n读取 28.6 MB/s。",
       "Expected to take about 3 min: capacity check about \\d+ s, writing about 1 min, reading "
       "back about 1 min.\nThe trial write covered everything this run will write \\(1.9 GiB\\), "
       "at 19.1 MiB/s.\nReading at 28.6 MiB/s."},
      {"the last fill", history,
       "预计用时约 3 分钟：黑块检测约 \\d+ 秒，写入约 1 分钟，读回校验约 1 分钟。\n"
       "写入 19.1 MB/s：这个u盘上次全盘写满校验时缓存之后的速度。\n读取 28.6 MB/s。",
       "Expected to take about 3 min: capacity check about \\d+ s, writing about 1 min, reading "
       "back about 1 min.\nWriting at 19.1 MiB/s: this stick's speed past its cache in its last "
       "fill and verify.\nReading at 28.6 MiB/s."},
      {"nothing known", FillPace{}, "无法估计用时", "Cannot estimate how long it will take"},
  };
  for (const char* language : {"zh", "en"}) {
    const QList<QTranslator*> translators = InstallLanguage(language);
    if (language[0] == 'e') {
      ASSERT_FALSE(translators.isEmpty());
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + language);
      facts.pace = c.pace;
      const QStringList texts = BoxTexts(facts);
      const QRegularExpression expected(QStringLiteral("^") +
                                        QString::fromUtf8(language[0] == 'z' ? c.zh : c.en) +
                                        QStringLiteral("$"));
      ASSERT_TRUE(expected.isValid());
      EXPECT_EQ(texts.filter(expected).size(), 1) << texts.join(" | ").toStdString();
      if (language[0] == 'e') {
        EXPECT_EQ(texts.filter(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))),
                  QStringList())
            << texts.join(" | ").toStdString();
      }
    }
    for (QTranslator* t : translators) {
      QCoreApplication::removeTranslator(t);
      delete t;
    }
    i18n::SetLanguage(i18n::kChinese);
  }
}

}  // namespace
}  // namespace korvane::ui
