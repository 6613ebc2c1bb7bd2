// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/raw/raw_words.h"

#include <cerrno>
#include <cstring>

#include "engine/checks/check_list.h"
#include "engine/drive/scan_device.h"
#include "engine/i18n/tr.h"
#include "engine/raw/invocation.h"

namespace korvane {

using i18n::Tr;
using i18n::TrN;
using i18n::TrNoop;

// Turns errno values, enum codes and repair results into the translated sentences a user reads,
// and ends with the table that korvane-raw's parser and help text share. The functions keep no
// state and write nothing out; they build a string and return it. Short reasons come first and
// whole lines wrap them: EBUSY from a failed open becomes a phrase in DescribeOpenError, which
// OpeningLine then puts in its %2. Each sentence is one template with numbered places, so a
// translation can reorder the parts. Where a code means there is nothing to tell, the result is an
// empty string, which callers have to tell apart from a line.
std::string DescribeOpenError(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return Tr("raw", "权限不够（需要 root）");
    case EBUSY:
      return Tr("raw", "设备已挂载，系统不允许写入");
    case EROFS:
      return Tr("raw", "设备是只读的");
    // ENOENT means the path is gone, ENXIO and ENODEV that no device answers behind it. A pulled
    // stick can show up as any of the three, so they share one wording.
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return Tr("raw", "找不到设备（可能已拔出）");
    case ENOTBLK:
      return Tr("raw", "不是磁盘设备");
    // An open for direct I/O gives EINVAL where the device or file system does not support it,
    // hence this wording instead of the system's general "invalid argument".
    case EINVAL:
      return Tr("raw", "设备不支持直接读写");
    default:
      // A code without its own phrase keeps the system's text, so the cause still reaches the
      // user.
      return FillIn(Tr("raw", "打开失败（%1）"), {std::strerror(err)});
  }
}

// Covers part of the same codes as DescribeOpenError, but for a device that is already open and
// turns down the write itself. The default returns the bare system text, since the callers here
// set the result into a sentence of their own.
std::string DescribeWriteRefusal(int err) {
  switch (err) {
    case EBUSY:
      return Tr("raw", "设备已挂载，系统不允许直接写入（EBUSY）");
    case EPERM:
    case EACCES:
      return Tr("raw", "权限不够（需要 root）");
    case EROFS:
      return Tr("raw", "设备是只读的");
    default:
      return std::strerror(err);
  }
}

std::string DescribeIoError(int err) {
  // A transfer that stops short leaves no errno. Zero has to be caught first, because strerror(0)
  // would describe it as a success.
  if (err == 0) return Tr("raw", "写入不完整");
  // Refusals go before the general wording: EROFS then reads as a read-only device and not as a
  // read or write error.
  if (IsWriteRefusal(err)) return DescribeWriteRefusal(err);
  return FillIn(Tr("raw", "读写错误：%1"), {std::strerror(err)});
}

// Follows the session's problem code. The caller can use the result as the test itself: empty
// means the drive opened and the check may go on.
std::string OpeningLine(const RawSession& o, const std::string& checkName) {
  switch (o.problem()) {
    case OpenProblem::kNone:
      return {};
    case OpenProblem::kNoDevice:
      // No device was found, so the line can only repeat the target the user gave; the cases below
      // have a device to name.
      return FillIn(Tr("raw", "找不到 %1 所在的磁盘设备"), {o.target()});
    case OpenProblem::kCannotOpen:
      return FillIn(Tr("raw", "无法打开磁盘设备 %1：%2"),
                    {o.device(), DescribeOpenError(o.error())});
    // The one case that needs checkName: the refusal is about doing this check on the running
    // system's drive, while the other problems would stop any check.
    case OpenProblem::kSystemDrive:
      return FillIn(Tr("raw", "磁盘设备 %1 上运行着当前系统，不能在它上面做%2"),
                    {o.device(), checkName});
  }
  // Each case above returns, so this is reached only by a value outside the enum. Leaving out a
  // default lets the compiler warn when a new OpenProblem has no words yet.
  return {};
}

