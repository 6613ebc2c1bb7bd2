// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/map/drive_map.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace korvane::map {

namespace {

constexpr std::array<ClassStyle, kClassCount> kStyles = {{
    {CellClass::kUntested, 0xE4E4E4, "未测试", "untested"},
    {CellClass::kUntouched, 0xA8A8A8, "未触及（检测有意不写）", "untouched"},
    {CellClass::kGoodUntimed, 0x9CCFC9, "完好（未测速）", "good-untimed"},
    {CellClass::kGood1, 0xD7EFC4, "完好 3–10 MB/s", "good-1"},
    {CellClass::kGood2, 0xA9DC8F, "完好 10–30 MB/s", "good-2"},
    {CellClass::kGood3, 0x62B85A, "完好 30–100 MB/s", "good-3"},
    {CellClass::kGood4, 0x2B7A30, "完好 ≥ 100 MB/s", "good-4"},
    {CellClass::kSlow, 0xF2B418, "慢（有写入 < 3 MB/s）", "slow"},
    {CellClass::kBad, 0xD9352B, "坏块", "bad"},
    {CellClass::kCounterfeit, 0x1D1D1D, "虚标：超出真实容量", "counterfeit"},
    {CellClass::kNotRestored, 0x9C27B0, "数据未能写回", "not-restored"},
}};

constexpr VerdictBits kBadBits = Bit(RegionVerdict::kBad) | Bit(RegionVerdict::kUnreadable) |
                                 Bit(RegionVerdict::kZeros) | Bit(RegionVerdict::kChanged) |
                                 Bit(RegionVerdict::kCorrupt);
constexpr VerdictBits kCounterfeitBits = Bit(RegionVerdict::kPastEnd) | Bit(RegionVerdict::kAlias);

constexpr double kSecondNs = 1e9;

double MBps(double bytes, double ns) {
  return ns > 0 ? bytes / static_cast<double>(kMiB) / (ns / kSecondNs) : 0.0;
}

CellClass GoodClass(double mbps) {
  std::size_t i = 0;
  while (i + 1 < kGoodClassFloorMBps.size() && mbps >= kGoodClassFloorMBps[i + 1]) ++i;
  return static_cast<CellClass>(static_cast<std::size_t>(CellClass::kGood1) + i);
}

// "%.*f" without the locale's decimal comma (Qt sets the user's locale for the whole process).
std::string Fixed(double value, int decimals) {
  char buf[400];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

}  // namespace

const std::array<ClassStyle, kClassCount>& ClassStyles() {
  return kStyles;
}

const ClassStyle& StyleOf(CellClass cls) {
  return kStyles[static_cast<std::size_t>(cls)];
}

// ---- feeding ----

void DriveMap::Reset(uint64_t deviceBytes) {
  deviceBytes_ = deviceBytes;
  // Whole MiB per cell, and no more cells than kMaxCells: memory stays the same for any claim.
  // (Written so that no sum passes 2^64, whatever size a helper announces.)
  const uint64_t perCell = deviceBytes / kMaxCells + (deviceBytes % kMaxCells != 0);
  cellBytes_ = std::max<uint64_t>(kMiB, (perCell / kMiB + (perCell % kMiB != 0)) * kMiB);
  cellCount_ = static_cast<std::size_t>(deviceBytes / cellBytes_ + (deviceBytes % cellBytes_ != 0));
  for (auto& layer : layers_) std::vector<Layer>().swap(layer);
  totals_ = {};
  edges_.clear();
  verdicts_.clear();
}

void DriveMap::ForgetCheck(RawCheck check) {
  std::vector<Layer>().swap(layers_[Index(check)]);
  totals_[Index(check)] = {};
  std::erase_if(edges_, [check](const EdgeMark& e) { return e.check == check; });
}

void DriveMap::BeginRun(RawCheck check) {
  ForgetCheck(check);
  std::erase_if(verdicts_, [check](const auto& v) { return v.first == check; });
  offDevice_[Index(check)] = false;
}

void DriveMap::Device(RawCheck check, uint64_t deviceBytes, uint32_t sectorBytes) {
  // Another size is another drive: nothing found on the last one belongs to this one.
  if (deviceBytes != deviceBytes_) {
    const auto keep = std::move(verdicts_);
    Reset(deviceBytes);
    for (const auto& v : keep)
      if (v.first == check) verdicts_.push_back(v);  // said before this run's Device
  } else {
    ForgetCheck(check);
  }
  sectorBytes_ = sectorBytes;
  totals_[Index(check)].started = true;
}

uint64_t DriveMap::CellEnd(std::size_t cell) const {
  return cell + 1 >= cellCount_ ? deviceBytes_ : (cell + 1) * cellBytes_;
}

void DriveMap::Region(const RegionResult& r) {
  if (cellCount_ == 0 || r.length == 0 || r.offset >= deviceBytes_) return;
  const std::size_t ci = Index(r.check);
  if (ci >= kCheckCount) return;
  const uint64_t end = r.offset + std::min(r.length, deviceBytes_ - r.offset);
  const uint64_t length = end - r.offset;
  const VerdictBits bit = Bit(r.verdict);
  const bool good = r.verdict == RegionVerdict::kGood;

  CheckTotals& t = totals_[ci];
  ++t.regions;
  if (good) t.goodBytes += length;
  if (bit & kBadBits) t.badBytes += length;
  if (bit & kCounterfeitBits) t.counterfeitBytes += length;
  if (r.verdict == RegionVerdict::kNotRestored) t.notRestoredBytes += length;
  if (r.verdict == RegionVerdict::kUntouched) t.untouchedBytes += length;
  // Only regions that kept their data say how fast the drive is: a failed transfer's time
  // tells nothing.
  const uint64_t writeNs = good ? r.writeNs : 0;
  const uint64_t readNs = good ? r.readNs : 0;
  if (writeNs > 0) {
    t.writeBytes += length;
    t.writeNs += writeNs;
  }
  if (readNs > 0) {
    t.readBytes += length;
    t.readNs += readNs;
  }
  if (offDevice_[ci]) return;

  auto& layer = layers_[ci];
  if (layer.empty()) layer.assign(cellCount_, Layer{});
  const double writeMBps = MBps(static_cast<double>(length), static_cast<double>(writeNs));
  for (std::size_t c = static_cast<std::size_t>(r.offset / cellBytes_);
       c < cellCount_ && CellStart(c) < end; ++c) {
    const uint64_t overlap = std::min(end, CellEnd(c)) - std::max(r.offset, CellStart(c));
    const double part = static_cast<double>(overlap) / static_cast<double>(length);
    const double mib = static_cast<double>(overlap) / static_cast<double>(kMiB);
    Layer& l = layer[c];
    l.verdicts |= bit;
    l.touchedMiB += static_cast<float>(mib);
    if (writeNs > 0) {
      l.writeMiB += static_cast<float>(mib);
      l.writeSec += static_cast<float>(static_cast<double>(writeNs) * part / kSecondNs);
      if (l.slowestWrite == 0 || writeMBps < l.slowestWrite)
        l.slowestWrite = static_cast<float>(writeMBps);
    }
    if (readNs > 0) {
      l.readMiB += static_cast<float>(mib);
      l.readSec += static_cast<float>(static_cast<double>(readNs) * part / kSecondNs);
    }
  }
}

void DriveMap::SpeedSample(RawCheck check, bool write, uint64_t offset, uint64_t bytes,
                           uint64_t ns) {
  const std::size_t ci = Index(check);
  if (cellCount_ == 0 || bytes == 0 || ns == 0 || offset >= deviceBytes_ || ci >= kCheckCount)
    return;
  const uint64_t end = offset + std::min(bytes, deviceBytes_ - offset);
  const uint64_t length = end - offset;
  CheckTotals& t = totals_[ci];
  (write ? t.writeBytes : t.readBytes) += length;
  (write ? t.writeNs : t.readNs) += ns;
  if (offDevice_[ci]) return;
  auto& layer = layers_[ci];
  if (layer.empty()) layer.assign(cellCount_, Layer{});
  const double mbps = MBps(static_cast<double>(length), static_cast<double>(ns));
  for (std::size_t c = static_cast<std::size_t>(offset / cellBytes_);
       c < cellCount_ && CellStart(c) < end; ++c) {
    const uint64_t overlap = std::min(end, CellEnd(c)) - std::max(offset, CellStart(c));
    const double part = static_cast<double>(overlap) / static_cast<double>(length);
    const float mib = static_cast<float>(static_cast<double>(overlap) / kMiB);
    const float sec = static_cast<float>(static_cast<double>(ns) * part / kSecondNs);
    Layer& l = layer[c];
    if (write) {
      l.writeMiB += mib;
      l.writeSec += sec;
      if (l.slowestWrite == 0 || mbps < l.slowestWrite) l.slowestWrite = static_cast<float>(mbps);
    } else {
      l.readMiB += mib;
      l.readSec += sec;
    }
  }
}

void DriveMap::SetDevicePositions(RawCheck check, bool onDevice) {
  const std::size_t ci = Index(check);
  if (ci >= kCheckCount) return;
  offDevice_[ci] = !onDevice;
  if (!onDevice) std::vector<Layer>().swap(layers_[ci]);
}

void DriveMap::Edge(RawCheck check, EdgeKind kind, uint64_t offset) {
  if (offset > deviceBytes_) return;
  for (EdgeMark& e : edges_) {
    if (e.check == check && e.kind == kind) {
      e.offset = offset;
      return;
    }
  }
  edges_.push_back({check, kind, offset});
}

void DriveMap::Verdict(RawCheck check, const std::string& text) {
  verdicts_.emplace_back(check, text);
}

void DriveMap::Apply(const raw::Message& m) {
  switch (m.kind) {
    case raw::MessageKind::kDevice:
      Device(m.check, m.deviceBytes, m.sectorBytes);
      break;
    case raw::MessageKind::kRegion:
      Region(m.region);
      break;
    case raw::MessageKind::kEdge:
      Edge(m.check, m.edge, m.offset);
      break;
    case raw::MessageKind::kVerdict:
      Verdict(m.check, m.text);
      break;
    case raw::MessageKind::kSpeed:
      SpeedSample(m.check, m.phase == SpeedPhase::kWrite, m.offset, m.bytes, m.ns);
      break;
    case raw::MessageKind::kPositions:
      SetDevicePositions(m.check, m.positions == PositionKind::kDevice);
      break;
    case raw::MessageKind::kLine:
    case raw::MessageKind::kProgress:
      break;
  }
}

void DriveMap::BeginSweep() {
  sweep_.clear();
}

void DriveMap::AddSweepRow(const SweepRow& row) {
  sweep_.push_back(row);
}

void DriveMap::SetIdentity(std::vector<std::pair<std::string, std::string>> facts,
                           std::size_t inSummary) {
  identity_ = std::move(facts);
  identityInSummary_ = inSummary;
}

void DriveMap::AddLine(const std::string& line) {
  if (firstLines_.size() < kKeptLines) {
    firstLines_.push_back(line);
    return;
  }
  // Past the first kKeptLines, the newest kKeptLines: a drive with millions of bad blocks has
  // as many lines, and the verdicts come last.
  if (lastLines_.size() < kKeptLines) {
    lastLines_.push_back(line);
    return;
  }
  lastLines_[lastNext_] = line;
  lastNext_ = (lastNext_ + 1) % kKeptLines;
  ++omittedLines_;
}

std::vector<std::string> DriveMap::Lines() const {
  std::vector<std::string> out = firstLines_;
  for (std::size_t i = 0; i < lastLines_.size(); ++i)
    out.push_back(lastLines_[(lastNext_ + i) % lastLines_.size()]);
  return out;
}

// ---- reading ----

bool DriveMap::empty() const {
  if (!sweep_.empty() || !verdicts_.empty()) return false;
  for (const CheckTotals& t : totals_)
    if (t.started) return false;
  return true;
}

CellView DriveMap::Merge(std::size_t first, std::size_t endCell) const {
  CellView v;
  v.offset = CellStart(first);
  v.length = CellEnd(endCell - 1) - v.offset;
  double writeMiB = 0, writeSec = 0, readMiB = 0, readSec = 0, touched = 0;
  float slowest = 0;
  for (std::size_t ci = 0; ci < kCheckCount; ++ci) {
    const auto& layer = layers_[ci];
    if (layer.empty()) continue;
    for (std::size_t c = first; c < endCell; ++c) {
      const Layer& l = layer[c];
      v.verdicts[ci] |= l.verdicts;
      writeMiB += l.writeMiB;
      writeSec += l.writeSec;
      readMiB += l.readMiB;
      readSec += l.readSec;
      touched += l.touchedMiB;
      if (l.slowestWrite > 0 && (slowest == 0 || l.slowestWrite < slowest))
        slowest = l.slowestWrite;
    }
  }
  v.writeMBps = writeSec > 0 ? writeMiB / writeSec : 0;
  v.readMBps = readSec > 0 ? readMiB / readSec : 0;
  v.slowestWriteMBps = slowest;
  v.testedBytes = touched * static_cast<double>(kMiB);

  VerdictBits all = 0;
  for (VerdictBits b : v.verdicts) all |= b;
  if (all & Bit(RegionVerdict::kNotRestored))
    v.cls = CellClass::kNotRestored;
  else if (all & kCounterfeitBits)
    v.cls = CellClass::kCounterfeit;
  else if (all & kBadBits)
    v.cls = CellClass::kBad;
  else if (all & Bit(RegionVerdict::kGood)) {  // a speed alone, without a verdict, is no finding
    if (slowest > 0 && slowest < kSlowMBps)
      v.cls = CellClass::kSlow;
    else if (writeMiB > 0)
      v.cls = writeSec > 0 ? GoodClass(v.writeMBps) : CellClass::kGood4;
    else if (readMiB > 0)
      v.cls = readSec > 0 ? GoodClass(v.readMBps) : CellClass::kGood4;
    else
      v.cls = CellClass::kGoodUntimed;
  } else if (all & Bit(RegionVerdict::kUntouched)) {
    v.cls = CellClass::kUntouched;
  }
  return v;
}

std::vector<CellView> DriveMap::Cells(std::size_t n) const {
  std::vector<CellView> out;
  n = std::min(n, cellCount_);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t first = i * cellCount_ / n;
    const std::size_t end = (i + 1) * cellCount_ / n;
    out.push_back(Merge(first, end));
  }
  return out;
}

