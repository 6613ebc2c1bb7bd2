// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/capacity/capacity_words.h"

#include <cstdio>

#include "engine/capacity/capacity_check.h"
#include "engine/raw/repair.h"

namespace korvane {

namespace {

constexpr uint64_t kMiB = 1ull << 20;

std::string Mib(uint64_t bytes) {
  return std::to_string(bytes / kMiB) + "M";
}

std::string Seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", s);
  return buf;
}

}  // namespace

std::string TooSmallLine(const std::string& device, uint64_t size) {
  return "磁盘设备 " + device + " 太小（" + std::to_string(size / 1024) + "K），无法做" +
         CapacityName();
}

std::string CapacityName() {
  return "黑块检测";
}

std::string TopProgress() {
  return "黑块检测：测试u盘末端";
}

std::string EdgeRoundProgress(int round) {
  return "黑块检测：寻找真实容量的边界（第" + std::to_string(round) + "轮）";
}

std::string CacheFillerProgress(uint64_t bytes) {
  return "黑块检测：排除u盘缓存的干扰（" + std::to_string(bytes / kMiB) + "M）";
}

std::string CounterfeitHowWords(bool wraps) {
  return wraps ? "超出部分的写入会覆盖前面的数据" : "超出部分的写入会丢失";
}

std::string UnrestoredLine(const std::string& device, uint64_t offset) {
  return "磁盘设备 " + device + " 偏移 " + std::to_string(offset) +
         " 字节处的原数据无法写回，已保留在恢复记录中，可运行 " + kRepairCommand;
}

std::vector<std::string> CapacityVerdictLines(const CapacityReport& r) {
  const std::string took = "用时" + Seconds(r.seconds) + "秒";
  switch (r.end) {
    case CapacityReport::End::kNotStarted:
      return {};
    case CapacityReport::End::kStopped:
      return {"检测已中止：未得出结论，写过的位置都已恢复原样（" + took + "）"};
    case CapacityReport::End::kHalted:
      return {"检测未完成，未得出结论（" + took + "）"};
    case CapacityReport::End::kCompleted:
      break;
  }
  const std::string announced = Mib(r.announcedBytes);
  switch (r.kind) {
    case CapacityReport::Kind::kGood:
      return {"未发现虚标容量的迹象（标称" + announced + "）；抽查不等于写满全盘，" + took};
    case CapacityReport::Kind::kDamaged:
      return {"u盘有坏块：抽查的位置中有" + std::to_string(r.badBlocks) +
                  "处存不住数据；容量没有虚标（标称" + announced + "），" + took,
              "坏块上的文件可能损坏，请用坏块检测查看全盘"};
    case CapacityReport::Kind::kLimbo:
    case CapacityReport::Kind::kWraparound: {
      const std::string how = CounterfeitHowWords(r.kind == CapacityReport::Kind::kWraparound);
      return {"警告：这是虚标容量的u盘！实际容量约" + Mib(r.realBytes) + "，标称" + announced +
                  "（" + how + "），" + took,
              "存放在" + Mib(r.realBytes) + "以后的文件会损坏或丢失；只应使用前" +
                  Mib(r.realBytes) + "，或换一个u盘"};
    }
  }
  return {};
}

}  // namespace korvane
