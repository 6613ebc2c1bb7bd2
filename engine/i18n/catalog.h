// SPDX-License-Identifier: GPL-3.0-or-later
// The shape of the catalog generated from i18n/korvane_*.ts (i18n/make_catalog.py).
#pragma once

#include <cstddef>

namespace korvane::i18n {

struct CatalogMessage {
  const char* context;
  const char* source;
  const char* forms[4];  // the translation; more than one for a message with a count
  int formCount;
};

struct Catalog {
  const char* language;            // "en", "pt_BR", ...
  const CatalogMessage* messages;  // sorted by context, then source (bytewise)
  std::size_t count;
};

// The catalog of the language SetLanguage chose; nullptr for Chinese.
const Catalog* CurrentCatalog();

// Defined in the generated file.
extern const Catalog kCatalogs[];
extern const std::size_t kCatalogCount;

}  // namespace korvane::i18n
