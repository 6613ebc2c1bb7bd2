// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/map/drive_map.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "engine/i18n/catalog.h"
#include "engine/map/map_words.h"

namespace korvane::map {

namespace {

// Gathers what the raw checks report into a bounded row of cells, one layer per check, and merges
// the layers on demand into classed stretches and speed curves. Messages arrive through Apply, or
// through a MapSink that feeds the map before its next sink. Device sets the size of the cells, so
// regions and speed samples that come before any Device are dropped. Exact totals are kept beside
// the cells, so a check whose positions are not on the device still counts. Nothing in DriveMap
// takes a lock, so its callers must keep threads apart.
constexpr VerdictBits kBadBits = Bit(RegionVerdict::kBad) | Bit(RegionVerdict::kUnreadable) |
                                 Bit(RegionVerdict::kZeros) | Bit(RegionVerdict::kChanged) |
                                 Bit(RegionVerdict::kCorrupt);
// Shares no bit with kBadBits, so Region adds a stretch to the bad or the counterfeit total, not
// to both.
constexpr VerdictBits kCounterfeitBits = Bit(RegionVerdict::kPastEnd) | Bit(RegionVerdict::kAlias);

constexpr double kSecondNs = 1e9;

// A time of zero gives 0, which the rest of the map reads as "not timed", instead of a division by
// zero.
double MBps(double bytes, double ns) {
  return ns > 0 ? bytes / static_cast<double>(kMiB) / (ns / kSecondNs) : 0.0;
}

// Climbs while the next floor is reached: 45 MB/s passes 10 and 30 but not 100, so i ends at 2 and
// the class is kGood3. Anything under 10 stays kGood1, even a read below 3. The cast needs kGood1
// to kGood4 to stay consecutive, one for each floor.
CellClass GoodClass(double mbps) {
  std::size_t i = 0;
  while (i + 1 < kGoodClassFloorMBps.size() && mbps >= kGoodClassFloorMBps[i + 1]) ++i;
  return static_cast<CellClass>(static_cast<std::size_t>(CellClass::kGood1) + i);
}

std::array<ClassStyle, kClassCount> MakeStyles() {
  // The rows must stand in CellClass order, since StyleOf uses the class value as the index. The
  // last column is the fixed name for JSON and is not translated, unlike the label.
  return {{
      {CellClass::kUntested, 0xE4E4E4, words::ClassLabel(CellClass::kUntested), "untested"},
      {CellClass::kUntouched, 0xA8A8A8, words::ClassLabel(CellClass::kUntouched), "untouched"},
      {CellClass::kGoodUntimed, 0x9CCFC9, words::ClassLabel(CellClass::kGoodUntimed),
       "good-untimed"},
      {CellClass::kGood1, 0xD7EFC4, words::ClassLabel(CellClass::kGood1), "good-1"},
      {CellClass::kGood2, 0xA9DC8F, words::ClassLabel(CellClass::kGood2), "good-2"},
      {CellClass::kGood3, 0x62B85A, words::ClassLabel(CellClass::kGood3), "good-3"},
      {CellClass::kGood4, 0x2B7A30, words::ClassLabel(CellClass::kGood4), "good-4"},
      {CellClass::kSlow, 0xF2B418, words::ClassLabel(CellClass::kSlow), "slow"},
      {CellClass::kBad, 0xD9352B, words::ClassLabel(CellClass::kBad), "bad"},
      {CellClass::kCounterfeit, 0x1D1D1D, words::ClassLabel(CellClass::kCounterfeit),
       "counterfeit"},
      {CellClass::kNotRestored, 0x9C27B0, words::ClassLabel(CellClass::kNotRestored),
       "not-restored"},
  }};
}

}  // namespace

const std::array<ClassStyle, kClassCount>& ClassStyles() {
  // One table per language, made on its first use: the labels come from the words file, and a
  // table made before the language was set must not keep the other language's.
  static std::mutex lock;
  // Map nodes do not move when others are added, so the references handed out stay valid after the
  // lock is released and further languages come in.
  static std::map<const i18n::Catalog*, std::array<ClassStyle, kClassCount>> tables;
  const i18n::Catalog* language = i18n::CurrentCatalog();
  const std::lock_guard guard(lock);
  auto it = tables.find(language);
  // MakeStyles runs with the mutex held, and a std::mutex cannot be taken twice by one thread, so
  // nothing it calls may come back to ClassStyles.
  if (it == tables.end()) it = tables.emplace(language, MakeStyles()).first;
  return it->second;
}

const ClassStyle& StyleOf(CellClass cls) {
  return ClassStyles()[static_cast<std::size_t>(cls)];
}

// ---- feeding ----

void DriveMap::Reset(uint64_t deviceBytes) {
  // Leaves the off-device flags, the sweep, the identity and the kept lines as they are; only what
  // depends on the drive's size, and the verdicts, go.
  deviceBytes_ = deviceBytes;
  // Whole MiB per cell, and no more cells than kMaxCells: memory stays the same for any claim.
  // (Written so that no sum passes 2^64, whatever size a helper announces.)
  const uint64_t perCell = deviceBytes / kMaxCells + (deviceBytes % kMaxCells != 0);
  // Rounds up to whole MiB, with one MiB as the least. A 100 GiB drive needs 1.5625 MiB per cell,
  // gets 2 MiB and so has 51200 cells; a 1 GiB drive gets 1 MiB and 1024 cells.
  cellBytes_ = std::max<uint64_t>(kMiB, (perCell / kMiB + (perCell % kMiB != 0)) * kMiB);
  // The remainder adds a shorter last cell. A size of 0 gives no cells, which Region and
  // SpeedSample test for before they divide by anything.
  cellCount_ = static_cast<std::size_t>(deviceBytes / cellBytes_ + (deviceBytes % cellBytes_ != 0));
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  for (auto& layer : layers_) std::vector<Layer>().swap(layer);
  totals_ = {};
  edges_.clear();
  verdicts_.clear();
}

// Keeps the verdict texts, because they may arrive before the Device message that calls this;
// BeginRun is what drops them.
void DriveMap::ForgetCheck(RawCheck check) {
  std::vector<Layer>().swap(layers_[Index(check)]);
  totals_[Index(check)] = {};
  std::erase_if(edges_, [check](const EdgeMark& e) { return e.check == check; });
}

void DriveMap::BeginRun(RawCheck check) {
  ForgetCheck(check);
  std::erase_if(verdicts_, [check](const auto& v) { return v.first == check; });
  // Back to the default, so a run that says nothing about its positions is placed on the map.
  offDevice_[Index(check)] = false;
}

void DriveMap::Device(RawCheck check, uint64_t deviceBytes, uint32_t sectorBytes) {
  // Another size is another drive: nothing found on the last one belongs to this one.
  if (deviceBytes != deviceBytes_) {
    // Taken out first because Reset clears the list; only this check's own texts are put back.
    const auto keep = std::move(verdicts_);
    Reset(deviceBytes);
    for (const auto& v : keep)
      if (v.first == check) verdicts_.push_back(v);  // said before this run's Device
  } else {
    ForgetCheck(check);
  }
  sectorBytes_ = sectorBytes;
  // Must follow the branches above, as both of them zero the totals and this flag with them.
  totals_[Index(check)].started = true;
}

// The last cell ends with the device, not at a full cell's length.
uint64_t DriveMap::CellEnd(std::size_t cell) const {
  return cell + 1 >= cellCount_ ? deviceBytes_ : (cell + 1) * cellBytes_;
}

void DriveMap::Region(const RegionResult& r) {
  if (cellCount_ == 0 || r.length == 0 || r.offset >= deviceBytes_) return;
  const std::size_t ci = Index(r.check);
  if (ci >= kCheckCount) return;
  // The length is cut to what is left of the device before it is added, so the sum cannot overflow
  // however long the region claims to be.
  const uint64_t end = r.offset + std::min(r.length, deviceBytes_ - r.offset);
  const uint64_t length = end - r.offset;
  const VerdictBits bit = Bit(r.verdict);
  const bool good = r.verdict == RegionVerdict::kGood;

  // Totals come before the off-device return below, so they take in every accepted region, whether
  // or not it can be drawn.
  CheckTotals& t = totals_[ci];
  ++t.regions;
  if (good) t.goodBytes += length;
  if (bit & kBadBits) t.badBytes += length;
  if (bit & kCounterfeitBits) t.counterfeitBytes += length;
  if (r.verdict == RegionVerdict::kNotRestored) t.notRestoredBytes += length;
  if (r.verdict == RegionVerdict::kUntouched) t.untouchedBytes += length;
  if (r.verdict == RegionVerdict::kSlowRead) t.slowReadBytes += length;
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
  // Such offsets are not places on the drive, so no cell may be marked from them.
  if (offDevice_[ci]) return;

  auto& layer = layers_[ci];
  // The layer is allocated on a check's first placed finding; an empty layer is how Merge knows to
  // skip the check.
  if (layer.empty()) layer.assign(cellCount_, Layer{});
  const double writeMBps = MBps(static_cast<double>(length), static_cast<double>(writeNs));
  // Spreads the region over each cell it touches, with time in proportion to the overlap. With 2
  // MiB cells, 3 MiB from offset 1 MiB written in 30 ms gives cell 0 1 MiB and 10 ms, and cell 1 2
  // MiB and 20 ms.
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
      // Zero stands for "none yet", so the first timed write has to be taken whatever its speed.
      // The figure is the whole region's rate, the same in all the cells it touches.
      if (l.slowestWrite == 0 || writeMBps < l.slowestWrite)
        l.slowestWrite = static_cast<float>(writeMBps);
    }
    if (readNs > 0) {
      l.readMiB += static_cast<float>(mib);
      l.readSec += static_cast<float>(static_cast<double>(readNs) * part / kSecondNs);
    }
  }
}

