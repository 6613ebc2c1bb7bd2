// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/verify/verify_words.h"

#include <cstdio>
#include <cstring>

#include "engine/checks/check_list.h"
#include "engine/drive/text_format.h"
#include "engine/i18n/tr.h"
#include "engine/verify/fill_folder.h"
#include "engine/verify/fill_verify.h"

namespace korvane {

using i18n::Tr;
using i18n::TrNoop;

namespace {

// Turns the state and results of the fill-and-verify check into the text the user reads: refusals,
// leftovers of an earlier run, the plan, progress and the closing verdict. Nearly every function
// picks a translatable template and has FillIn put values in its numbered places, so a translation
// can reorder them. No state is kept here; the verifier passes in its figures during the fill and
// the read-back, and the verdict is built from the finished VerifyReport.
std::string Duration(double seconds) {
  // Rounds to the nearest second before choosing the form, so 59.6 becomes 60 and reads as 1
  // minute 0 seconds. The input must not be negative, as the result is unsigned.
  const auto s = static_cast<uint64_t>(seconds + 0.5);
  if (s < 60) return FillIn(Tr("verify", "%1秒"), {std::to_string(s)});
  if (s < 3600)
    return FillIn(Tr("verify", "%1分%2秒"), {std::to_string(s / 60), std::to_string(s % 60)});
  // Seconds are dropped here, not rounded: 3725 s gives 1 hour and 125 / 60 = 2 minutes.
  return FillIn(Tr("verify", "%1小时%2分"),
                {std::to_string(s / 3600), std::to_string(s % 3600 / 60)});
}

// Returns the untranslated key, only marked for translation, so the caller has to pass it through
// Tr. With no default case, a compiler's switch warning can point out a new class that has no word
// yet.
const char* ClassWord(BlockClass c) {
  switch (c) {
    case BlockClass::kGood:
      return TrNoop("verify", "完好");
    case BlockClass::kChanged:
      return TrNoop("verify", "轻微改变");
    case BlockClass::kOverwritten:
      return TrNoop("verify", "被覆盖");
    case BlockClass::kZeros:
      return TrNoop("verify", "变成全零");
    case BlockClass::kCorrupt:
      return TrNoop("verify", "损坏");
    case BlockClass::kUnreadable:
      return TrNoop("verify", "读不出");
  }
  return "";
}

}  // namespace

std::string VerifyName() {
  return checks::NameOf(RawCheck::kVerify);
}

std::string NoFileSystemLine(const std::string& target) {
  return FillIn(Tr("verify", "找不到 %1 所在的已挂载文件系统，全盘写满校验没有进行"), {target});
}

std::string RootFileSystemLine(const std::string& driveText) {
  return FillIn(Tr("verify", "%1 是正在运行的系统的根文件系统，不能在它上面做全盘写满校验"),
                {driveText});
}

std::string NoDeviceLine(const std::string& driveText) {
  return FillIn(Tr("verify", "找不到 %1 所在的磁盘设备，无法先做黑块检测，全盘写满校验没有进行"),
                {driveText});
}

std::string SystemDiskLine(const std::string& driveText, const std::string& device) {
  return FillIn(Tr("verify", "%1 位于系统盘 %2 上，不能在它上面做全盘写满校验"),
                {driveText, device});
}

std::string ReadOnlyLine(const std::string& driveText) {
  return FillIn(Tr("verify", "%1 是只读挂载的，全盘写满校验没有进行"), {driveText});
}

std::string NotOursLine(const std::string& path) {
  return FillIn(
      Tr("verify", "%1 已存在，但不是 Korvane 建的文件夹，全盘写满校验没有进行（请先移走它）"),
      {path});
}

// The errno comes as an argument because later calls may overwrite the global one before the text
// is built.
std::string CannotOpenFolderLine(const std::string& path, int err) {
  return FillIn(Tr("verify", "无法打开 %1（%2），全盘写满校验没有进行"),
                {path, std::strerror(err)});
}

std::string InvalidStateLine(const std::string& path) {
  return FillIn(Tr("verify", "%1 中的记录无效，全盘写满校验没有进行（请先移走它）"), {path});
}

// `done` is already formatted text, unlike the byte counts that ResumedLine and PlanLine format
// themselves.
std::string LeftoverAskLine(const std::string& done) {
  return FillIn(Tr("verify",
                   "u盘上有上次未完成的全盘写满校验留下的填充文件（已写入 %1）："
                   "继续它（--continue）或删除后重新开始（--fresh）"),
                {done});
}

std::string CannotRemoveLeftoverLine(const std::string& path) {
  return FillIn(Tr("verify", "无法删除上次留下的填充文件 %1，全盘写满校验没有进行"), {path});
}

std::string LeftoverRemovedLine(const std::string& done) {
  return FillIn(Tr("verify", "上次留下的填充文件（%1）已删除"), {done});
}

std::string NothingToRemoveLine() {
  return Tr("verify", "u盘上没有上次留下的填充文件");
}

std::string NothingToContinueLine() {
  return Tr("verify", "没有可以继续的全盘写满校验，重新开始");
}

std::string CapacityUnsureLine() {
  return Tr("verify",
            "黑块检测没有得出结论，无法确定写满u盘是否安全，全盘写满校验没有进行，未写入任何数据");
}

// `wraps` chooses which harm is named: writes coming round onto files at the front, or data lost
// past the real capacity.
std::string CounterfeitLine(bool wraps) {
  return wraps ? Tr("verify",
                    "这是虚标容量的u盘，全盘写满校验没有进行：写满它会覆盖u盘前部的文件，"
                    "黑块检测的结论已经是答案，未写入任何数据")
               : Tr("verify",
                    "这是虚标容量的u盘，全盘写满校验没有进行：写到真实容量以后的数据会丢失，"
                    "黑块检测的结论已经是答案，未写入任何数据");
}

std::string NoSpaceLine(uint64_t freeBytes, uint64_t reserveBytes) {
  return FillIn(
      Tr("verify", "u盘的可用空间不足（%1，另需保留 %2 给文件系统），全盘写满校验没有进行"),
      {SizeText(freeBytes), SizeText(reserveBytes)});
}

std::string ResumeFailedLine() {
  return Tr("verify", "上次留下的填充文件已不能原样读回，已删除，重新开始全盘写满校验");
}

std::string ResumedLine(uint64_t written) {
  return FillIn(Tr("verify", "继续上次的全盘写满校验：已写入的 %1 抽查无误，从这里接着写"),
                {SizeText(written)});
}

std::string CannotMakeFolderLine(const std::string& root, int err) {
  return FillIn(Tr("verify", "无法在 %1 建立文件夹 %2（%3），全盘写满校验没有进行"),
                {root, kFillFolderName, std::strerror(err)});
}

std::string PlanLine(uint64_t freeBytes, uint64_t toWrite, const std::string& root,
                     uint64_t reserveBytes) {
  // Folder places %3 and %4 touch, so the separator between root and folder name must come from
  // one of the two strings.
  return FillIn(
      Tr("verify", "可用空间 %1，将写入 %2 填充数据（文件夹 %3%4，保留 %5 给文件系统）"),
      {SizeText(freeBytes), SizeText(toWrite), root, kFillFolderName, SizeText(reserveBytes)});
}

// Follows the two ways the fill writes: in the buffered case WritePiece flushes each buffer, so
// the text speaks of flushing and dropping caches.
std::string TransferWayLine(bool buffered) {
  return buffered ? Tr("verify",
                       "文件系统不支持直接读写：写入后刷新到u盘、清除系统缓存，读回的数据来自u盘")
                  : Tr("verify", "写入和读回都绕过系统缓存（直接读写）");
}

std::string WriteErrorLine(uint64_t written, const std::string& reason) {
  return FillIn(Tr("verify", "写入 %1 后出错（%2），写入到此为止，已写入的部分照样读回校验"),
                {SizeText(written), reason});
}

std::string AliasDuringFillLine() {
  return Tr("verify",
            "写入时读回的早先数据已被后写的数据覆盖：u盘的地址会回绕（虚标容量），已停止写入");
}

std::string MapWayLine(MapWay way, const std::string& fsType) {
  switch (way) {
    case MapWay::kFiemap:
      return Tr("verify",
                "填充文件在磁盘上的位置由文件系统给出（FIEMAP），下面的位置都是磁盘上的位置");
    case MapWay::kFibmap:
      return Tr("verify", "填充文件在磁盘上的位置逐块查得（FIBMAP），下面的位置都是磁盘上的位置");
    // Leaves the switch for the shared return below, the one text that names the file system.
    // Map() also reports this way when nothing was written.
    case MapWay::kNone:
      break;
  }
  return FillIn(Tr("verify",
                   "这个文件系统（%1）不告诉文件在磁盘上的位置，"
                   "下面的位置是在填充数据中的位置，不是磁盘上的位置"),
                {fsType});
}

namespace {

// The speed and the time left first: on a narrow page they stay on the first line.
std::string PhaseProgressText(const char* withSpeed, const char* withoutSpeed, uint64_t pct,
                              uint64_t pos, uint64_t total, double mbps, double leftSeconds) {
  // Both templates take this one argument list; the one without speed just leaves out %2 and %3.
  // The time left is formatted either way, so it has to be a valid duration even when it isn't
  // shown.
  const std::string name = VerifyName(), speed = SpeedFigureOfMBps(mbps),
                    left = Duration(leftSeconds), done = SizeText(pos), all = SizeText(total),
                    percent = std::to_string(pct);
  // Without a measured speed the time left is hidden as well.
  return FillIn(mbps > 0 ? withSpeed : withoutSpeed, {name, speed, left, done, all, percent});
}

}  // namespace

// `pct` is the share of the whole check, while `pos` and `planned` cover writing alone: 10 of 40
// GiB written gives 125 permille and shows as 12%, not 25%.
std::string WriteProgressText(uint64_t pct, uint64_t pos, uint64_t planned, double mbps,
                              double leftSeconds) {
  return PhaseProgressText(Tr("verify", "%1：写入 %2 MB/s，剩余约 %3（%4 / %5，%6%）"),
                           Tr("verify", "%1：写入（%4 / %5，%6%）"), pct, pos, planned, mbps,
                           leftSeconds);
}

// Here `pct` starts at 50: 10 of 40 GiB read back gives 500 + 125 permille, shown as 62%.
std::string ReadProgressText(uint64_t pct, uint64_t pos, uint64_t total, double mbps,
                             double leftSeconds) {
  return PhaseProgressText(Tr("verify", "%1：读回校验 %2 MB/s，剩余约 %3（%4 / %5，%6%）"),
                           Tr("verify", "%1：读回校验（%4 / %5，%6%）"), pct, pos, total, mbps,
                           leftSeconds);
}

// A run that did not complete returns from the switch with at most one line. Only a completed one
// goes on to the result, the fault positions, the speeds and the cleanup line, in that order.
std::vector<std::string> VerifyVerdictLines(const VerifyReport& r) {
  std::vector<std::string> lines;
  const std::string took =
      FillIn(Tr("verify", "用时%1"), {Duration(r.seconds > 0 ? r.seconds : 0)});
  // Without a map, Place() yields no disk position to quote, so the number is marked as lying
  // within the fill data.
  auto at = [&](uint64_t pos) {
    return r.mapWay == MapWay::kNone ? FillIn(Tr("verify", "%1（填充数据中）"), {SizeText(pos)})
                                     : SizeText(pos);
  };
  switch (r.end) {
    case VerifyReport::End::kNotStarted:
      return lines;
    case VerifyReport::End::kStopped:
      // Both conditions are needed: files can be left behind even with no bytes counted, and the
      // user must then still hear of them.
      if (r.writtenBytes == 0 && !r.filesLeft) {
        lines.push_back(Tr("verify", "全盘写满校验已停止，没有写入填充数据"));
        return lines;
      }
      lines.push_back(FillIn(Tr("verify",
                                "全盘写满校验已停止：已写入的 %1 填充文件留在u盘上"
                                "（%2%3），下次可以接着做，或选择删除"),
                             {SizeText(r.writtenBytes), r.root, kFillFolderName}));
      return lines;
    case VerifyReport::End::kVanished:
      // The read-back settles its pending buffer before it reports a vanished stick, so the good
      // bytes include the last buffer that was read.
      lines.push_back(
          FillIn(Tr("verify",
                    "u盘已不在（可能已拔出）：已写入 %1，已读回校验 %2，"
                    "其中完好 %3；填充文件留在u盘上，下次插入时可以删除"),
                 {SizeText(r.writtenBytes), SizeText(r.verifiedBytes), SizeText(r.classBytes[0])}));
      return lines;
    case VerifyReport::End::kCompleted:
      break;
  }
  const uint64_t good = r.classBytes[static_cast<int>(BlockClass::kGood)];
  if (r.ok()) {
    lines.push_back(FillIn(Tr("verify", "全盘写满校验通过：写入的 %1 全部原样读回"),
                           {SizeText(r.verifiedBytes)}));
  } else {
    std::string counts;
    // Starts at 1 because class 0 is the good one. Each piece brings its own leading comma, so the
    // list can follow the good amount directly.
    for (int c = 1; c < kBlockClasses; ++c)
      if (r.classBytes[c] > 0)
        counts += FillIn(
            Tr("verify", "，%1 %2"),
            {Tr("verify", ClassWord(static_cast<BlockClass>(c))), SizeText(r.classBytes[c])});
    lines.push_back(FillIn(Tr("verify", "全盘写满校验发现问题：读回 %1，完好 %2%3"),
                           {SizeText(r.verifiedBytes), SizeText(good), counts}));
    // The positions mean something only once a bad block was seen. The last one is where that
    // block starts, not where it ends.
    if (r.anyBad)
      lines.push_back(FillIn(Tr("verify", "出错的位置从 %1 到 %2；存放在那里的文件会损坏"),
                             {at(r.firstBad), at(r.lastBad)}));
    // Set from the greatest common divisor of the wrap distances on the device: distances of 64
    // GiB and 96 GiB give 32 GiB. It stays 0 without a map.
    if (r.realBytes > 0)
      lines.push_back(
          FillIn(Tr("verify", "数据被后写的数据覆盖：u盘的地址每 %1 回绕一次，真实容量约 %1"),
                 {SizeText(r.realBytes)}));
  }
  // Read speed is added only inside this branch, so it never appears without a write speed. The
  // 256 MB in the text is fixed while the figures come from kWindow; change them together.
  if (r.writeMBps > 0) {
    std::string speed =
        FillIn(Tr("verify", "写入速度平均 %1 MB/s，最慢的 256 MB 为 %2 MB/s"),
               {SpeedFigureOfMBps(r.writeMBps), SpeedFigureOfMBps(r.lowestWriteMBps)});
    if (r.readMBps > 0)
      speed += FillIn(Tr("verify", "；读取速度平均 %1 MB/s，最慢的 256 MB 为 %2 MB/s"),
                      {SpeedFigureOfMBps(r.readMBps), SpeedFigureOfMBps(r.lowestReadMBps)});
    lines.push_back(speed);
  }
  // The edge is a fill position, so the part from earlier runs is taken off: continued from 10 GiB
  // with the edge at 14 GiB, this run's fast stretch was 4 GiB. The subtraction is unsigned, so
  // the edge must not lie before continuedFrom.
  if (r.cacheEdge)
    lines.push_back(FillIn(
        Tr("verify", "写入速度：前 %1 约 %2 MB/s，之后约 %3 MB/s（u盘的高速缓存用完后）"),
        {SizeText(r.cacheEdge->position - r.continuedFrom),
         SpeedFigureOfMBps(r.cacheEdge->beforeMBps), SpeedFigureOfMBps(r.cacheEdge->afterMBps)}));
  // The time taken is shown only when the files are gone; otherwise the line says where to find
  // them.
  lines.push_back(r.filesLeft
                      ? FillIn(Tr("verify", "有填充文件未能删除：%1%2"), {r.root, kFillFolderName})
                      : FillIn(Tr("verify", "填充文件已全部删除，可用空间已恢复（%1）"), {took}));
  return lines;
}

}  // namespace korvane
