// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/capacity/capacity_words.h"

#include <cstdio>

#include "engine/capacity/capacity_check.h"
#include "engine/checks/check_list.h"
#include "engine/drive/text_format.h"
#include "engine/i18n/tr.h"
#include "engine/raw/repair.h"

namespace korvane {

using i18n::Tr;
using i18n::TrN;

namespace {

// Words what the capacity check tells the user: progress lines, a line for a device too small to
// test, a line for data left unrestored, and the verdict. Each text is a pattern from the
// "capacity" catalog, with numbers turned to strings first and placed by FillIn.
// CapacityVerdictLines decides in two steps, first by how the run ended, then by what a completed
// run found. Nothing is kept between calls.
constexpr uint64_t kMiB = 1ull << 20;

// "512M" in Chinese, whose M is a MiB; the catalog writes the unit out.
std::string Mib(uint64_t bytes) {
  // Whole MiB, rounded down: 1,610,612,736 bytes gives 1536, and anything under 1 MiB gives 0.
  return FillIn(Tr("capacity", "%1M"), {std::to_string(bytes / kMiB)});
}

std::string Seconds(double s) {
  return FixedText(s, 1);
}

}  // namespace

std::string TooSmallLine(const std::string& device, uint64_t size) {
  // The size is given in KiB, as a device this small could read as 0 in MiB.
  return FillIn(Tr("capacity", "磁盘设备 %1 太小（%2K），无法做黑块检测"),
                {device, std::to_string(size / 1024)});
}

std::string CapacityName() {
  return checks::NameOf(RawCheck::kCapacity);
}

std::string TopProgress() {
  return Tr("capacity", "黑块检测：测试u盘末端");
}

std::string EdgeRoundProgress(int round) {
  return FillIn(Tr("capacity", "黑块检测：寻找真实容量的边界（第%1轮）"), {std::to_string(round)});
}

std::string CacheFillerProgress(uint64_t bytes) {
  return FillIn(Tr("capacity", "黑块检测：排除u盘缓存的干扰（%1M）"),
                {std::to_string(bytes / kMiB)});
}

std::string CounterfeitHowWords(bool wraps) {
  return wraps ? Tr("capacity", "超出部分的写入会覆盖前面的数据")
               : Tr("capacity", "超出部分的写入会丢失");
}

std::string UnrestoredLine(const std::string& device, uint64_t offset) {
  return FillIn(Tr("capacity",
                   "磁盘设备 %1 偏移 %2 字节处的原数据无法写回，"
                   "已保留在恢复记录中，可运行 %3"),
                {device, std::to_string(offset), kRepairCommand});
}

std::vector<std::string> CapacityVerdictLines(const CapacityReport& r) {
  const std::string took = FillIn(Tr("capacity", "用时%1秒"), {Seconds(r.seconds)});
  // The findings in `kind` and `realBytes` are used for a completed run alone; the other ends
  // return here without a conclusion.
  switch (r.end) {
    case CapacityReport::End::kNotStarted:
      return {};
    case CapacityReport::End::kStopped:
      return {
          FillIn(Tr("capacity", "检测已中止：未得出结论，写过的位置都已恢复原样（%1）"), {took})};
    case CapacityReport::End::kHalted:
      return {FillIn(Tr("capacity", "检测未完成，未得出结论（%1）"), {took})};
    case CapacityReport::End::kCompleted:
      break;
  }
  const std::string announced = Mib(r.announcedBytes);
  switch (r.kind) {
    case CapacityReport::Kind::kGood:
      return {FillIn(Tr("capacity", "未发现虚标容量的迹象（标称%1）；抽查不等于写满全盘，%2"),
                     {announced, took})};
    case CapacityReport::Kind::kDamaged:
      // The count goes in twice: as a number for TrN and as text for %1.
      return {FillIn(TrN("capacity",
                         "u盘有坏块：抽查的位置中有%1处存不住数据；容量没有虚标（标称%2），%3",
                         nullptr, static_cast<int64_t>(r.badBlocks)),
                     {std::to_string(r.badBlocks), announced, took}),
              Tr("capacity", "坏块上的文件可能损坏，请用坏块检测查看全盘")};
    case CapacityReport::Kind::kLimbo:
    // Both kinds are counterfeits and share their lines; they differ in what happens to writes
    // past the real capacity.
    case CapacityReport::Kind::kWraparound: {
      const std::string how = CounterfeitHowWords(r.kind == CapacityReport::Kind::kWraparound);
      return {FillIn(Tr("capacity", "警告：这是虚标容量的u盘！实际容量约%1，标称%2（%3），%4"),
                     {Mib(r.realBytes), announced, how, took}),
              FillIn(Tr("capacity", "存放在%1以后的文件会损坏或丢失；只应使用前%1，或换一个u盘"),
                     {Mib(r.realBytes)})};
    }
  }
  // Reached when `kind` matches no case above: no lines, as for a check that never started.
  return {};
}

}  // namespace korvane