// Adds time and volume as Region does, but sets no verdict bit and leaves regions and touchedMiB
// alone. A cell with nothing but samples therefore stays kUntested in Merge, while one that also
// has a good verdict takes its shade from them.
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
  // Cells already filled are dropped too. Switching back later does not restore them; the layer
  // starts afresh with the next finding.
  if (!onDevice) std::vector<Layer>().swap(layers_[ci]);
}

void DriveMap::Edge(RawCheck check, EdgeKind kind, uint64_t offset) {
  // An offset equal to the device's size is accepted, since an edge may lie at the very end.
  if (offset > deviceBytes_) return;
  // One mark per check and kind: a later one moves the earlier instead of adding to the list.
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
    // These kinds leave the map unchanged. They are listed instead of caught by a default, so a
    // compiler that warns about unhandled enumerators can point out a new kind.
    case raw::MessageKind::kLine:
    case raw::MessageKind::kProgress:
    case raw::MessageKind::kFraction:
    case raw::MessageKind::kEnd:
    case raw::MessageKind::kBusy:
    case raw::MessageKind::kUnmount:
    case raw::MessageKind::kMount:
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
  // Identity facts and result lines do not count as content; a sweep row, a verdict or a started
  // check does.
  if (!sweep_.empty() || !verdicts_.empty()) return false;
  for (const CheckTotals& t : totals_)
    if (t.started) return false;
  return true;
}

