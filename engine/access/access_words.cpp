// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/access/access_words.h"

#include <cstring>

#include "engine/i18n/tr.h"

namespace korvane::access {

using i18n::Tr;

namespace {

// Turns the results of taking and giving back a stick into translated sentences for a person;
// nothing here touches a device or keeps state. The line about the coming unmount, the lines of a
// refusal and those of the return are each built from a template with numbered places, which
// FillIn fills in the order of its list. Errno values pass through one wording function and busy
// programs through another, so both read alike wherever they appear. The constant bounds how many
// programs a refusal names one by one.
constexpr std::size_t kMostHoldersNamed = 8;

// The separator goes before a part only once `out` has text, so "/a" and "/b" give "/a、/b", one
// part stands bare and an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : Tr("access", "、")) + p;
  return out;
}

// Errno values serve as a small vocabulary for mount results here: ECHILD and ENOEXEC speak of the
// file system's driver, not of their usual meanings. A new special code needs its case here, or
// the user reads the system's text for it.
std::string ErrorWords(int error) {
  switch (error) {
    case EBUSY:
      return Tr("access", "仍在使用中");
    case ECHILD:
      return Tr("access", "文件系统的驱动程序没能挂载它");
    case ENOEXEC:
      return Tr("access", "文件系统的驱动程序已不可信");
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return Tr("access", "U 盘已不在");
    default:
      // strerror may reuse its buffer, but the return type copies the text at once. These words do
      // not pass through Tr.
      return std::strerror(error);
  }
}

}  // namespace

// Expects at least one mount point: Take calls its callback only when there is something to
// unmount.
std::string AwayForCheckLine(const std::vector<std::string>& mountPoints) {
  return FillIn(Tr("access", "检测期间 U 盘从 %1 卸载，其他程序无法写入；检测结束后在原处重新挂载"),
                {Joined(mountPoints)});
}

// `path` is used just for open files, mapped files and devices; the folder and program kinds say
// enough without it.
std::string HolderWords(const Holder& h) {
  // The name is empty when the process ended before its name could be read.
  const std::string program = h.program.empty() ? Tr("access", "一个程序") : h.program;
  const std::string pid = std::to_string(h.pid);
  switch (h.how) {
    case HoldKind::kWorkingFolder:
      return FillIn(Tr("access", "%1（进程号 %2）的工作文件夹在 U 盘上"), {program, pid});
    case HoldKind::kRootFolder:
      return FillIn(Tr("access", "%1（进程号 %2）以 U 盘上的文件夹为根目录"), {program, pid});
    case HoldKind::kProgram:
      return FillIn(Tr("access", "%1（进程号 %2）从 U 盘上运行"), {program, pid});
    case HoldKind::kOpenFile:
      return FillIn(Tr("access", "%1（进程号 %2）打开了 %3"), {program, pid, h.path});
    case HoldKind::kMappedFile:
      return FillIn(Tr("access", "%1（进程号 %2）载入了 %3"), {program, pid, h.path});
    case HoldKind::kDevice:
      return FillIn(Tr("access", "%1（进程号 %2）直接打开了 U 盘的设备 %3"),
                    {program, pid, h.path});
  }
  // Reached only by a value outside the enumerators; without a default, compilers can warn when a
  // new kind has no sentence.
  return program;
}