// The text states that nothing was written to the drive now at this path, so it fits only when the
// swap is noticed before the next check's first write.
std::string SwappedDriveLine(const std::string& device) {
  return FillIn(Tr("raw",
                   "磁盘设备 %1 已不是开始检测时的那个u盘（被拔出或换过），"
                   "后面的检测没有进行，没有写入这个u盘"),
                {device});
}

// Gives a phrase, not a sentence, for use inside the brackets of RecordRefusalLine and RepairLine.
// Which fields of the error are read depends on the problem: path, device, error and region matter
// only in the cases that use them.
std::string RecordProblemWords(const record::RecordError& e) {
  using record::RecordProblem;
  switch (e.problem) {
    case RecordProblem::kNone:
      return {};
    case RecordProblem::kNoDevice:
      return FillIn(Tr("raw", "%1：%2"), {e.device, DescribeOpenError(e.error)});
    // RecoveryRecord::CreateFor reports this for a largest batch of 0 or of more than 2^36 bytes
    // (64 GiB).
    case RecordProblem::kBadBatchSize:
      return Tr("raw", "批量大小无效");
    case RecordProblem::kOnTheDrive:
      return FillIn(Tr("raw", "%1 位于被检测的磁盘 %2 上"), {e.path, e.device});
    // Names the path itself, because it may be the record directory, the marker directory or the
    // record file, and RecordRefusalLine adds no path of its own.
    case RecordProblem::kCannotMake:
      return FillIn(Tr("raw", "%1：%2"), {e.path, std::strerror(e.error)});
    case RecordProblem::kSymlink:
      return Tr("raw", "是符号链接");
    // Only the system's reason, without the path: RepairLine already names the record file in
    // front of it.
    case RecordProblem::kCannotOpen:
      return std::strerror(e.error);
    case RecordProblem::kNotOwned:
      return Tr("raw", "不是 root 所有的普通文件");
    case RecordProblem::kTruncated:
      return Tr("raw", "文件不完整");
    case RecordProblem::kBadMagic:
      return Tr("raw", "标识不符");
    case RecordProblem::kBadVersion:
      return Tr("raw", "版本不符");
    case RecordProblem::kHeaderChecksum:
      return Tr("raw", "记录头校验和不符");
    case RecordProblem::kHeaderInvalid:
      return Tr("raw", "记录头内容无效");
    case RecordProblem::kTableChecksum:
      return Tr("raw", "区域表校验和不符");
    case RecordProblem::kRegionOutOfBounds:
      // Regions are counted from 0 in the code and from 1 for the reader: region 0 is shown as 区域
      // 1.
      return FillIn(Tr("raw", "区域 %1 超出磁盘范围"), {std::to_string(e.region + 1)});
    case RecordProblem::kTableInvalid:
      return Tr("raw", "区域表内容无效");
    case RecordProblem::kDataChecksum:
      return Tr("raw", "数据校验和不符");
  }
  return {};
}

// The phrase lands inside the brackets. With kOnTheDrive, path /var/lib/korvane and device
// /dev/sdb it reads （/var/lib/korvane 位于被检测的磁盘 /dev/sdb 上）. That nothing was written holds because
// the record is created before any batch can be saved and committed.
std::string RecordRefusalLine(const record::RecordError& error) {
  return FillIn(Tr("raw", "没有安全的地方存放恢复记录（%1），未写入任何数据"),
                {RecordProblemWords(error)});
}

// Takes its reason from DescribeWriteRefusal, so an errno outside that function's cases appears in
// the system's own words.
std::string WriteRefusedLine(const std::string& device, int err) {
  return FillIn(Tr("raw", "系统拒绝写入磁盘设备 %1：%2，检测已停止"),
                {device, DescribeWriteRefusal(err)});
}

std::string RecordWriteFailedLine(const std::string& recordPath, int err) {
  return FillIn(Tr("raw", "无法写入恢复记录 %1（%2），检测已停止"),
                {recordPath, std::strerror(err)});
}

