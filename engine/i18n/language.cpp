// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/i18n/language.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "engine/i18n/catalog.h"

namespace korvane::i18n {

namespace {

// Unset and empty variables both become "", so ChooseLanguage passes over either in the same way.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// "en_US.UTF-8@euro" → "en_US".
std::string StripCodeset(std::string_view locale) {
  // With neither mark present, `end` is npos and substr keeps the whole name.
  const std::size_t end = locale.find_first_of(".@");
  return std::string(locale.substr(0, end));
}

// The codeset is cut first, so "C.UTF-8" counts as C too.
bool IsCLocale(std::string_view locale) {
  const std::string l = StripCodeset(locale);
  return l.empty() || l == "C" || l == "POSIX";
}

// The language for one entry, or empty when it has none: the next entry decides.
std::string ForEntry(std::string_view entry, std::span<const std::string> catalogs) {
  const std::string full = StripCodeset(entry);
  const std::string language = full.substr(0, full.find('_'));
  // Tested before the catalogs, because Chinese is the source text and needs none: "zh_TW" ends
  // here as "zh".
  if (language == kChinese) return std::string(kChinese);
  // The full name goes first, so a "pt_BR" catalog wins over a "pt" one, while "de_AT" falls back
  // to "de".
  for (const std::string& name : {full, language})
    if (!name.empty() && std::find(catalogs.begin(), catalogs.end(), name) != catalogs.end())
      return name;
  return {};
}

std::mutex chosenLock;
std::string chosen(kChinese);
// What Tr reads on every sentence: no lock; nullptr is Chinese, the source itself.
std::atomic<const Catalog*> current{nullptr};

}  // namespace

LocaleEnvironment ReadLocaleEnvironment() {
  return {Env("LANGUAGE"), Env("LC_ALL"), Env("LC_MESSAGES"), Env("LANG")};
}

std::string ChooseLanguage(const LocaleEnvironment& env, std::span<const std::string> catalogs) {
  const std::string& locale = !env.lcAll.empty()        ? env.lcAll
                              : !env.lcMessages.empty() ? env.lcMessages
                                                        : env.lang;
  // This has to come before LANGUAGE is read: with LANG=C, LANGUAGE=de still gives Chinese.
  if (IsCLocale(locale)) return std::string(kChinese);
  std::string_view list = env.language;
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string_view entry = list.substr(0, colon);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    // Inside the list, C or an empty entry is skipped and does not mean Chinese: "C::de" goes on
    // to "de".
    if (IsCLocale(entry)) continue;
    if (std::string l = ForEntry(entry, catalogs); !l.empty()) return l;
  }
  if (std::string l = ForEntry(locale, catalogs); !l.empty()) return l;
  return std::string(kEnglish);
}

std::vector<std::string> CatalogLanguages() {
  std::vector<std::string> languages;
  for (std::size_t i = 0; i < kCatalogCount; ++i) languages.emplace_back(kCatalogs[i].language);
  return languages;
}

void SetLanguage(std::string_view code) {
  const std::vector<std::string> catalogs = CatalogLanguages();
  std::string l = ForEntry(code, catalogs);
  if (l.empty()) l = kEnglish;
  // Stays null when no catalog matches, as for Chinese, and readers take null as the source text.
  const Catalog* catalog = nullptr;
  for (std::size_t i = 0; i < kCatalogCount; ++i)
    if (l == kCatalogs[i].language) catalog = &kCatalogs[i];
  // The lock keeps writers from interleaving, so `chosen` and `current` end up naming the same
  // language. The release store pairs with the acquire load in CurrentCatalog, which takes no
  // lock.
  const std::lock_guard lock(chosenLock);
  chosen = l;
  current.store(catalog, std::memory_order_release);
}

const Catalog* CurrentCatalog() {
  return current.load(std::memory_order_acquire);
}

// Returns a copy made under the lock, so a later SetLanguage cannot change the caller's string.
std::string Language() {
  const std::lock_guard lock(chosenLock);
  return chosen;
}

// Uses the same matching as SetLanguage but without its English fallback, so an unknown code is
// reported as such.
bool IsLanguage(std::string_view code) {
  const std::vector<std::string> catalogs = CatalogLanguages();
  return !ForEntry(code, catalogs).empty();
}

}  // namespace korvane::i18n
