// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/checks/check_list.h"

#include <algorithm>
#include <array>

#include "engine/checks/outcome.h"
#include "engine/i18n/tr.h"

namespace korvane::checks {

namespace {

using i18n::TrNoop;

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
    {{RawCheck::kScan, "scan", TrNoop("checks", "坏块检测"),
      TrNoop("raw",
             "  scan          坏块检测：每个 MiB 先存下原数据，写入图案、读回比较，再写回原数据；\n"
             "                先抽查真实容量，虚标容量的 U 盘只测试真实的部分\n"),
      true, true, RunBadBlockScan},
     2},
    {{RawCheck::kCapacity, "capacity", TrNoop("checks", "黑块检测"),
      TrNoop("raw", "  capacity      黑块检测：检查 U 盘是否虚标容量，找出真实容量\n"), true, true,
      RunCapacityCheck},
     1},
    {{RawCheck::kVerify, "verify", TrNoop("checks", "全盘写满校验"),
      TrNoop(
          "raw",
          "  verify [--limit MB] [--continue|--fresh]\n"
          "                全盘写满校验：先做黑块检测，再用填充文件写满路径所在文件系统的可用空间\n"
          "                （留少量给文件系统），全部读回校验，给出出错在磁盘上的位置和速度，\n"
          "                最后删除填充文件；只接受路径\n"),
      true, false, RunFillAndVerify},
     3},
    {{RawCheck::kReadScan, "read-scan", TrNoop("checks", "只读扫描"),
      TrNoop("raw",
             "  read-scan     只读扫描：把整个 U "
             "盘读一遍，不写入任何数据，标出读不出的地方和特别慢的\n"
             "                地方（U 盘挂载着也可以做）\n"),
      false, true, RunReadScan},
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
  return i18n::Tr("checks", InfoOf(check).name);
}

}  // namespace korvane::checks
