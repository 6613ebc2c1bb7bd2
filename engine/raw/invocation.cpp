// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/raw/invocation.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "engine/checks/check_list.h"
#include "engine/drive/text_format.h"
#include "engine/i18n/language.h"
#include "engine/i18n/tr.h"

namespace korvane::raw {

namespace {

constexpr int kFirstOptionId = 0x100;  // getopt_long's answer for row i is kFirstOptionId + i

const UsageRow* FindRow(UsageRow::Kind kind, const std::string& name) {
  for (const UsageRow& row : UsageRows())
    if (row.kind == kind && name == row.name) return &row;
  return nullptr;
}

// "--limit" takes whole MiB, 1 to 12 digits, never 0.
bool ParseMB(const char* text, uint64_t* mb) {
  const std::size_t n = std::strlen(text);
  if (n == 0 || n > 12 || std::strspn(text, "0123456789") != n) return false;
  *mb = std::stoull(text);
  return *mb != 0;
}

// "--pace W,R,C,CW": write and read MB/s, a cache of C MB passing at CW MB/s. Plain decimals
// (no sign, no exponent), C whole, W above 0, nothing past 10^6.
bool ParsePace(const char* text, Invocation::Pace* pace) {
  if (text == nullptr) return false;
  double v[4] = {};
  int used = 0;
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    const std::size_t n = std::strspn(p, "0123456789.");
    if (n == 0 || n > 12 || std::count(p, p + n, '.') > 1 || *p == '.') return false;
    // Whatever the locale: the window may run in one with a decimal comma.
    if (std::from_chars(p, p + n, v[i]).ptr != p + n || v[i] > 1e6) return false;
    p += n;
    ++used;
    if (i < 3 && *p++ != ',') return false;
  }
  if (used != 4 || *p != '\0' || v[0] <= 0 || v[2] != static_cast<double>(uint64_t(v[2])))
    return false;
  *pace = {v[0], v[1], v[3], static_cast<uint64_t>(v[2])};
  return true;
}

// The options, as getopt_long wants them, from the table.
std::vector<option> LongOptions() {
  std::vector<option> options;
  const auto& rows = UsageRows();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].kind == UsageRow::Kind::kOption)
      options.push_back({rows[i].name, rows[i].takesValue ? required_argument : no_argument,
                         nullptr, kFirstOptionId + static_cast<int>(i)});
  options.push_back({nullptr, 0, nullptr, 0});
  return options;
}

// One option from the table applied; false where the usage does not allow it.
bool ApplyOption(const std::string& name, const char* value, Invocation* inv, bool* leftoverSet) {
  if (name == "gui") {
    inv->gui = true;
  } else if (name == "help") {
    inv->action = Invocation::Action::kHelp;
  } else if (name == "version") {
    inv->action = Invocation::Action::kVersion;
  } else if (name == "report") {
    if (value == nullptr || *value == '\0' || !inv->reportPath.empty()) return false;
    inv->reportPath = value;
  } else if (name == "no-history") {
    inv->noHistory = true;
  } else if (name == "desktop-mounts") {
    inv->desktopMounts = true;
  } else if (name == "lang") {
    if (value == nullptr || !inv->language.empty() || !i18n::IsLanguage(value)) return false;
    inv->language = value;
  } else if (name == "csv") {
    inv->csv = true;
  } else if (name == "limit") {
    if (inv->limitMB != 0 || !ParseMB(value, &inv->limitMB)) return false;
  } else if (name == "pace") {
    if (inv->pace.given() || !ParsePace(value, &inv->pace)) return false;
  } else if (name == "continue" || name == "fresh" || name == "remove") {
    if (*leftoverSet) return false;
    *leftoverSet = true;
    inv->leftover = name == "continue" ? Invocation::Leftover::kContinue
                    : name == "fresh"  ? Invocation::Leftover::kFresh
                                       : Invocation::Leftover::kRemove;
  } else {
    return false;
  }
  return true;
}

// The command word and its operands: how many targets each takes, which options go with it.
bool ApplyOperands(const std::vector<std::string>& operands, bool verifyOptions, Invocation* inv) {
  if (operands.empty()) return false;
  // The checks by their words joined with "+", else one of the other commands.
  if (const auto checks = CheckSet::FromWords(operands[0])) {
    inv->action = Invocation::Action::kChecks;
    inv->checks = *checks;
  } else if (const UsageRow* row = FindRow(UsageRow::Kind::kCommand, operands[0])) {
    inv->action = row->action;
  } else {
    return false;
  }
  inv->targets.assign(operands.begin() + 1, operands.end());
  if (verifyOptions && !inv->checks.Has(RawCheck::kVerify)) return false;
  if (inv->noHistory && inv->action != Invocation::Action::kChecks) return false;
  if (inv->desktopMounts && (inv->action != Invocation::Action::kChecks || !inv->gui)) return false;
  if (inv->csv && inv->action != Invocation::Action::kHistory) return false;
  switch (inv->action) {
    case Invocation::Action::kChecks: {
      // Several sticks at once (naming one twice would only be refused by its own lock); the fill
      // goes through each one's own file system, after its own capacity check.
      std::vector<std::string> sorted = inv->targets;
      std::sort(sorted.begin(), sorted.end());
      return !sorted.empty() && std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    }
    case Invocation::Action::kIdentify:
      return inv->targets.size() == 1 && inv->reportPath.empty();
    case Invocation::Action::kRepair:
    case Invocation::Action::kList:
      return inv->targets.empty() && inv->reportPath.empty();
    case Invocation::Action::kHistory:  // all sticks, or the one a serial or path names
      return inv->targets.size() <= 1 && inv->reportPath.empty();
    case Invocation::Action::kHelp:
    case Invocation::Action::kVersion:
      break;
  }
  return false;
}

}  // namespace