std::vector<SpeedPoint> DriveMap::Curve(std::size_t n) const {
  std::vector<SpeedPoint> out;
  for (const CellView& c : Cells(n)) out.push_back({c.offset, c.length, c.writeMBps, c.readMBps});
  return out;
}

bool DriveMap::HasSpeeds() const {
  for (std::size_t ci = 0; ci < kCheckCount; ++ci)
    if (!offDevice_[ci] && (totals_[ci].writeNs > 0 || totals_[ci].readNs > 0)) return true;
  return false;
}

uint64_t DriveMap::RealCapacity() const {
  for (const EdgeMark& e : edges_)
    if (e.kind == EdgeKind::kRealCapacity) return e.offset;
  return 0;
}

std::size_t DriveMap::MemoryBytes() const {
  std::size_t bytes = sizeof *this;
  for (const auto& layer : layers_) bytes += layer.capacity() * sizeof(Layer);
  bytes += edges_.capacity() * sizeof(EdgeMark) + sweep_.capacity() * sizeof(SweepRow);
  auto strings = [&bytes](const std::vector<std::string>& v) {
    bytes += v.capacity() * sizeof(std::string);
    for (const std::string& s : v) bytes += s.capacity();
  };
  strings(firstLines_);
  strings(lastLines_);
  for (const auto& [check, text] : verdicts_)
    bytes += sizeof(check) + sizeof text + text.capacity();
  for (const auto& [name, value] : identity_)
    bytes += 2 * sizeof name + name.capacity() + value.capacity();
  return bytes;
}

