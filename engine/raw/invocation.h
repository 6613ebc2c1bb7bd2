// SPDX-License-Identifier: GPL-3.0-or-later
// What korvane-raw is asked to do, in one type: the checks (a set, run in a fixed order), repair,
// identify, list, history, verify's options, the target(s) and the report's path. The window
// renders it into the helper's arguments; the helper parses them back (getopt_long). Both, and the
// help text, come from one table of commands and options (UsageRows).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/raw/raw_sink.h"

namespace korvane::raw {

// A set of checks; a run does them in the list's order (engine/checks/check_list.h).
class CheckSet {
 public:
  CheckSet() = default;
  CheckSet(std::initializer_list<RawCheck> checks) {
    for (RawCheck c : checks) Add(c);
  }
  void Add(RawCheck check) { bits_ |= Bit(check); }
  void Remove(RawCheck check) { bits_ &= static_cast<uint8_t>(~Bit(check)); }
  bool Has(RawCheck check) const { return (bits_ & Bit(check)) != 0; }
  bool empty() const { return bits_ == 0; }
  std::vector<RawCheck> Ordered() const;
  // Their words joined by "+" ("scan+capacity"), in the list's word order.
  std::string Words() const;
  // From such words, in any order, each once; nullopt for anything else.
  static std::optional<CheckSet> FromWords(std::string_view words);
  bool operator==(const CheckSet&) const = default;

 private:
  static uint8_t Bit(RawCheck check) { return static_cast<uint8_t>(1u << static_cast<int>(check)); }
  uint8_t bits_ = 0;
};

struct Invocation {
  enum class Action { kChecks, kRepair, kIdentify, kList, kHistory, kHelp, kVersion };
  // An earlier fill-and-verify run's files: ask (write nothing), go on with them, start anew, or
  // only delete them (nothing else is written).
  enum class Leftover { kAsk, kContinue, kFresh, kRemove };

  Action action = Action::kChecks;
  bool gui = false;  // the window's line protocol (raw_protocol.h)
  CheckSet checks;
  uint64_t limitMB = 0;  // verify: the most to write, in MiB; 0: no limit
  Leftover leftover = Leftover::kAsk;
  // verify: the speeds the window's trial (or the stick's last fill) expects, MB/s, and how many
  // MB a fast cache takes first; for the time left only. All 0: none given.
  struct Pace {
    double writeMBps = 0, readMBps = 0, cacheMBps = 0;
    uint64_t cacheMB = 0;
    bool given() const { return writeMBps > 0; }
    bool operator==(const Pace&) const = default;
  };
  Pace pace;
  // PATH|DEVICE. The checks take one or several (a batch: each stick in its own worker).
  std::vector<std::string> targets;
  std::string reportPath;  // empty: no report; a folder when there are several targets
  bool noHistory = false;  // checks: keep no run in the caller's history
  // checks, with gui: the window unmounts and mounts the stick through the desktop's disk service
  // where that manages it, when the helper asks (raw_protocol.h: U and M)
  bool desktopMounts = false;
  bool csv = false;  // history: as CSV
  // The language to speak ("zh", "en"): the window passes its own; empty follows the caller's
  // locale.
  std::string language;

  // The arguments after the program's name, in the order the usage gives them.
  std::vector<std::string> Render() const;
  // nullopt for a command line the usage does not allow (the helper then prints the usage and
  // ends with kExitUsage). argv[0] is the program's name.
  static std::optional<Invocation> Parse(int argc, const char* const* argv);
  bool operator==(const Invocation&) const = default;
};

// One row of the usage: a command word, an option, text only, or the place where every check's
// own lines go. `help` is the row's part of the help text, in table order.
struct UsageRow {
  enum class Kind { kCommand, kOption, kText, kCheckList };
  Kind kind = Kind::kText;
  const char* name = "";  // the command word, or the long option without its dashes
  Invocation::Action action = Invocation::Action::kChecks;  // commands
  bool takesValue = false;                                  // options
  const char* help = "";
};
// The table, in raw_words.cpp beside the other words.
const std::vector<UsageRow>& UsageRows();
// The help text: every row's help, in order, each check's lines at the list's row.
std::string HelpText();

}  // namespace korvane::raw
