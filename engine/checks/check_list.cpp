// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/checks/check_list.h"

#include <algorithm>
#include <array>

#include "engine/checks/check_words.h"
#include "engine/checks/outcome.h"

namespace korvane::checks {

namespace {

// In the order their words are joined ("scan+capacity"): the spelling the window, the history
// and the report have always used. A run goes by `order` below instead.
struct Entry {
  CheckInfo info;
  int order;
};

// The read-only scan comes first: it changes nothing, so it sees the stick as it was handed in,
// and a stick that is dying has been read once before anything writes to it. The capacity check
// comes before the scan, which then covers only the real part; the fill goes last, by the
// capacity check's verdict.
const std::array<Entry, kRawCheckCount> kList = {{
    {{RawCheck::kScan, "scan", words::ScanName, words::ScanUsage, true, true, RunBadBlockScan}, 2},
    {{RawCheck::kCapacity, "capacity", words::CapacityName, words::CapacityUsage, true, true,
      RunCapacityCheck},
     1},
    {{RawCheck::kVerify, "verify", words::VerifyName, words::VerifyUsage, true, false,
      RunFillAndVerify},
     3},
    {{RawCheck::kReadScan, "read-scan", words::ReadScanName, words::ReadScanUsage, false, true,
      RunReadScan},
     0},
}};

const std::array<CheckInfo, kRawCheckCount>& InRunOrder() {
  static const std::array<CheckInfo, kRawCheckCount> list = [] {
    std::array<Entry, kRawCheckCount> sorted = kList;
    std::sort(sorted.begin(), sorted.end(),
              [](const Entry& a, const Entry& b) { return a.order < b.order; });
    std::array<CheckInfo, kRawCheckCount> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = sorted[i].info;
    return out;
  }();
  return list;
}

}  // namespace

std::span<const CheckInfo> AllChecks() {
  return InRunOrder();
}

const CheckInfo& InfoOf(RawCheck check) {
  for (const Entry& e : kList)
    if (e.info.id == check) return e.info;
  return kList[0].info;  // every RawCheck is in the list
}

std::span<const CheckInfo> InWordOrder() {
  static const std::array<CheckInfo, kRawCheckCount> list = [] {
    std::array<CheckInfo, kRawCheckCount> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = kList[i].info;
    return out;
  }();
  return list;
}

std::optional<RawCheck> CheckOfWord(std::string_view word) {
  for (const Entry& e : kList)
    if (word == e.info.word) return e.info.id;
  return std::nullopt;
}

const char* NameOf(RawCheck check) {
  return InfoOf(check).name();
}

}  // namespace korvane::checks