// ---- the sink ----

void MapSink::Line(const std::string& text) {
  map_.AddLine(text);
  if (next_ != nullptr) next_->Line(text);
}
void MapSink::Progress(const std::string& text) {
  if (next_ != nullptr) next_->Progress(text);
}
void MapSink::Device(RawCheck check, uint64_t deviceBytes, uint32_t sectorBytes) {
  map_.Device(check, deviceBytes, sectorBytes);
  if (next_ != nullptr) next_->Device(check, deviceBytes, sectorBytes);
}
void MapSink::Region(const RegionResult& region) {
  map_.Region(region);
  if (next_ != nullptr) next_->Region(region);
}
void MapSink::Edge(RawCheck check, EdgeKind kind, uint64_t offset) {
  map_.Edge(check, kind, offset);
  if (next_ != nullptr) next_->Edge(check, kind, offset);
}
void MapSink::Speed(RawCheck check, SpeedPhase phase, uint64_t offset, uint64_t bytes,
                    uint64_t ns) {
  map_.SpeedSample(check, phase == SpeedPhase::kWrite, offset, bytes, ns);
  if (next_ != nullptr) next_->Speed(check, phase, offset, bytes, ns);
}
void MapSink::Positions(RawCheck check, PositionKind kind) {
  map_.SetDevicePositions(check, kind == PositionKind::kDevice);
  if (next_ != nullptr) next_->Positions(check, kind);
}
void MapSink::Verdict(RawCheck check, const std::string& text) {
  map_.Verdict(check, text);
  if (next_ != nullptr) next_->Verdict(check, text);
}

