// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/station/station_words.h"

#include <cstring>

#include "engine/i18n/tr.h"

namespace korvane::station {

using i18n::Tr;
using i18n::TrNoop;

// Words everything a batch says about its sticks: the label before each terminal line, notices
// about locks, shared serials and workers, and the headings of the report. Each function fills a
// translated template from its arguments and keeps nothing, apart from the column list, which is
// built once.
std::string StickLabel(const Stick& stick) {
  std::string label = "[" + stick.name();
  auto add = [&](const std::string& part) {
    if (!part.empty()) label += " · " + part;
  };
  add(stick.facts.serial);
  add(stick.facts.vidPid);
  // Tested here as well as in `add`, because the filled-in "USB %1" would not be empty even
  // without a port.
  if (!stick.facts.busPath.empty()) add(FillIn(Tr("station", "USB %1"), {stick.facts.busPath}));
  return label + "]";
}

std::string ProgressPart(const std::string& name, unsigned percent) {
  return name + " " + std::to_string(percent) + "%";
}

// Meant for a lock that is not held. Only kInUse has its own wording; any other problem is told
// with the lock's errno text.
std::string LockLine(const std::string& device, const DeviceLock& lock) {
  if (lock.problem() == DeviceLock::Problem::kInUse)
    return FillIn(Tr("station", "磁盘设备 %1 正由另一个 Korvane 检测：这支u盘没有检测，没有写入"),
                  {device});
  return FillIn(Tr("station",
                   "无法确认磁盘设备 %1 没有被另一个 Korvane 检测（%2）：这支u盘没有检测，"
                   "没有写入"),
                {device, std::strerror(lock.error())});
}

std::string SharedSerialLine(const std::string& serial, const std::vector<std::string>& others) {
  std::string names;
  // The separator goes in front of every name but the first, so sdb and sdc become "sdb、sdc".
  for (const std::string& o : others) names += (names.empty() ? "" : Tr("station", "、")) + o;
  return FillIn(Tr("station", "序列号 %1 与 %2 相同：假货常共用一个序列号"), {serial, names});
}

std::string WorkerKilledLine(int signal) {
  return FillIn(Tr("station",
                   "这支u盘的检测进程意外结束（信号 %1）；改动过的数据由守护进程写回，"
                   "否则下次启动 korvane-raw 时写回"),
                {std::to_string(signal)});
}

std::string WorkerNotStartedLine(int err) {
  return FillIn(Tr("station", "无法为这支u盘启动检测进程（%1），没有写入"), {std::strerror(err)});
}

// Shows the number as it is, without explaining it.
std::string StickEndedLine(int status) {
  return FillIn(Tr("station", "结束，退出状态 %1"), {std::to_string(status)});
}

std::string BatchTitle() {
  return Tr("station", "多盘测试报告");
}

// Built on the first call and shared by reference afterwards. The entries are plain literals
// marked by TrNoop rather than Tr results, which would stay in the language of that first call. A
// column is known by its position, so reordering changes what each heading stands over.
const std::vector<const char*>& BatchColumns() {
  static const std::vector<const char*> columns = {
      TrNoop("station", "序号"),     TrNoop("station", "u盘"),      TrNoop("station", "序列号"),
      TrNoop("station", "VID:PID"),  TrNoop("station", "USB 端口"), TrNoop("station", "厂商和型号"),
      TrNoop("station", "声称容量"), TrNoop("station", "真实容量"), TrNoop("station", "结果"),
      TrNoop("station", "完成"),     TrNoop("station", "写入速度"), TrNoop("station", "读取速度"),
      TrNoop("station", "坏块"),     TrNoop("station", "退出状态"), TrNoop("station", "最后一行"),
      TrNoop("station", "磁盘图")};
  return columns;
}

std::string SharedSerialMark() {
  return Tr("station", "序列号重复");
}

std::string SortHint() {
  return Tr("station", "点击列标题排序。");
}

std::string StickReportLink() {
  return Tr("station", "这支u盘的报告");
}

}  // namespace korvane::station