std::string OutOfMemoryLine(const std::string& checkName) {
  return FillIn(Tr("raw", "内存不足，无法进行%1"), {checkName});
}

// Picks the sentence by how the repair ended. Apart from the silent cases and kRepaired, the
// user's data may still be waiting, so most of those lines also say what became of the record or
// which command to run next.
std::string RepairLine(const RepairStatus& s) {
  using End = RepairStatus::End;
  const std::string offset = std::to_string(s.offset);
  switch (s.end) {
    case End::kNothingPending:
    // Silence here is relied on elsewhere: RecoveryRecord leaves its done mark unflushed, and
    // after a crash the repair may find a finished batch again with every region in place. A
    // message would report a problem that does not exist.
    case End::kInPlace:
    case End::kInUse:
      return {};
    case End::kRepaired:
      // The count goes in twice: as a number to TrN, which selects the wording by it, and as text
      // for %2.
      return FillIn(TrN("raw", "%1 上次中断的检测留下的 %2 处数据已恢复", nullptr,
                        static_cast<int64_t>(s.count)),
                    {s.device, std::to_string(s.count)});
    // Only the variant for wroteSome being false may say that nothing was written. Once some data
    // has gone back, the line says only that the record is kept.
    case End::kInvalid:
      return FillIn(s.wroteSome ? Tr("raw", "恢复记录 %1 无效（%2），恢复记录已保留")
                                : Tr("raw", "恢复记录 %1 无效（%2），未写入任何数据，已保留"),
                    {s.path, RecordProblemWords(s.recordError)});
    // An absent drive has no device path to show, so the line uses s.drive, and it gives the
    // command to run after plugging the drive back in.
    case End::kDriveAbsent:
      return FillIn(Tr("raw", "磁盘 %1 不在，上次中断的检测留下的数据尚未恢复；插回后运行 %2"),
                    {s.drive, kRepairCommand});
    case End::kOtherDrive:
      return FillIn(Tr("raw", "磁盘 %1 不是恢复记录 %2 所记的磁盘，未写入任何数据，恢复记录已保留"),
                    {s.device, s.path});
    case End::kCannotOpen:
      return FillIn(Tr("raw", "无法打开磁盘设备 %1：%2，上次中断的检测留下的数据尚未恢复"),
                    {s.device, DescribeOpenError(s.error)});
    case End::kOutOfMemory:
      return FillIn(Tr("raw", "内存不足，无法恢复 %1"), {s.drive});
    // The text promises that nothing was written, so this end belongs only to a read that fails
    // before the first write-back.
    case End::kUnreadable:
      return FillIn(Tr("raw", "无法读取 %1 偏移 %2 字节（%3），未写入任何数据，恢复记录已保留"),
                    {s.device, offset, DescribeIoError(s.error)});
    // Data changed after the interruption is newer than the record, and writing the old bytes back
    // would destroy it. The record's path closes the line so that the user can find the saved
    // copy.
    case End::kChangedSince:
      return FillIn(Tr("raw",
                       "%1 偏移 %2 字节处的数据在检测中断后已被改写，"
                       "未写入任何数据，恢复记录已保留：%3"),
                    {s.device, offset, s.path});
    // Unlike the read failures above, this makes no claim that nothing was written: a failed write
    // may have reached the drive in part.
    case End::kWriteFailed:
      return FillIn(Tr("raw", "%1 偏移 %2 字节的原数据无法写回（%3），恢复记录已保留"),
                    {s.device, offset, DescribeIoError(s.error)});
    case End::kFlushFailed:
      return FillIn(Tr("raw", "%1 偏移 %2 字节：写回后无法刷新磁盘缓存（%3），恢复记录已保留"),
                    {s.device, "0", DescribeIoError(s.error)});
    // The write reported success but the read-back disagrees, so there is no errno to show. The
    // record still holds the original data, hence its path.
    case End::kDiffersAfter:
      return FillIn(Tr("raw", "%1 偏移 %2 字节写回后读出的数据与原数据不同，恢复记录已保留：%3"),
                    {s.device, offset, s.path});
    case End::kHeld:
      return FillIn(
          Tr("raw",
             "%1 上次中断的检测留下的数据尚未恢复，恢复记录已保留；关闭使用它的程序后运行 %2"),
          {s.device, kRepairCommand});
  }
  return {};
}