// ---- words ----

const char* CheckName(RawCheck check) {
  switch (check) {
    case RawCheck::kScan:
      return "坏块检测";
    case RawCheck::kCapacity:
      return "黑块检测";
    case RawCheck::kVerify:
      return "全盘写满校验";
  }
  return "";
}

const char* VerdictName(RegionVerdict verdict) {
  switch (verdict) {
    case RegionVerdict::kGood:
      return "完好";
    case RegionVerdict::kBad:
      return "坏块";
    case RegionVerdict::kNotRestored:
      return "原数据未能写回";
    case RegionVerdict::kPastEnd:
      return "超出真实容量";
    case RegionVerdict::kAlias:
      return "地址回绕（写到了别处）";
    case RegionVerdict::kZeros:
      return "读出全是零";
    case RegionVerdict::kChanged:
      return "个别位变了";
    case RegionVerdict::kCorrupt:
      return "读出的数据错乱";
    case RegionVerdict::kUnreadable:
      return "读不出";
    case RegionVerdict::kUntouched:
      return "未触及";
  }
  return "";
}

const char* EdgeName(EdgeKind kind) {
  return kind == EdgeKind::kRealCapacity ? "真实容量" : "缓存结束";
}

std::string HumanSize(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  const bool whole = std::fabs(value - std::round(value)) < 0.05;
  return Fixed(value, whole ? 0 : 1) + " " + kUnits[unit];
}