// Needs first < endCell <= cellCount(), as endCell - 1 is looked up and the layers are indexed
// without a check.
CellView DriveMap::Merge(std::size_t first, std::size_t endCell, unsigned checks) const {
  CellView v;
  v.offset = CellStart(first);
  v.length = CellEnd(endCell - 1) - v.offset;
  double writeMiB = 0, writeSec = 0, readMiB = 0, readSec = 0, touched = 0;
  float slowest = 0;
  for (std::size_t ci = 0; ci < kCheckCount; ++ci) {
    const auto& layer = layers_[ci];
    // Bit ci of `checks` selects the check with that index; the default of all ones takes every
    // layer.
    if (layer.empty() || (checks & (1u << ci)) == 0) continue;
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
  // Total volume over total time, not a mean of rates: 10 MiB in 1 s and 10 MiB in 0.1 s make
  // about 18.2 MB/s, not 55.
  v.writeMBps = writeSec > 0 ? writeMiB / writeSec : 0;
  v.readMBps = readSec > 0 ? readMiB / readSec : 0;
  v.slowestWriteMBps = slowest;
  // Summed over checks and repeated regions, so this can exceed the stretch's length.
  v.testedBytes = touched * static_cast<double>(kMiB);

  // From here the order of the tests is the ranking: the gravest finding of any selected check
  // decides the class.
  VerdictBits all = 0;
  for (VerdictBits b : v.verdicts) all |= b;
  if (all & Bit(RegionVerdict::kNotRestored))
    v.cls = CellClass::kNotRestored;
  else if (all & kCounterfeitBits)
    v.cls = CellClass::kCounterfeit;
  else if (all & kBadBits)
    v.cls = CellClass::kBad;
  else if (all & Bit(RegionVerdict::kGood)) {  // a speed alone, without a verdict, is no finding
    // One slow write is enough, even if the mean is high. Slow reads lead here only through their
    // verdict bit, and only beside a good one.
    if ((slowest > 0 && slowest < kSlowMBps) || (all & Bit(RegionVerdict::kSlowRead)))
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
  // With no more stretches than cells each gets at least one, as Merge requires; with no cells the
  // loop does not run and nothing is divided by zero.
  n = std::min(n, cellCount_);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Each stretch ends where the next begins, so uneven divisions leave no gap: 10 cells in 3
    // stretches are 0–2, 3–5 and 6–9.
    const std::size_t first = i * cellCount_ / n;
    const std::size_t end = (i + 1) * cellCount_ / n;
    out.push_back(Merge(first, end));
  }
  return out;
}

std::vector<SpeedPoint> DriveMap::Curve(std::size_t n, unsigned checks) const {
  std::vector<SpeedPoint> out;
  n = std::min(n, cellCount_);
  for (std::size_t i = 0; i < n; ++i) {
    const CellView c = Merge(i * cellCount_ / n, (i + 1) * cellCount_ / n, checks);
    out.push_back({c.offset, c.length, c.writeMBps, c.readMBps});
  }
  return out;
}

// Checks that are off the device are left out although their totals hold times, because the curve
// has no points for them.
bool DriveMap::HasSpeeds() const {
  for (std::size_t ci = 0; ci < kCheckCount; ++ci)
    if (!offDevice_[ci] && (totals_[ci].writeNs > 0 || totals_[ci].readNs > 0)) return true;
  return false;
}

uint64_t DriveMap::RealCapacity() const {
  // The first such mark in the list wins, whichever check set it.
  for (const EdgeMark& e : edges_)
    if (e.kind == EdgeKind::kRealCapacity) return e.offset;
  return 0;
}

std::size_t DriveMap::MemoryBytes() const {
  std::size_t bytes = sizeof *this;
  // Counts capacity, not size, since reserved room takes memory as well.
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
  // The map comes first here and in the calls below, so a next sink that looks at the map finds it
  // already up to date.
  map_.AddLine(text);
  if (next_ != nullptr) next_->Line(text);
}
void MapSink::Progress(const std::string& text) {
  // Only passed on; the map keeps no progress.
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

}  // namespace korvane::map
