// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/checks/check_words.h"

#include "engine/i18n/tr.h"

namespace korvane::checks::words {

using i18n::Tr;

// Supplies the name and the help text of each raw check, as functions whose pointers
// check_list.cpp keeps in its list, so the text is fetched when asked for. Names come from the
// "checks" catalog, help lines from "raw".
const char* ScanName() {
  return Tr("checks", "坏块检测");
}
const char* ScanUsage() {
  // Adjacent literals join into one string, so Tr gets the whole entry at once. Continuation lines
  // are indented to the description's column.
  return Tr("raw",
            "  scan          坏块检测：每个 MiB 先存下原数据，写入图案、读回比较，再写回原数据；\n"
            "                先抽查真实容量，虚标容量的 U 盘只测试真实的部分\n");
}

const char* CapacityName() {
  return Tr("checks", "黑块检测");
}
const char* CapacityUsage() {
  return Tr("raw", "  capacity      黑块检测：检查 U 盘是否虚标容量，找出真实容量\n");
}

const char* VerifyName() {
  return Tr("checks", "全盘写满校验");
}
const char* VerifyUsage() {
  // The options take the first line, so the description starts on the next one.
  return Tr(
      "raw",
      "  verify [--limit MB] [--continue|--fresh]\n"
      "                全盘写满校验：先做黑块检测，再用填充文件写满路径所在文件系统的可用空间\n"
      "                （留少量给文件系统），全部读回校验，给出出错在磁盘上的位置和速度，\n"
      "                最后删除填充文件；只接受路径\n");
}

const char* ReadScanName() {
  return Tr("checks", "只读扫描");
}
const char* ReadScanUsage() {
  // The split inside the first sentence adds no line break; only \n does.
  return Tr("raw",
            "  read-scan     只读扫描：把整个 U "
            "盘读一遍，不写入任何数据，标出读不出的地方和特别慢的\n"
            "                地方（U 盘挂载着也可以做）\n");
}

}  // namespace korvane::checks::words