std::string Extent(uint64_t offset, uint64_t length) {
  const uint64_t end = offset + length;
  constexpr uint64_t kGiB = kMiB << 10;
  if (end >= 10 * kGiB)
    return Fixed(static_cast<double>(offset) / kGiB, 2) + "–" +
           Fixed(static_cast<double>(end) / kGiB, 2) + " GiB";
  if (offset % kMiB == 0 && end % kMiB == 0)
    return std::to_string(offset / kMiB) + "–" + std::to_string(end / kMiB) + " MiB";
  return Fixed(static_cast<double>(offset) / kMiB, 2) + "–" +
         Fixed(static_cast<double>(end) / kMiB, 2) + " MiB";
}

std::string Speed(double mbps) {
  return Fixed(mbps, 1) + " MB/s";
}

std::string DescribeCell(const CellView& c) {
  std::string text = Extent(c.offset, c.length) + "：" + StyleOf(c.cls).label;
  if (c.writeMBps > 0 || c.readMBps > 0) {
    text += "\n";
    if (c.writeMBps > 0) text += "写入 " + Speed(c.writeMBps);
    if (c.writeMBps > 0 && c.readMBps > 0) text += "，";
    if (c.readMBps > 0) text += "读取 " + Speed(c.readMBps);
    if (c.slowestWriteMBps > 0 && c.slowestWriteMBps < c.writeMBps * 0.8)
      text += "（最慢的一次写入 " + Speed(c.slowestWriteMBps) + "）";
  }
  for (std::size_t ci = 0; ci < kCheckCount; ++ci) {
    if (c.verdicts[ci] == 0) continue;
    std::string words;
    for (unsigned v = 0; v < 16; ++v) {
      if (!(c.verdicts[ci] & (1u << v))) continue;
      if (!words.empty()) words += "、";
      words += VerdictName(static_cast<RegionVerdict>(v));
    }
    text += "\n" + std::string(CheckName(static_cast<RawCheck>(ci))) + "：" + words;
  }
  return text;
}

