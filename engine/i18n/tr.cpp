// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/i18n/tr.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "engine/i18n/catalog.h"

namespace korvane::i18n {

namespace {

// Looks sentences up in the sorted catalogs and fills values into them. Tr and TrN search the
// current catalog through Find and return the Chinese source when there is no catalog or no
// translation, so callers get text to show either way. EveryTranslation runs the same search over
// all the built-in catalogs. FillIn stands apart: it works on whatever pattern it is given.
const CatalogMessage* Find(const Catalog& catalog, const char* context, const char* source) {
  const auto key = [](const CatalogMessage& m) {
    return std::pair<std::string_view, std::string_view>(m.context, m.source);
  };
  const std::pair<std::string_view, std::string_view> wanted(context, source);
  const CatalogMessage* end = catalog.messages + catalog.count;
  const CatalogMessage* at =
      std::lower_bound(catalog.messages, end, wanted,
                       [&key](const CatalogMessage& m, const auto& w) { return key(m) < w; });
  // lower_bound stops at the first entry not below the wanted key, which may be a different
  // message, hence the comparison.
  return at != end && key(*at) == wanted ? at : nullptr;
}

// Which of the translation's forms a count takes. Languages without plural forms have one; the
// rest here follow English (or French, where 0 goes with 1). A language with other rules adds
// its line here.
int PluralForm(std::string_view language, int64_t n) {
  static constexpr std::string_view kOneForm[] = {"ja", "ko", "vi", "th", "id", "ms"};
  static constexpr std::string_view kZeroIsOne[] = {"fr", "pt_BR"};
  if (std::find(std::begin(kOneForm), std::end(kOneForm), language) != std::end(kOneForm)) return 0;
  if (std::find(std::begin(kZeroIsOne), std::end(kZeroIsOne), language) != std::end(kZeroIsOne))
    return n == 0 || n == 1 ? 0 : 1;
  // So 0 takes form 1 in "de" but form 0 in "fr", while 5 takes form 1 in both.
  return n == 1 ? 0 : 1;
}

}  // namespace

const char* Tr(const char* context, const char* source) {
  const Catalog* catalog = CurrentCatalog();
  if (catalog == nullptr) return source;
  const CatalogMessage* m = Find(*catalog, context, source);
  return m != nullptr && m->formCount > 0 ? m->forms[0] : source;
}

const char* TrN(const char* context, const char* source, const char*, int64_t n) {
  const Catalog* catalog = CurrentCatalog();
  if (catalog == nullptr) return source;
  const CatalogMessage* m = Find(*catalog, context, source);
  if (m == nullptr || m->formCount == 0) return source;
  // A message may have fewer forms than the rule expects: with one form and n = 5, min(1, 0) gives
  // the only one there is.
  const int form = std::min(PluralForm(catalog->language, n), m->formCount - 1);
  return m->forms[form];
}

std::vector<std::string> EveryTranslation(const char* context, const char* source) {
  std::vector<std::string> out{source};
  for (std::size_t i = 0; i < kCatalogCount; ++i) {
    const CatalogMessage* m = Find(kCatalogs[i], context, source);
    if (m == nullptr || m->formCount == 0) continue;
    // Compared by content, so languages that share a word add it once. Only the first form is
    // collected, even for a message with a count.
    if (std::find(out.begin(), out.end(), m->forms[0]) == out.end()) out.emplace_back(m->forms[0]);
  }
  return out;
}

}  // namespace korvane::i18n

namespace korvane {

// A single pass over the bytes. In UTF-8 a '%' byte is never part of a longer character, so
// Chinese text passes through intact.
std::string FillIn(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' &&
        pattern[i + 1] <= '9') {
      const auto n = static_cast<std::size_t>(pattern[i + 1] - '1');
      // "%3" with two arguments fails this test and is copied as it stands. Only one digit is
      // read: "%10" is argument 1 followed by "0".
      if (n < args.size()) {
        out += *(args.begin() + n);
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

}  // namespace korvane