std::vector<RawCheck> CheckSet::Ordered() const {
  std::vector<RawCheck> out;
  for (const checks::CheckInfo& c : checks::AllChecks())
    if (Has(c.id)) out.push_back(c.id);
  return out;
}

std::string CheckSet::Words() const {
  std::string words;
  for (const checks::CheckInfo& c : checks::InWordOrder())
    if (Has(c.id)) words += (words.empty() ? "" : "+") + std::string(c.word);
  return words;
}

std::optional<CheckSet> CheckSet::FromWords(std::string_view words) {
  CheckSet set;
  while (true) {
    const std::size_t plus = words.find('+');
    const auto check = checks::CheckOfWord(words.substr(0, plus));
    if (!check || set.Has(*check)) return std::nullopt;
    set.Add(*check);
    if (plus == std::string_view::npos) return set;
    words.remove_prefix(plus + 1);
  }
}

std::vector<std::string> Invocation::Render() const {
  std::vector<std::string> args;
  if (!language.empty()) {
    args.push_back("--lang");
    args.push_back(language);
  }
  if (gui) args.push_back("--gui");
  if (action == Action::kHelp || action == Action::kVersion) {
    args.push_back(action == Action::kHelp ? "--help" : "--version");
    return args;
  }
  if (action == Action::kChecks) {
    args.push_back(checks.Words());
  } else {
    for (const UsageRow& row : UsageRows())
      if (row.kind == UsageRow::Kind::kCommand && row.action == action) {
        args.push_back(row.name);
        break;
      }
  }
  if (limitMB != 0) {
    args.push_back("--limit");
    args.push_back(std::to_string(limitMB));
  }
  if (pace.given()) {
    args.push_back("--pace");
    args.push_back(FixedText(pace.writeMBps, 1) + "," + FixedText(pace.readMBps, 1) + "," +
                   std::to_string(pace.cacheMB) + "," + FixedText(pace.cacheMBps, 1));
  }
  if (leftover != Leftover::kAsk)
    args.push_back(leftover == Leftover::kContinue ? "--continue"
                   : leftover == Leftover::kFresh  ? "--fresh"
                                                   : "--remove");
  if (!reportPath.empty()) {
    args.push_back("--report");
    args.push_back(reportPath);
  }
  if (noHistory) args.push_back("--no-history");
  if (desktopMounts) args.push_back("--desktop-mounts");
  if (csv) args.push_back("--csv");
  // A target that starts with a dash is no option.
  if (std::any_of(targets.begin(), targets.end(),
                  [](const std::string& t) { return !t.empty() && t[0] == '-'; }))
    args.push_back("--");
  args.insert(args.end(), targets.begin(), targets.end());
  return args;
}

std::optional<Invocation> Invocation::Parse(int argc, const char* const* argv) {
  // getopt_long may reorder what it is given: it works on a copy.
  std::vector<std::string> copies(argv, argv + argc);
  std::vector<char*> args;
  for (std::string& a : copies) args.push_back(a.data());
  args.push_back(nullptr);
  const std::vector<option> options = LongOptions();
  Invocation inv;
  std::vector<std::string> operands;
  bool leftoverSet = false, helpOrVersion = false;
  opterr = 0;
  optind = 0;  // a fresh scan: getopt keeps state between calls
  // "-": operands come back in order as 1, options may follow them whatever POSIXLY_CORRECT says.
  for (int id; (id = getopt_long(argc, args.data(), "-h", options.data(), nullptr)) != -1;) {
    if (id == 1) {
      operands.emplace_back(optarg);
      continue;
    }
    const std::size_t row = static_cast<std::size_t>(id - kFirstOptionId);
    const std::string name = id == 'h'              ? "help"
                             : id >= kFirstOptionId ? UsageRows()[row].name
                                                    : std::string();
    if (name.empty() || !ApplyOption(name, optarg, &inv, &leftoverSet)) return std::nullopt;
    helpOrVersion = helpOrVersion || name == "help" || name == "version";
  }
  // Help and version take nothing else along.
  if (helpOrVersion) {
    Invocation only;
    only.action = inv.action;
    only.gui = inv.gui;
    only.language = inv.language;
    return only;
  }
  // What follows "--" is operands only.
  operands.insert(operands.end(), args.begin() + optind, args.end() - 1);
  const bool verifyOptions = inv.limitMB != 0 || leftoverSet || inv.pace.given();
  if (!ApplyOperands(operands, verifyOptions, &inv)) return std::nullopt;
  return inv;
}

std::string HelpText() {
  std::string text;
  for (const UsageRow& row : UsageRows()) {
    if (*row.help != '\0') text += i18n::Tr("raw", row.help);
    if (row.kind == UsageRow::Kind::kCheckList)
      for (const checks::CheckInfo& c : checks::AllChecks()) text += c.usage();
  }
  return text;
}

}  // namespace korvane::raw