// err comes from the flush and not from the deletion, which did succeed. The line prepares the
// user for a later repair that meets the same record again.
std::string RecordDropUnflushedLine(const std::string& recordPath, int err) {
  return FillIn(
      Tr("raw",
         "恢复记录 %1 已删除，但删除未能刷新到磁盘（%2）；若系统此时崩溃，下次修复会再次找到它"),
      {recordPath, std::strerror(err)});
}

// Takes the problem already put into words, unlike RepairLine, which translates the record error
// itself.
std::string MountNoteInvalidLine(const std::string& path, const std::string& problem) {
  return FillIn(Tr("raw", "重新挂载记录 %1 无效（%2），未照它挂载任何东西，已保留"),
                {path, problem});
}

std::string MountWaitsForDataLine(const std::string& drive) {
  return FillIn(Tr("raw", "%1 的数据还没有全部写回，暂不重新挂载它"), {drive});
}

std::string MountNoteStickGoneLine(const std::string& drive) {
  return FillIn(Tr("raw", "%1 不在，它原来的挂载文件夹已重新开放；插回后桌面会重新挂载它"),
                {drive});
}

std::string NotRootLine() {
  return Tr("raw", "权限不够（需要 root）");
}

// True only while the guardian is started before the first write to the drive; keep that order if
// the start-up changes.
std::string GuardianFailedLine(int err) {
  return FillIn(Tr("raw", "无法启动守护进程（%1），未写入任何数据"), {std::strerror(err)});
}

std::string NothingToRepairLine() {
  return Tr("raw", "没有需要恢复的数据");
}

std::string ReportWrittenLine(const std::vector<std::string>& paths) {
  std::string names;
  // Joins the paths from left to right: the first stands alone, and each later one is added
  // through the template, so a, b and c become a、b、c. The separator is part of the translated
  // text, which lets another language use its own.
  for (const auto& p : paths) names = names.empty() ? p : FillIn(Tr("raw", "%1、%2"), {names, p});
  return FillIn(Tr("raw", "报告已写入 %1"), {names});
}

std::string ReportNotWrittenLine(const std::string& path, int err) {
  return FillIn(Tr("raw", "报告未能写入 %1（%2）"), {path, std::strerror(err)});
}

std::string NoDriveOfTargetLine(const std::string& target, int err) {
  // Zero means there is no system error to name; the second form would otherwise put strerror's
  // text for success in the brackets.
  if (err == 0) return FillIn(Tr("raw", "找不到 %1 所在的磁盘设备"), {target});
  return FillIn(Tr("raw", "找不到 %1 所在的磁盘设备（%2）"), {target, std::strerror(err)});
}

std::string NoSticksLine() {
  return Tr("raw", "没有已挂载的 U 盘");
}

// The full-width colon belongs to the template, so the labels below come without one and a
// translation can set its own punctuation.
std::string FactLine(const std::string& name, const std::string& value) {
  return FillIn(Tr("raw", "%1：%2"), {name, value});
}

std::string TargetLabel() {
  return Tr("raw", "目标");
}

std::string CapacityLabel() {
  return Tr("raw", "容量");
}

std::string MountPointLabel() {
  return Tr("raw", "挂载点");
}

namespace {

const char* CheckNoun(RawCheck check) {
  return checks::NameOf(check);
}

}  // namespace

