// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/verify/verify_words.h"

#include <cstdio>
#include <cstring>

#include "engine/drive/text_format.h"
#include "engine/verify/fill_folder.h"
#include "engine/verify/fill_verify.h"

namespace korvane {

namespace {

std::string Fixed1(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string Duration(double seconds) {
  const auto s = static_cast<uint64_t>(seconds + 0.5);
  if (s < 60) return std::to_string(s) + "秒";
  if (s < 3600) return std::to_string(s / 60) + "分" + std::to_string(s % 60) + "秒";
  return std::to_string(s / 3600) + "小时" + std::to_string(s % 3600 / 60) + "分";
}

const char* ClassWord(BlockClass c) {
  switch (c) {
    case BlockClass::kGood:
      return "完好";
    case BlockClass::kChanged:
      return "轻微改变";
    case BlockClass::kOverwritten:
      return "被覆盖";
    case BlockClass::kZeros:
      return "变成全零";
    case BlockClass::kCorrupt:
      return "损坏";
    case BlockClass::kUnreadable:
      return "读不出";
  }
  return "";
}

}  // namespace

std::string VerifyName() {
  return "全盘写满校验";
}

std::string NoFileSystemLine(const std::string& target) {
  return "找不到 " + target + " 所在的已挂载文件系统，" + VerifyName() + "没有进行";
}

std::string RootFileSystemLine(const std::string& driveText) {
  return driveText + " 是正在运行的系统的根文件系统，不能在它上面做" + VerifyName();
}

std::string NoDeviceLine(const std::string& driveText) {
  return "找不到 " + driveText + " 所在的磁盘设备，无法先做黑块检测，" + VerifyName() + "没有进行";
}

std::string SystemDiskLine(const std::string& driveText, const std::string& device) {
  return driveText + " 位于系统盘 " + device + " 上，不能在它上面做" + VerifyName();
}

std::string ReadOnlyLine(const std::string& driveText) {
  return driveText + " 是只读挂载的，" + VerifyName() + "没有进行";
}

std::string NotOursLine(const std::string& path) {
  return path + " 已存在，但不是 Korvane 建的文件夹，" + VerifyName() + "没有进行（请先移走它）";
}

std::string CannotOpenFolderLine(const std::string& path, int err) {
  return "无法打开 " + path + "（" + std::strerror(err) + "），" + VerifyName() + "没有进行";
}

std::string InvalidStateLine(const std::string& path) {
  return path + " 中的记录无效，" + VerifyName() + "没有进行（请先移走它）";
}

std::string LeftoverAskLine(const std::string& done) {
  return "u盘上有上次未完成的全盘写满校验留下的填充文件（已写入 " + done +
         "）：继续它（--continue）或删除后重新开始（--fresh）";
}

std::string CannotRemoveLeftoverLine(const std::string& path) {
  return "无法删除上次留下的填充文件 " + path + "，" + VerifyName() + "没有进行";
}

std::string LeftoverRemovedLine(const std::string& done) {
  return "上次留下的填充文件（" + done + "）已删除";
}

std::string NothingToContinueLine() {
  return "没有可以继续的全盘写满校验，重新开始";
}

std::string CapacityUnsureLine() {
  return "黑块检测没有得出结论，无法确定写满u盘是否安全，" + VerifyName() +
         "没有进行，未写入任何数据";
}

std::string CounterfeitLine(bool wraps) {
  return "这是虚标容量的u盘，" + VerifyName() + "没有进行：" +
         (wraps ? "写满它会覆盖u盘前部的文件" : "写到真实容量以后的数据会丢失") +
         "，黑块检测的结论已经是答案，未写入任何数据";
}

std::string NoSpaceLine(uint64_t freeBytes, uint64_t reserveBytes) {
  return "u盘的可用空间不足（" + FillSizeText(freeBytes) + "，另需保留 " +
         FillSizeText(reserveBytes) + " 给文件系统），" + VerifyName() + "没有进行";
}

std::string ResumeFailedLine() {
  return "上次留下的填充文件已不能原样读回，已删除，重新开始" + VerifyName();
}

std::string ResumedLine(uint64_t written) {
  return "继续上次的全盘写满校验：已写入的 " + FillSizeText(written) + " 抽查无误，从这里接着写";
}

std::string CannotMakeFolderLine(const std::string& root, int err) {
  return "无法在 " + root + " 建立文件夹 " + kFillFolderName + "（" + std::strerror(err) + "），" +
         VerifyName() + "没有进行";
}

std::string PlanLine(uint64_t freeBytes, uint64_t toWrite, const std::string& root,
                     uint64_t reserveBytes) {
  return "可用空间 " + FillSizeText(freeBytes) + "，将写入 " + FillSizeText(toWrite) +
         " 填充数据（文件夹 " + root + kFillFolderName + "，保留 " + FillSizeText(reserveBytes) +
         " 给文件系统）";
}

std::string TransferWayLine(bool buffered) {
  return buffered ? "文件系统不支持直接读写：写入后刷新到u盘、清除系统缓存，读回的数据来自u盘"
                  : "写入和读回都绕过系统缓存（直接读写）";
}

std::string WriteErrorLine(uint64_t written, const std::string& reason) {
  return "写入 " + FillSizeText(written) + " 后出错（" + reason +
         "），写入到此为止，已写入的部分照样读回校验";
}

std::string AliasDuringFillLine() {
  return "写入时读回的早先数据已被后写的数据覆盖：u盘的地址会回绕（虚标容量），已停止写入";
}

std::string MapWayLine(MapWay way, const std::string& fsType) {
  switch (way) {
    case MapWay::kFiemap:
      return "填充文件在磁盘上的位置由文件系统给出（FIEMAP），下面的位置都是磁盘上的位置";
    case MapWay::kFibmap:
      return "填充文件在磁盘上的位置逐块查得（FIBMAP），下面的位置都是磁盘上的位置";
    case MapWay::kNone:
      break;
  }
  return "这个文件系统（" + fsType +
         "）不告诉文件在磁盘上的位置，下面的位置是在填充数据中的位置，不是磁盘上的位置";
}

namespace {

// The speed and the time left first: on a narrow page they stay on the first line.
std::string PhaseProgressText(const char* withSpeed, const char* withoutSpeed, uint64_t pct,
                              uint64_t pos, uint64_t total, double mbps, double leftSeconds) {
  const std::string name = VerifyName(), speed = Fixed1(mbps), left = Duration(leftSeconds),
                    done = FillSizeText(pos), all = FillSizeText(total),
                    percent = std::to_string(pct);
  return FillIn(mbps > 0 ? withSpeed : withoutSpeed, {name, speed, left, done, all, percent});
}

}  // namespace

std::string WriteProgressText(uint64_t pct, uint64_t pos, uint64_t planned, double mbps,
                              double leftSeconds) {
  return PhaseProgressText("%1：写入 %2 MB/s，剩余约 %3（%4 / %5，%6%）",
                           "%1：写入（%4 / %5，%6%）", pct, pos, planned, mbps, leftSeconds);
}

std::string ReadProgressText(uint64_t pct, uint64_t pos, uint64_t total, double mbps,
                             double leftSeconds) {
  return PhaseProgressText("%1：读回校验 %2 MB/s，剩余约 %3（%4 / %5，%6%）",
                           "%1：读回校验（%4 / %5，%6%）", pct, pos, total, mbps, leftSeconds);
}

std::string FillSizeText(uint64_t bytes) {
  if (bytes >= 1000000000ull) return Fixed1(double(bytes) / 1e9) + " GB";
  if (bytes < 1000000ull) return std::to_string((bytes + 500) / 1000) + " KB";
  return std::to_string((bytes + 500000) / 1000000) + " MB";
}

std::vector<std::string> VerifyVerdictLines(const VerifyReport& r) {
  std::vector<std::string> lines;
  const std::string took = "用时" + Duration(r.seconds > 0 ? r.seconds : 0);
  auto at = [&](uint64_t pos) {
    return FillSizeText(pos) + (r.mapWay == MapWay::kNone ? "（填充数据中）" : "");
  };
  switch (r.end) {
    case VerifyReport::End::kNotStarted:
      return lines;
    case VerifyReport::End::kStopped:
      if (r.writtenBytes == 0 && !r.filesLeft) {
        lines.push_back(VerifyName() + "已停止，没有写入填充数据");
        return lines;
      }
      lines.push_back(VerifyName() + "已停止：已写入的 " + FillSizeText(r.writtenBytes) +
                      " 填充文件留在u盘上（" + r.root + kFillFolderName +
                      "），下次可以接着做，或选择删除");
      return lines;
    case VerifyReport::End::kVanished:
      lines.push_back("u盘已不在（可能已拔出）：已写入 " + FillSizeText(r.writtenBytes) +
                      "，已读回校验 " + FillSizeText(r.verifiedBytes) + "，其中完好 " +
                      FillSizeText(r.classBytes[0]) + "；填充文件留在u盘上，下次插入时可以删除");
      return lines;
    case VerifyReport::End::kCompleted:
      break;
  }
  const uint64_t good = r.classBytes[static_cast<int>(BlockClass::kGood)];
  if (r.ok()) {
    lines.push_back(VerifyName() + "通过：写入的 " + FillSizeText(r.verifiedBytes) +
                    " 全部原样读回");
  } else {
    std::string counts;
    for (int c = 1; c < kBlockClasses; ++c)
      if (r.classBytes[c] > 0)
        counts += std::string("，") + ClassWord(static_cast<BlockClass>(c)) + " " +
                  FillSizeText(r.classBytes[c]);
    lines.push_back(VerifyName() + "发现问题：读回 " + FillSizeText(r.verifiedBytes) + "，完好 " +
                    FillSizeText(good) + counts);
    if (r.anyBad)
      lines.push_back("出错的位置从 " + at(r.firstBad) + " 到 " + at(r.lastBad) +
                      "；存放在那里的文件会损坏");
    if (r.realBytes > 0)
      lines.push_back("数据被后写的数据覆盖：u盘的地址每 " + FillSizeText(r.realBytes) +
                      " 回绕一次，真实容量约 " + FillSizeText(r.realBytes));
  }
  if (r.writeMBps > 0) {
    std::string speed = "写入速度平均 " + Fixed1(r.writeMBps) + " MB/s，最慢的 256 MB 为 " +
                        Fixed1(r.lowestWriteMBps) + " MB/s";
    if (r.readMBps > 0)
      speed += "；读取速度平均 " + Fixed1(r.readMBps) + " MB/s，最慢的 256 MB 为 " +
               Fixed1(r.lowestReadMBps) + " MB/s";
    lines.push_back(speed);
  }
  if (r.cacheEdge)
    lines.push_back("写入速度：前 " + FillSizeText(r.cacheEdge->position - r.continuedFrom) +
                    " 约 " + Fixed1(r.cacheEdge->beforeMBps) + " MB/s，之后约 " +
                    Fixed1(r.cacheEdge->afterMBps) + " MB/s（u盘的高速缓存用完后）");
  lines.push_back(r.filesLeft ? "有填充文件未能删除：" + r.root + kFillFolderName
                              : "填充文件已全部删除，可用空间已恢复（" + took + "）");
  return lines;
}

}  // namespace korvane
