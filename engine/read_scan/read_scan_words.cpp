// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/read_scan/read_scan_words.h"

#include <cstring>

#include "engine/checks/check_list.h"
#include "engine/drive/text_format.h"
#include "engine/i18n/tr.h"

namespace korvane::read_scan_words {

using i18n::Tr;
using i18n::TrN;

namespace {

// Builds the sentences the read-only scan shows: progress, single findings and closing lines. Each
// function turns its figures into text through N, Why or SpeedFigureOfMBps, and FillIn puts them
// into the translated sentence. The numbered marks follow the argument list, not the reading
// order, so a translation may move them, but the list must keep its order. MiB numbers are printed
// as given, with no 1 added.
std::string N(uint64_t n) {
  return std::to_string(n);
}

// The kernel's words for an error; a read that came back short has none.
std::string Why(int error) {
  // The copy into a std::string matters: strerror's buffer may be overwritten by a later call.
  return error == 0 ? std::string(Tr("read_scan", "读出的数据不全")) : std::strerror(error);
}

}  // namespace

std::string Progress(uint64_t readMiB, uint64_t mibCount, double mbps) {
  return FillIn(Tr("read_scan", "只读扫描：已读 %1 / %2 MiB，%3 MB/s"),
                {N(readMiB), N(mibCount), SpeedFigureOfMBps(mbps)});
}

std::string RecheckProgress(uint64_t done, uint64_t count) {
  return FillIn(Tr("read_scan", "只读扫描：再读一遍慢的地方（%1 / %2 MiB）"), {N(done), N(count)});
}

std::string UnreadableLine(uint64_t mib, uint64_t offset, int error) {
  return FillIn(Tr("read_scan", "第 %1 MiB（偏移 %2 字节）读不出：%3"),
                {N(mib), N(offset), Why(error)});
}

std::string MoreUnreadableLine(uint64_t more) {
  // TrN takes the count as a signed number to pick the plural form; the figure shown still comes
  // from the unsigned value.
  const auto n = static_cast<int64_t>(more);
  return FillIn(TrN("read_scan", "另有 %1 个 MiB 读不出，U 盘图上都标出来了", nullptr, n),
                {N(more)});
}

std::string SlowStretchLine(uint64_t firstMiB, uint64_t mibs, double slowestMBps,
                            double medianMBps) {
  // A single MiB has one speed and no range, so it gets its own sentence.
  if (mibs == 1)
    return FillIn(Tr("read_scan", "第 %1 MiB 读得特别慢：%2 MB/s（整个 U 盘的中位数 %3 MB/s）"),
                  {N(firstMiB), SpeedFigureOfMBps(slowestMBps), SpeedFigureOfMBps(medianMBps)});
  // The range includes its last MiB: first 10 with 3 MiBs reads 10–12. mibs must be at least 1, or
  // the end would fall before the start.
  return FillIn(
      Tr("read_scan", "第 %1–%2 MiB 读得特别慢：最慢 %3 MB/s（整个 U 盘的中位数 %4 MB/s）"),
      {N(firstMiB), N(firstMiB + mibs - 1), SpeedFigureOfMBps(slowestMBps),
       SpeedFigureOfMBps(medianMBps)});
}

std::string AllReadLine(uint64_t mibs, double medianMBps) {
  return FillIn(Tr("read_scan", "%1 MiB 全部读得出，没有特别慢的地方；读取速度中位数 %2 MB/s"),
                {N(mibs), SpeedFigureOfMBps(medianMBps)});
}

std::string UnreadableVerdict(uint64_t unreadable, uint64_t mibs, uint64_t firstMiB, int error) {
  // With 3 unreadable of 1000, %1 is 3 and %2 is 1000, though the total comes first in the
  // sentence.
  return FillIn(Tr("read_scan",
                   "%2 MiB 中有 %1 MiB 读不出（第一个是第 %3 MiB：%4）；那里的文件已经损坏，"
                   "请尽快把其余文件复制出来"),
                {N(unreadable), N(mibs), N(firstMiB), Why(error)});
}

std::string SlowVerdict(std::size_t stretches, uint64_t firstMiB, uint64_t slowMiBs,
                        double slowestMBps, double medianMBps) {
  const auto n = static_cast<int64_t>(stretches);
  return FillIn(TrN("read_scan",
                    "%1 处读得特别慢（第一处从第 %2 MiB 起），共 %3 MiB，最慢 %4 MB/s（中位数 %5 "
                    "MB/s）；U 盘变慢常是快要损坏的先兆，请备份重要文件",
                    nullptr, n),
                {N(stretches), N(firstMiB), N(slowMiBs), SpeedFigureOfMBps(slowestMBps),
                 SpeedFigureOfMBps(medianMBps)});
}

std::string StoppedLine(uint64_t readMiB, uint64_t mibs) {
  return FillIn(Tr("read_scan", "只读扫描已停止：读了 %2 MiB 中的 %1 MiB"), {N(readMiB), N(mibs)});
}

std::string HaltedLine(uint64_t mib, int error) {
  return FillIn(Tr("read_scan", "只读扫描在第 %1 MiB 中止：%2；U 盘已拔出或不再响应"),
                {N(mib), Why(error)});
}

std::string OutOfMemory() {
  return FillIn(Tr("read_scan", "内存不足，%1没有进行"), {checks::NameOf(RawCheck::kReadScan)});
}

}  // namespace korvane::read_scan_words
