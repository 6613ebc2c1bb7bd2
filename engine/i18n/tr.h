// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's sentences in the chosen language. The Chinese source is the key: Tr("drive",
// "磁盘") gives the source itself in Chinese and its translation elsewhere (the source again when
// the catalog has none). The catalog is made at build time from i18n/korvane_*.ts, the same
// files the window's Qt translations come from; lupdate finds these calls as translate().
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::i18n {

const char* Tr(const char* context, const char* source);

// A sentence with a count in it: the form the language's plural rule picks for n. The count is
// filled in by the caller (FillIn), as in any other sentence. The third argument is lupdate's
// (translate()'s disambiguation); always nullptr here.
const char* TrN(const char* context, const char* source, const char* unused, int64_t n);

// The source and its translation in every catalog, each once: for reading back words an earlier
// run wrote in whatever language it spoke.
std::vector<std::string> EveryTranslation(const char* context, const char* source);

}  // namespace korvane::i18n

namespace korvane::i18n {

// Marks a sentence kept in a table for lupdate (as QT_TRANSLATE_NOOP): the table holds the
// source, and Tr(context, entry) looks it up where it is shown.
constexpr const char* TrNoop(const char*, const char* source) {
  return source;
}

}  // namespace korvane::i18n

namespace korvane {

// `pattern` with %1…%9 replaced by args[0]…args[8]: "%1 is not mounted" rather than a sentence glued
// from pieces, so that a translation can put the places where its own grammar wants them.
// Inserted text is not looked at again; a '%' not followed by a digit of a given argument stays
// as it is.
std::string FillIn(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace korvane