// "a", "a和b", "a、b和c".
std::string ChecksNoun(const std::vector<RawCheck>& checks) {
  std::string noun;
  // For three checks: i = 0 gives a; at i = 1, i + 1 is 2 and not the size, so 、 joins b; at i = 2
  // it equals 3, so 和 joins c.
  for (std::size_t i = 0; i < checks.size(); ++i) {
    // Tested before the choice of joiner, because with a single check i + 1 already equals the
    // size and the noun would begin with 和.
    if (i == 0)
      noun = CheckNoun(checks[i]);
    else
      noun = FillIn(i + 1 == checks.size() ? Tr("raw", "%1和%2") : Tr("raw", "%1、%2"),
                    {noun, CheckNoun(checks[i])});
  }
  return noun;
}

std::string RepairNoun() {
  return Tr("raw", "数据恢复");
}

// The noun becomes the subject of the closing clause, so it must be a bare name such as ChecksNoun
// or RepairNoun returns, not a sentence.
std::string NoHelperLine(const std::string& noun) {
  return FillIn(Tr("raw", "找不到 korvane-raw（它应与本程序放在同一文件夹中），%1没有进行"),
                {noun});
}

std::string NoPkexecLine(const std::string& noun) {
  return FillIn(Tr("raw", "找不到 pkexec，无法取得 root 权限，%1没有进行"), {noun});
}

std::string HelperCannotStartLine(const std::string& noun, int err) {
  // The reason is %1 and the noun %2, the reverse of the parameter order.
  return FillIn(Tr("raw", "无法启动 korvane-raw（%1），%2没有进行"), {std::strerror(err), noun});
}

// Says that the disk was not written, which holds because without authorisation the helper never
// starts. Do not use it for a run that had already begun.
std::string AuthorisationDismissedLine(const std::string& noun) {
  return FillIn(Tr("raw", "授权已取消，%1没有进行，磁盘未被写入"), {noun});
}

std::string NotAuthorisedLine(const std::string& noun) {
  return FillIn(Tr("raw", "未获授权（无权限或没有可用的身份验证程序），%1没有进行，磁盘未被写入"),
                {noun});
}

// Makes no statement about what was written, since a signal can end the helper at any point in a
// check or repair.
std::string HelperKilledLine(int signal) {
  return FillIn(Tr("raw", "korvane-raw 意外结束（信号 %1）"), {std::to_string(signal)});
}

std::string CapacityUnsupportedLine() {
  return Tr("raw", "这个版本的 korvane-raw 还不支持黑块检测，黑块检测没有进行");
}

std::string HelperVersionMismatchLine(const std::string& noun) {
  return FillIn(Tr("raw", "korvane-raw 不认识这个命令（与本程序的版本不符），%1没有进行"), {noun});
}

// For an exit status outside the ones the caller knows; the help text below lists 0 to 5. The bare
// number is shown because no meaning can be given to it.
std::string HelperUnknownStatusLine(int status) {
  return FillIn(Tr("raw", "korvane-raw 以未知状态 %1 结束"), {std::to_string(status)});
}

}  // namespace korvane

