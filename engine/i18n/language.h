// SPDX-License-Identifier: GPL-3.0-or-later
// Which language Korvane speaks. Chinese is the source text: "zh" needs no catalog, and a C,
// POSIX or unset locale keeps Korvane in Chinese as it always was.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::i18n {

inline constexpr std::string_view kChinese = "zh";
inline constexpr std::string_view kEnglish = "en";

// The locale variables that decide, as read from the environment (empty when unset).
struct LocaleEnvironment {
  std::string language;  // LANGUAGE: "de:fr:en", a priority list
  std::string lcAll;
  std::string lcMessages;
  std::string lang;
};

LocaleEnvironment ReadLocaleEnvironment();

// The language for these variables, given the languages that have a catalog ("en", "de", "pt_BR"
// ...). As gettext does: LC_ALL, then LC_MESSAGES, then LANG give the locale; C, POSIX or none
// means Chinese and LANGUAGE is then not read; otherwise LANGUAGE's entries come first, in order.
// zh_* is Chinese; a language with a catalog (by language_TERRITORY, then by language) is itself;
// any other goes on to the next entry, and the last resort is English.
std::string ChooseLanguage(const LocaleEnvironment& env, std::span<const std::string> catalogs);

// The languages with a catalog built into the program.
std::vector<std::string> CatalogLanguages();

// The language every engine sentence is looked up in, for the whole process. Chinese until set;
// an unknown code falls back to English, as ChooseLanguage would.
void SetLanguage(std::string_view code);
std::string Language();

// Whether `code` names a language Korvane speaks: Chinese, or one with a catalog (korvane-raw's
// "--lang").
bool IsLanguage(std::string_view code);

}  // namespace korvane::i18n