std::string Summary(const DriveMap& map) {
  std::string text;
  auto line = [&text](const std::string& s) {
    if (!text.empty()) text += "\n";
    text += s;
  };
  if (!map.identity().empty()) {
    std::string drive;
    const auto& facts = map.identity();
    for (std::size_t i = 0; i < facts.size() && i < map.identityInSummary(); ++i) {
      const auto& [name, value] = facts[i];
      if (value.empty()) continue;
      if (!drive.empty()) drive += "，";
      drive += name + "：" + value;
    }
    if (!drive.empty()) line("磁盘　" + drive);
  }
  if (map.deviceBytes() > 0) {
    std::string capacity = "容量　" + HumanSize(map.deviceBytes()) + "（" +
                           std::to_string(map.deviceBytes()) + " 字节）";
    if (const uint64_t real = map.RealCapacity(); real > 0)
      capacity += "；真实容量只有约 " + std::to_string(real / kMiB) + " MiB";
    line(capacity);
  }
  for (RawCheck check : {RawCheck::kScan, RawCheck::kCapacity, RawCheck::kVerify}) {
    std::string said;
    for (const auto& [c, verdict] : map.verdicts()) {
      if (c != check) continue;
      said += said.empty() ? verdict : "\n　　" + verdict;
    }
    const CheckTotals& t = map.totals(check);
    if (said.empty() && t.started) said = "进行中……";
    if (!said.empty()) line(std::string(CheckName(check)) + "　" + said);
  }
  if (!map.sweep().empty()) {
    double wLo = 0, wHi = 0, rLo = 0, rHi = 0;
    bool first = true;
    for (const SweepRow& r : map.sweep()) {
      const double w = r.writeKBps / 1024, rd = r.readKBps / 1024;
      wLo = first ? w : std::min(wLo, w);
      wHi = first ? w : std::max(wHi, w);
      rLo = first ? rd : std::min(rLo, rd);
      rHi = first ? rd : std::max(rHi, rd);
      first = false;
    }
    line("详细文件测试　写入 " + Fixed(wLo, 1) + "–" + Fixed(wHi, 1) + " MB/s，读取 " +
         Fixed(rLo, 1) + "–" + Fixed(rHi, 1) + " MB/s（" +
         std::to_string(map.sweep().front().blockBytes / 1024) + "K–" +
         std::to_string(map.sweep().back().blockBytes / 1024) + "K 的块，共 " +
         std::to_string(map.sweep().size()) + " 种）");
  }
  // The picture itself says how to fill it.
  if (text.empty() || map.empty()) line("还没有检测结果。");
  return text;
}

}  // namespace korvane::map