namespace korvane::raw {

namespace {

// korvane-raw's commands and options with their part of the help text: the parser and the help
// both read this.
const std::vector<UsageRow> kUsageRows = {
    {UsageRow::Kind::kCheckList, "", Invocation::Action::kChecks, false,
     TrNoop("raw",
            "用法：korvane-raw [--gui] 检测[+检测…] 路径|设备… [--report 文件]\n"
            "  对路径所在的 U 盘（或磁盘设备本身）做一项或几项检测；几项用 + 连起来\n"
            "  （例如 capacity+scan），只需授权一次，按下面的顺序进行；前一项被停止或有数据\n"
            "  未能写回时，后面的不再进行。检测：\n")},
    {UsageRow::Kind::kText, "", Invocation::Action::kChecks, false,
     TrNoop("raw", "  verify 的选项：\n")},
    {UsageRow::Kind::kOption, "limit", Invocation::Action::kChecks, true,
     TrNoop("raw", "          --limit MB   最多写入这么多（1 MB = 1048576 字节）\n")},
    {UsageRow::Kind::kOption, "pace", Invocation::Action::kChecks, true,
     TrNoop(
         "raw",
         "          --pace 写,读,缓存,缓存写\n"
         "                       预计的速度（MB/s）和u盘缓存的大小（MB），只用来估计剩余时间\n")},
    {UsageRow::Kind::kOption, "continue", Invocation::Action::kChecks, false,
     TrNoop("raw", "          --continue   接着上次停止的全盘写满校验做（已写入的先抽查）\n")},
    {UsageRow::Kind::kOption, "fresh", Invocation::Action::kChecks, false,
     TrNoop("raw",
            "          --fresh      删除上次留下的填充文件，重新开始\n"
            "                       （有上次留下的填充文件而两者都没给时，什么也不写）\n")},
    {UsageRow::Kind::kOption, "remove", Invocation::Action::kChecks, false,
     TrNoop("raw", "          --remove     只删除上次留下的填充文件，不做校验\n")},
    {UsageRow::Kind::kCommand, "repair", Invocation::Action::kRepair, false,
     TrNoop("raw", "      korvane-raw [--gui] repair          恢复上次中断的检测留下的数据\n")},
    {UsageRow::Kind::kCommand, "identify", Invocation::Action::kIdentify, false,
     TrNoop(
         "raw",
         "      korvane-raw identify 路径|设备      显示磁盘是什么：厂商、型号、VID:PID、序列号、\n"
         "                                       USB 版本和连接速度、总线路径、块设备（不需要 "
         "root）\n")},
    {UsageRow::Kind::kCommand, "list", Invocation::Action::kList, false,
     TrNoop(
         "raw",
         "      korvane-raw list                    列出 Korvane 会提供测试的 U "
         "盘（已挂载的可移动磁盘，\n"
         "                                       "
         "不含系统盘），每行一个：挂载点、设备、卷标、文件系统、\n"
         "                                       容量、厂商和型号，以制表符分隔（不需要 root）\n")},
    {UsageRow::Kind::kCommand, "history", Invocation::Action::kHistory, false,
     TrNoop("raw",
            "      korvane-raw history [--csv] [序列号|路径]\n"
            "                                       显示调用者的 U 盘历史：每支 U "
            "盘测过几次、最近一次；\n"
            "                                       给出序列号或路径时列出那支 U "
            "盘的每一次测试和变化\n"
            "                                       （--csv：CSV 格式；不需要 root）\n")},
    {UsageRow::Kind::kOption, "csv", Invocation::Action::kHistory, false, ""},
    {UsageRow::Kind::kOption, "help", Invocation::Action::kHelp, false,
     TrNoop("raw", "      korvane-raw --help | --version\n")},
    {UsageRow::Kind::kOption, "version", Invocation::Action::kVersion, false, ""},
    {UsageRow::Kind::kText, "", Invocation::Action::kChecks, false,
     TrNoop("raw",
            "\n"
            "第一次写入磁盘设备前，u盘的文件系统先卸载（挂载文件夹在这期间不能写入），\n"
            "别的程序就无法同时写它；检测结束后在原处、按原来的方式重新挂载。\n"
            "有程序正在使用u盘时（打开着上面的文件、终端停在上面的文件夹里）什么也不写，\n"
            "并列出这些程序。\n"
            "每一步写入前，该步的原数据先写入系统盘上的恢复记录（/var/lib/korvane）；\n"
            "进程意外结束时，守护进程或下一次 repair 会把它写回，并重新挂载u盘。需要 root。\n"
            "Ctrl+C、SIGTERM、SIGHUP：做完并恢复当前一步后结束。\n")},
    {UsageRow::Kind::kOption, "gui", Invocation::Action::kChecks, false,
     TrNoop("raw",
            "--gui：按 Korvane 窗口的行协议输出（\"L 文本\"、\"P 进度\" 以及画磁盘图用的 "
            "D、R、E、S、O、V），\n"
            "       标准输入收到 stop 或关闭时停止。\n")},
    {UsageRow::Kind::kOption, "report", Invocation::Action::kChecks, true,
     TrNoop(
         "raw",
         "--report 文件：检测结束后写一份报告（概要、每一行结果、各段的位置、速度和结果）：\n"
         "       JSON 格式；文件名以 .html 结尾时写成 HTML（图在文件里），同名的 .json 放在旁边。\n"
         "       经 sudo 或 pkexec 运行时，报告以调用者的身份写入。\n")},
    {UsageRow::Kind::kText, "", Invocation::Action::kChecks, false,
     TrNoop("raw",
            "几支u盘一起测：检测命令后给出几个路径或设备\n"
            "       （korvane-raw capacity /dev/sdb /dev/sdc；verify 给各自挂载的路径，\n"
            "       --limit 对每支都适用），只需授权一次；\n"
            "       每支u盘在自己的进程里检测，一支卡住或拔出只结束它自己；\n"
            "       每行前面标出是哪支u盘（设备 · 序列号 · VID:PID · USB 端口），\n"
            "       退出状态取其中最坏的一个。--report 文件夹：每支u盘的报告和一份批量报告\n"
            "       （batch.html、batch.csv、batch.json）写进这个已有的文件夹。\n"
            "       --gui 时第 n 支（从 0 数起）的每条消息前加 \"@n \"，\n"
            "       它结束时发 \"@n X 退出状态\"；标准输入的 \"stop n\" 只停止第 n 支。\n")},
    {UsageRow::Kind::kOption, "no-history", Invocation::Action::kChecks, false,
     TrNoop("raw",
            "--no-history：不把这次检测记入历史。不给时，检测结果记入调用者的历史\n"
            "       （$XDG_DATA_HOME/korvane/history.sqlite3），以调用者的身份写入。\n")},
    {UsageRow::Kind::kOption, "desktop-mounts", Invocation::Action::kChecks, false,
     TrNoop("raw",
            "--desktop-mounts（与 --gui 一起）：u盘由桌面的磁盘服务管理时，请窗口通过它卸载\n"
            "       和重新挂载u盘（\"U\"、\"M\"，窗口在标准输入上回答 yes 或 no）。\n")},
    {UsageRow::Kind::kOption, "lang", Invocation::Action::kChecks, true,
     TrNoop("raw",
            "--lang zh|en：用这种语言输出（窗口传入它自己的语言）；不给时跟随调用者的区域设置\n"
            "       （LANGUAGE、LC_ALL、LC_MESSAGES、LANG）。\n")},
    {UsageRow::Kind::kText, "", Invocation::Action::kChecks, false,
     TrNoop(
         "raw",
         "\n"
         "退出状态：\n"
         "  0  检测的空间全部完好；没有需要恢复的数据\n"
         "  1  发现坏块或虚标容量，全盘写满校验读回的数据有误或写入出错，或有恢复未能完成\n"
         "  2  命令或选项不对\n"
         "  3  无法进行：找不到设备、被拒绝、没有安全的地方存放恢复记录、不是 root；\n"
         "     全盘写满校验：系统盘、只读、空间不足、同名文件夹不是 Korvane 的、\n"
         "     有上次留下的填充文件未作选择、u盘中途不见了\n"
         "  4  按要求停止；当前一步已先恢复（全盘写满校验的填充文件留着，可以 --continue）\n"
         "  5  有数据无法写回：已另行保存，见输出\n"
         "几项一起做时，退出状态取其中数字最大的一个；报告写不成时另有一行说明，退出状态不变。\n")},
};

}  // namespace

// Hands out the table itself, not a copy; it lives as long as the program. The texts are only
// marked for translation by TrNoop, so whoever prints them must translate them then, once the
// language is known. Row order matters, because the texts run on from one another as a single help
// page. The vector is built during static initialisation, so do not call this from another file's
// static initialiser.
const std::vector<UsageRow>& UsageRows() {
  return kUsageRows;
}

}  // namespace korvane::raw
