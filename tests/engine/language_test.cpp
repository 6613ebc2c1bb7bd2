// SPDX-License-Identifier: GPL-3.0-or-later
// Which language the locale variables choose, and the engine's sentences in it.
#include "engine/i18n/language.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/i18n/tr.h"
#include "engine/map/map_words.h"

namespace korvane::i18n {
namespace {

struct Case {
  LocaleEnvironment env;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
  std::string want;
};

TEST(ChooseLanguage, FollowsTheLocaleVariables) {
  const std::vector<std::string> catalogs = {"en", "de", "pt_BR"};
  const Case cases[] = {
      {{"", "", "", ""}, "zh"},  // unset: Chinese, as always
      {{"", "", "", "C"}, "zh"},
      {{"", "", "", "C.UTF-8"}, "zh"},
      {{"", "", "", "POSIX"}, "zh"},
      {{"en_US:en", "", "", "C.UTF-8"}, "zh"},  // LANGUAGE is not read under C
      {{"", "", "", "zh_CN.UTF-8"}, "zh"},
      {{"", "", "", "zh_TW.Big5"}, "zh"},
      {{"", "", "", "en_US.UTF-8"}, "en"},
      {{"", "", "", "en_GB.UTF-8@euro"}, "en"},
      {{"", "", "", "fr_FR.UTF-8"}, "en"},             // no catalog: English
      {{"", "", "", "de_AT.UTF-8"}, "de"},             // by language
      {{"", "", "", "pt_BR.UTF-8"}, "pt_BR"},          // by language_TERRITORY
      {{"", "", "", "pt_PT.UTF-8"}, "en"},             // pt_BR is not pt
      {{"", "zh_CN.UTF-8", "", "en_US.UTF-8"}, "zh"},  // LC_ALL first
      {{"", "", "de_DE.UTF-8", "en_US.UTF-8"}, "de"},  // then LC_MESSAGES
      {{"", "C", "", "en_US.UTF-8"}, "zh"},            // LC_ALL=C wins over LANG
      {{"fr:zh_CN:en", "", "", "en_US.UTF-8"}, "zh"},  // the priority list, in order
      {{"fr:it:de", "", "", "zh_CN.UTF-8"}, "de"},     // before the locale itself
      {{"fr:it", "", "", "de_DE.UTF-8"}, "de"},        // none listed: the locale
      {{"fr:it", "", "", "es_ES.UTF-8"}, "en"},        // nothing at all: English
      {{"C:de", "", "", "en_US.UTF-8"}, "de"},         // C in the list is skipped
      {{"::en_US", "", "", "zh_CN.UTF-8"}, "en"},      // empty entries too
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseLanguage(c.env, catalogs), c.want)
        << "LANGUAGE=" << c.env.language << " LC_ALL=" << c.env.lcAll
        << " LC_MESSAGES=" << c.env.lcMessages << " LANG=" << c.env.lang;
}

class EngineWords : public ::testing::Test {
 protected:
  void TearDown() override { SetLanguage(kChinese); }
};

TEST_F(EngineWords, ChineseIsTheSourceItselfAndEnglishComesFromTheCatalog) {
  const char* source = "坏块检测";
  EXPECT_EQ(Tr("checks", source), source);  // the same bytes, not a copy
  SetLanguage("en");
  EXPECT_EQ(Language(), "en");
  EXPECT_STREQ(Tr("checks", source), "Bad block scan");
  EXPECT_STREQ(map::CheckName(RawCheck::kCapacity), "Capacity check");
  // Unknown to the catalog: the source, whatever the language.
  EXPECT_STREQ(Tr("map", "不在目录里的句子"), "不在目录里的句子");
  EXPECT_STREQ(Tr("no such context", source), source);
  SetLanguage("xx");  // no catalog: English, as for the desktop
  EXPECT_EQ(Language(), "en");
  SetLanguage("zh_CN");
  EXPECT_EQ(Tr("map", source), source);
}

TEST_F(EngineWords, PluralFormsFollowTheCount) {
  EXPECT_EQ(FillIn(map::words::LinesOmitted(1), {"1"}), "（中间省略了 1 行）");
  SetLanguage("en");
  EXPECT_EQ(FillIn(map::words::LinesOmitted(1), {"1"}), "(1 line left out here)");
  for (int64_t n : {0, 2, 1000})
    EXPECT_EQ(FillIn(map::words::LinesOmitted(n), {std::to_string(n)}),
              "(" + std::to_string(n) + " lines left out here)");
}

}  // namespace
}  // namespace korvane::i18n
