// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ui_words.h"

namespace korvane::ui::words {

std::string TabDriveInfo() {
  return "u盘信息";
}
std::string TabDriveTest() {
  return "u盘测试";
}
std::string TabDriveMap() {
  return "磁盘图";
}
std::string Copy() {
  return "复制";
}

std::string RepairPending() {
  return "上次的检测被意外中断，下列磁盘上还有数据没有恢复：%"
         "1\n\n按“确定”现在恢复（可能需要输入管理员密码）。";
}
std::string RepairResults() {
  return "数据恢复的结果：";
}

std::string HelpDescription() {
  return "测试 U 盘：驱动器信息、四种日常文件操作的速度、块大小测速、坏块和黑块检测。\n"
         "Korvane tests the USB flash drive that holds PATH (its mount point or any folder on "
         "it).\n"
         "Without PATH it tests the stick it is started from; started from anywhere else "
         "(installed, "
         "for instance) it offers the plugged-in sticks, or waits for one. It never tests the "
         "system disk.\n"
         "Qt 的选项照常可用 (Qt's own options work as usual), e.g. -platform xcb|wayland, "
         "-display :0.";
}
std::string HelpOptionHelp() {
  return "显示此帮助并退出 (show this help and end)";
}
std::string HelpOptionVersion() {
  return "显示版本并退出 (show the version and end)";
}
std::string HelpPath() {
  return "要测试的 U 盘上的文件夹或挂载点 (a folder on the stick to test, or its mount point)";
}
std::string BadOption() {
  return "%1: %2\n用 “%1 --help” 查看可用的选项 (see %1 --help).\n";
}
std::string OnePathOnly() {
  return "%1: 只能给出一个路径 (one PATH only): '%2'.\n用 “%1 --help” 查看可用的选项 (see %1 "
         "--help).\n";
}
std::string NoSuchPath() {
  return "%1: 找不到 (no such file or folder) '%2': %3\n用 “%1 --help” 查看用法 (see %1 --help).\n";
}

std::string DriveName() {
  return "U 盘 %1";
}
std::string DriveNameWithWhat() {
  return "U 盘 %1（%2）";
}
std::string NoWorkFile() {
  return "无法在%1的根目录里建立测试用的工作文件：%2。\n请换一个 U 盘，或者由能写入它的用户运行 "
         "Korvane。";
}
std::string DeviceNotMounted() {
  return "%1 没有挂载。请先挂载它（例如在文件管理器里打开它），再启动 Korvane。";
}
std::string PathNotFound() {
  return "找不到“%1”（%2）。";
}
std::string PathOnSystemDisk() {
  return "“%1”在系统盘（%2）上。\nKorvane 只测试 U 盘，不在系统盘上做测试。请给出 U "
         "盘上的一个文件夹（例如它的"
         "挂载点），或者不带参数启动 Korvane，从插入的 U 盘中选择。";
}
std::string PathWithoutDevice() {
  return "“%1”不在磁盘上（%2 文件系统没有磁盘设备），无法测试。请给出 U 盘上的一个文件夹。";
}
std::string ChosenOnSystemDisk() {
  return "%1 在系统盘上，Korvane 不测试系统盘。";
}
std::string ChosenGone() {
  return "U 盘 %1 已经不在了（可能已拔出）。";
}
std::string MountedReadOnly() {
  return "它是只读挂载的";
}
std::string DriveReadOnly() {
  return "它是只读的";
}
std::string NoWritePermission() {
  return "用户 %1 没有在那里写文件的权限（根目录属于 %2，权限 %3）";
}

std::string ChooserTitle() {
  return "Korvane - Choose a USB Drive";
}
std::string ChooserPrompt() {
  return "插着几个 U 盘，请选择要测试的一个：";
}
std::string ChooserListName() {
  return "U 盘";
}
std::string ColumnLabel() {
  return "卷标";
}
std::string ColumnCapacity() {
  return "容量";
}
std::string ColumnFileSystem() {
  return "文件系统";
}
std::string ColumnMakerModel() {
  return "厂商和型号";
}
std::string ColumnMountPoint() {
  return "挂载点";
}
std::string TestButton() {
  return "测试";
}
std::string CancelButton() {
  return "取消";
}
std::string WaitTitle() {
  return "Korvane - Insert a USB Drive";
}
std::string WaitPrompt() {
  return "请插入要测试的 U 盘";
}
std::string WaitNote() {
  return "Korvane 不测试系统盘。插入 U 盘、桌面把它挂载后，测试会自动开始。";
}

std::string DeviceRowName() {
  return "设备";
}
std::string NotADiskDevice() {
  return "不是磁盘设备（%1）";
}

std::string ResultListName() {
  return "测试结果";
}
std::string LeftoverFill() {
  return "u盘上有上次未完成的全盘写满校验留下的填充文件（已写入 "
         "%1）：勾选“全盘写满校验”后按“选择测试”，"
         "可以继续或删除";
}
std::string RunButton() {
  return "选择测试";
}
std::string SlowTestNote() {
  return "测试过程会比较慢请耐心等候";
}
std::string DontInterruptNote() {
  return "同时不要按其它按钮，避免中断....";
}

std::string NoMapYet() {
  return "还没有磁盘图。在“u盘测试”页运行坏块检测或黑块检测，这里会随检测一格一格地画出整个u盘。";
}
std::string LegendName() {
  return "图例";
}
std::string SummaryName() {
  return "概要";
}
std::string CurveName() {
  return "速度曲线";
}
std::string SweepName() {
  return "详细文件测试的速度";
}
std::string CurveTitle() {
  return "各位置的写入和读取速度";
}
std::string CurveTitleWithEarlier() {
  return "各位置的写入和读取速度（浅色：上次测试）";
}
std::string SweepTitle() {
  return "详细文件测试：各种块大小";
}
std::string SweepBarTip() {
  return "%1K 的块，%2 %3k/s（%4 MB/s）";
}
std::string LargeMapTitle() {
  return "Korvane Drive Map";
}
std::string SaveReport() {
  return "保存报告";
}
std::string ReportFilter() {
  return "网页报告 (*.html);;JSON 数据 (*.json)";
}
std::string CloseButton() {
  return "关闭";
}
std::string ReportNotSaved() {
  return "报告未能保存到 %1（%2）";
}
std::string ReportSaved() {
  return "报告已保存：\n%1";
}

}  // namespace korvane::ui::words