std::vector<std::string> RefusalLines(const std::string& device, const AccessReport& r) {
  std::vector<std::string> lines;
  // A clause, not a sentence: the refusals below set it into their own text, so it carries no
  // closing punctuation.
  const std::string nothing = Tr("access", "检测没有进行，未写入任何数据");
  switch (r.problem) {
    case AccessProblem::kNone:
      return lines;
    case AccessProblem::kPlan:
      // What `r.path` means depends on the case: a mount point for the mount problems, the other
      // device for kStacked.
      switch (r.plan) {
        case PlanProblem::kNested:
          lines.push_back(
              FillIn(Tr("access", "U 盘的文件夹里还挂载着另一个文件系统（%1），%2：请先卸载它"),
                     {r.path, nothing}));
          break;
        case PlanProblem::kUnknownDriver:
          lines.push_back(FillIn(Tr("access",
                                    "挂载在 %1 的 FUSE 文件系统找不到可信的驱动程序，Korvane "
                                    "无法在检测后把它原样挂载回去，%2：请先卸载 U 盘"),
                                 {r.path, nothing}));
          break;
        case PlanProblem::kUserDriver:
          lines.push_back(FillIn(Tr("access",
                                    "挂载在 %1 的文件系统是用户自己的程序挂载的，Korvane "
                                    "不能替它挂载回去，%2：请先卸载 U 盘"),
                                 {r.path, nothing}));
          break;
        case PlanProblem::kPartOnly:
          lines.push_back(FillIn(Tr("access",
                                    "%1 只挂载了 U 盘文件系统里的一个文件夹，Korvane "
                                    "无法在检测后原样挂载回去，%2：请先卸载它"),
                                 {r.path, nothing}));
          break;
        case PlanProblem::kStacked:
          lines.push_back(FillIn(Tr("access", "磁盘设备 %1 是另一个设备（%2）的一部分，%3"),
                                 {device, r.path, nothing}));
          break;
        case PlanProblem::kNone:
          break;
      }
      return lines;
    case AccessProblem::kHeld:
    case AccessProblem::kUnmount:
      // Only an unmount that failed with EBUSY shares the wording of a held stick; another errno
      // is told with the mount point and has no programs to list.
      if (r.problem == AccessProblem::kUnmount && r.error != EBUSY) {
        lines.push_back(FillIn(Tr("access", "U 盘无法从 %1 卸载（%2），%3"),
                               {r.path, ErrorWords(r.error), nothing}));
        return lines;
      }
      // After a failed unmount Take searches for holders anew and may find none, for example when
      // the program has just closed its file.
      if (r.holders.empty()) {
        lines.push_back(
            FillIn(Tr("access", "U 盘 %1 仍在使用中，无法卸载，%2"), {device, nothing}));
        return lines;
      }
      // The programs first, then what to do: the last line is the check's verdict.
      lines.push_back(FillIn(Tr("access", "正在使用 U 盘 %1 的程序："), {device}));
      // With 11 holders, eight are named and the next line says 3 more; with exactly eight that
      // line is left out.
      for (std::size_t i = 0; i < r.holders.size() && i < kMostHoldersNamed; ++i)
        lines.push_back(HolderWords(r.holders[i]));
      if (r.holders.size() > kMostHoldersNamed)
        lines.push_back(FillIn(Tr("access", "还有 %1 个程序"),
                               {std::to_string(r.holders.size() - kMostHoldersNamed)}));
      lines.push_back(FillIn(Tr("access",
                                "U 盘 %1 正被这些程序使用，无法卸载，%2：请关闭它们里 U 盘上的文件"
                                "（终端请离开 U 盘上的文件夹），然后再试"),
                             {device, nothing}));
      return lines;
    case AccessProblem::kJournal:
      lines.push_back(FillIn(Tr("access", "重新挂载 U 盘所需的记录无法保存（%1），%2"),
                             {ErrorWords(r.error), nothing}));
      return lines;
    case AccessProblem::kDriverStays:
      lines.push_back(
          FillIn(Tr("access", "U 盘卸载后它的 FUSE 驱动程序仍没有放开设备，%1；U 盘已重新挂载"),
                 {nothing}));
      // Take searched here with no mounts, only devices, so each holder is of the device kind and
      // its line shows the device's path.
      for (std::size_t i = 0; i < r.holders.size() && i < kMostHoldersNamed; ++i)
        lines.push_back(HolderWords(r.holders[i]));
      return lines;
    // No programs can be named: Take gets this far only after its search for holders came back
    // empty.
    case AccessProblem::kClaimed:
      lines.push_back(FillIn(
          Tr("access", "系统仍在使用磁盘设备 %1（也许它在别处还挂载着），%2；U 盘已重新挂载"),
          {device, nothing}));
      return lines;
  }
  return lines;
}

// The mounts that came back share one line, while each failure gets its own with its reason. A
// stick that had no mounts yields no lines.
std::vector<std::string> GiveBackLines(const GiveBackReport& report) {
  std::vector<std::string> lines;
  if (!report.mounted.empty())
    lines.push_back(FillIn(Tr("access", "U 盘已在 %1 重新挂载"), {Joined(report.mounted)}));
  for (const auto& [mountPoint, error] : report.notBack)
    lines.push_back(
        FillIn(Tr("access", "U 盘没能在 %1 重新挂载（%2）：请拔下再插上 U 盘，或自己挂载它"),
               {mountPoint, ErrorWords(error)}));
  return lines;
}

}  // namespace korvane::access
