// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/raw/raw_words.h"

#include <cerrno>
#include <cstring>

#include "engine/drive/scan_device.h"

namespace korvane {

namespace {

std::string At(const std::string& device, uint64_t offset) {
  return device + " 偏移 " + std::to_string(offset) + " 字节";
}

}  // namespace

std::string DescribeOpenError(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return "权限不够（需要 root）";
    case EBUSY:
      return "设备已挂载，系统不允许写入";
    case EROFS:
      return "设备是只读的";
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return "找不到设备（可能已拔出）";
    case ENOTBLK:
      return "不是磁盘设备";
    case EINVAL:
      return "设备不支持直接读写";
    default:
      return std::string("打开失败（") + std::strerror(err) + "）";
  }
}

std::string DescribeWriteRefusal(int err) {
  switch (err) {
    case EBUSY:
      return "设备已挂载，系统不允许直接写入（EBUSY）";
    case EPERM:
    case EACCES:
      return "权限不够（需要 root）";
    case EROFS:
      return "设备是只读的";
    default:
      return std::strerror(err);
  }
}

std::string DescribeIoError(int err) {
  if (err == 0) return "写入不完整";
  if (IsWriteRefusal(err)) return DescribeWriteRefusal(err);
  return std::string("读写错误：") + std::strerror(err);
}

std::string OpeningLine(const RawOpening& o, const std::string& checkName) {
  switch (o.problem) {
    case OpenProblem::kNone:
      return {};
    case OpenProblem::kNoDevice:
      return "找不到 " + o.target + " 所在的磁盘设备";
    case OpenProblem::kCannotOpen:
      return "无法打开磁盘设备 " + o.device + "：" + DescribeOpenError(o.error);
    case OpenProblem::kSystemDrive:
      return "磁盘设备 " + o.device + " 上运行着当前系统，不能在它上面做" + checkName;
  }
  return {};
}

std::string RecordProblemWords(const record::RecordError& e) {
  using record::RecordProblem;
  switch (e.problem) {
    case RecordProblem::kNone:
      return {};
    case RecordProblem::kNoDevice:
      return e.device + "：" + DescribeOpenError(e.error);
    case RecordProblem::kBadBatchSize:
      return "批量大小无效";
    case RecordProblem::kOnTheDrive:
      return e.path + " 位于被检测的磁盘 " + e.device + " 上";
    case RecordProblem::kCannotMake:
      return e.path + "：" + std::strerror(e.error);
    case RecordProblem::kSymlink:
      return "是符号链接";
    case RecordProblem::kCannotOpen:
      return std::strerror(e.error);
    case RecordProblem::kNotOwned:
      return "不是 root 所有的普通文件";
    case RecordProblem::kTruncated:
      return "文件不完整";
    case RecordProblem::kBadMagic:
      return "标识不符";
    case RecordProblem::kBadVersion:
      return "版本不符";
    case RecordProblem::kHeaderChecksum:
      return "记录头校验和不符";
    case RecordProblem::kHeaderInvalid:
      return "记录头内容无效";
    case RecordProblem::kTableChecksum:
      return "区域表校验和不符";
    case RecordProblem::kRegionOutOfBounds:
      return "区域 " + std::to_string(e.region + 1) + " 超出磁盘范围";
    case RecordProblem::kTableInvalid:
      return "区域表内容无效";
    case RecordProblem::kDataChecksum:
      return "数据校验和不符";
  }
  return {};
}

std::string RecordRefusalLine(const record::RecordError& error) {
  return "没有安全的地方存放恢复记录（" + RecordProblemWords(error) + "），未写入任何数据";
}

std::string WriteRefusedLine(const std::string& device, int err) {
  return "系统拒绝写入磁盘设备 " + device + "：" + DescribeWriteRefusal(err) + "，检测已停止";
}

std::string RecordWriteFailedLine(const std::string& recordPath, int err) {
  return "无法写入恢复记录 " + recordPath + "（" + std::strerror(err) + "），检测已停止";
}

std::string OutOfMemoryLine(const std::string& checkName) {
  return "内存不足，无法进行" + checkName;
}

std::string RepairLine(const RepairStatus& s) {
  using End = RepairStatus::End;
  const std::string again = std::string("，上次中断的检测留下的数据尚未恢复");
  switch (s.end) {
    case End::kNothingPending:
    case End::kInPlace:
    case End::kInUse:
      return {};
    case End::kRepaired:
      return s.device + " 上次中断的检测留下的 " + std::to_string(s.count) + " 处数据已恢复";
    case End::kInvalid:
      return "恢复记录 " + s.path + " 无效（" + RecordProblemWords(s.recordError) + "），" +
             (s.wroteSome ? "恢复记录已保留" : "未写入任何数据，已保留");
    case End::kDriveAbsent:
      return "磁盘 " + s.drive + " 不在，上次中断的检测留下的数据尚未恢复；插回后运行 " +
             kRepairCommand;
    case End::kOtherDrive:
      return "磁盘 " + s.device + " 不是恢复记录 " + s.path +
             " 所记的磁盘，未写入任何数据，恢复记录已保留";
    case End::kCannotOpen:
      return "无法打开磁盘设备 " + s.device + "：" + DescribeOpenError(s.error) + again;
    case End::kOutOfMemory:
      return "内存不足，无法恢复 " + s.drive;
    case End::kUnreadable:
      return "无法读取 " + At(s.device, s.offset) + "（" + DescribeIoError(s.error) +
             "），未写入任何数据，恢复记录已保留";
    case End::kChangedSince:
      return At(s.device, s.offset) +
             "处的数据在检测中断后已被改写，未写入任何数据，恢复记录已保留：" + s.path;
    case End::kWriteFailed:
      return At(s.device, s.offset) + "的原数据无法写回（" + DescribeIoError(s.error) +
             "），恢复记录已保留";
    case End::kFlushFailed:
      return At(s.device, 0) + "：写回后无法刷新磁盘缓存（" + DescribeIoError(s.error) +
             "），恢复记录已保留";
    case End::kDiffersAfter:
      return At(s.device, s.offset) + "写回后读出的数据与原数据不同，恢复记录已保留：" + s.path;
  }
  return {};
}

}  // namespace korvane
