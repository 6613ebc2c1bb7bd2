// SPDX-License-Identifier: GPL-3.0-or-later
// The raw checks, in one list: what each is called (its word on the command line, in the
// window's protocol, in the history and the report; its name in sentences), where it comes in a
// run, whether it writes to the device, and how it runs. Everything that names checks reads this
// list, so a new check is a folder of its own, a line in check_list.cpp and its words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

class RawSession;
class RawSink;
struct CapacityReport;
namespace raw {
struct Invocation;
struct Outcome;
}  // namespace raw

// Which check a fact comes from. The values index per-check arrays (kRawCheckCount of them);
// the order of a run is the list's, not this one.
enum class RawCheck : uint8_t { kScan, kCapacity, kVerify, kReadScan };
inline constexpr std::size_t kRawCheckCount = 4;

namespace checks {

// What a check of a run is given, and what it leaves for those after it.
struct CheckRun {
  const raw::Invocation& invocation;
  const RawSession& session;
  RawSink& out;
  // The capacity check's verdict in this run, once there is one: the scan then covers only the
  // real part, and the fill goes by it instead of checking again.
  std::shared_ptr<const CapacityReport> capacity;
};

struct CheckInfo {
  RawCheck id;
  const char* word;        // "read-scan": command line, protocol, history, report
  const char* (*name)();   // its name in sentences, in the language spoken
  const char* (*usage)();  // its lines of --help, likewise
  // Writes to the raw device: the session opens it for writing, and the check has the stick
  // alone while it writes.
  bool writes;
  // Works on the raw device only: a session that could not open it has nothing for it to do
  // but say the same reason again.
  bool deviceOnly;
  raw::Outcome (*run)(CheckRun& run);
};

// Every check, in the order a run does them.
std::span<const CheckInfo> AllChecks();
// Every check, in the order their words are joined ("scan+capacity").
std::span<const CheckInfo> InWordOrder();
const CheckInfo& InfoOf(RawCheck check);
std::optional<RawCheck> CheckOfWord(std::string_view word);
// Its name in the language spoken.
const char* NameOf(RawCheck check);

// Each check's run, defined in its own folder.
raw::Outcome RunReadScan(CheckRun& run);
raw::Outcome RunCapacityCheck(CheckRun& run);
raw::Outcome RunBadBlockScan(CheckRun& run);
raw::Outcome RunFillAndVerify(CheckRun& run);

}  // namespace checks
}  // namespace korvane
