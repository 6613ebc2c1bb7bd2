// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/history/history_record.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>

#include "engine/checks/check_list.h"
#include "engine/drive/volume_info.h"
#include "engine/drive/volume_services.h"
#include "engine/raw/raw_opening.h"
#include "engine/raw/raw_protocol.h"

namespace korvane::history {

namespace {

// Turns the result of a finished drive check into a run for the history, and works out from a
// stick's stored runs what has changed since. FromDriveMap sums the checks that count, picks one
// verdict, takes the speeds and packs a reduced map through SummaryOf and EncodeMapSummary.
// PassportOf goes the other way: it reads the newest runs from a Store, compares them, and decodes
// their summaries until one yields a speed curve. Encoder and decoder share one byte layout and
// must change together.
constexpr char kSummaryMagic[4] = {'K', 'M', 'S', '1'};
// Bound on what a summary inflates to: a damaged length field must not allocate a lot.
constexpr std::size_t kMaxSummaryBytes = 64 * 1024;

void PutU16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}
// The casts through unsigned char stop sign extension: a byte 0xF0 held in a signed char would
// otherwise set all the high bits. The caller makes sure that at + 1 lies inside the string.
uint16_t GetU16(const std::string& in, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(in[at]) |
                               (static_cast<unsigned char>(in[at + 1]) << 8));
}
// Speeds in tenths of a MB/s: the curve is drawn, not computed with.
uint16_t Tenths(float mbps) {
  const double t = std::round(static_cast<double>(mbps) * 10.0);
  // Clamped before the cast, since converting an out-of-range double to an integer is undefined.
  // 12.34 MB/s is kept as 123, and everything above 6553.5 MB/s becomes 65535.
  return static_cast<uint16_t>(std::clamp(t, 0.0, 65535.0));
}

// The whole device's size: the stick claims it, whatever partition the check ran on.
uint64_t DiskBytes(const DriveFacts& facts) {
  const std::string& disk = facts.disk.empty() ? facts.blockDevice : facts.disk;
  const auto slash = disk.find_last_of('/');
  const std::string name = slash == std::string::npos ? disk : disk.substr(slash + 1);
  // The name becomes part of a sysfs path, so one holding ".." is not used and the size from the
  // facts stands in.
  if (!name.empty() && name.find("..") == std::string::npos) {
    std::ifstream in("/sys/class/block/" + name + "/size");
    uint64_t sectors = 0;
    // sysfs counts in 512-byte sectors whatever the device's own block size: 62500000 sectors are
    // 32000000000 bytes. An unreadable or zero count falls through to the facts.
    if (in >> sectors && sectors > 0) return sectors * 512;
  }
  return facts.sizeBytes;
}

// The bytes over the time the stretches past the cache took: past the cache's end where a
// check found it, else past the first tenth (the fill writes the drive front to back, so
// position is time there). Time-weighted, not a median of the stretches' speeds: a stick that
// takes bursts fast and then waits is as fast as its waits let it be.
double PastTheCache(const std::vector<map::SpeedPoint>& curve, uint64_t cacheEnd, bool write) {
  std::size_t from = 0;
  if (cacheEnd > 0) {
    while (from < curve.size() && curve[from].offset + curve[from].length <= cacheEnd) ++from;
  } else {
    std::size_t timed = 0;
    for (const map::SpeedPoint& p : curve) timed += (write ? p.writeMBps : p.readMBps) > 0;
    std::size_t skip = timed >= 4 ? std::max<std::size_t>(1, timed / 10) : 0;
    for (; from < curve.size() && skip > 0; ++from)
      if ((write ? curve[from].writeMBps : curve[from].readMBps) > 0) --skip;
  }
  double mib = 0, seconds = 0;
  for (std::size_t i = from; i < curve.size(); ++i) {
    const double mbps = write ? curve[i].writeMBps : curve[i].readMBps;
    if (mbps <= 0) continue;
    const double m = static_cast<double>(curve[i].length) / map::kMiB;
    mib += m;
    seconds += m / mbps;
  }
  return seconds > 0 ? mib / seconds : 0;
}

bool Beyond(double before, double now) {
  // Zero means no speed was measured, which is not a change. The comparison is strict: from 20 to
  // 16 MB/s is exactly a fifth and does not count, from 20 to 15.9 does.
  return before > 0 && now > 0 && std::fabs(now - before) > kSpeedChange * before;
}

}  // namespace

MapSummary SummaryOf(const map::DriveMap& map) {
  MapSummary s;
  s.deviceBytes = map.deviceBytes();
  for (const map::CellView& c : map.Cells(kSummaryCells))
    s.cells.push_back(static_cast<uint8_t>(c.cls));
  // Without speeds the curve stays empty, which is how PassportOf knows to look further back.
  if (map.HasSpeeds())
    for (const map::SpeedPoint& p : map.Curve(kSummaryPoints))
      s.curve.emplace_back(static_cast<float>(p.writeMBps), static_cast<float>(p.readMBps));
  return s;
}

// Layout before compression: 4 bytes of magic, 8 of device size, two 16-bit counts, one byte per
// cell, then 4 bytes per curve point. 256 cells and 128 points make 16 + 256 + 512 = 784 bytes.
std::string EncodeMapSummary(const MapSummary& summary) {
  std::string raw(kSummaryMagic, 4);
  for (int i = 0; i < 8; ++i)
    raw.push_back(static_cast<char>((summary.deviceBytes >> (8 * i)) & 0xFF));
  const std::size_t cells = std::min<std::size_t>(summary.cells.size(), 0xFFFF);
  const std::size_t points = std::min<std::size_t>(summary.curve.size(), 0xFFFF);
  PutU16(&raw, static_cast<uint16_t>(cells));
  PutU16(&raw, static_cast<uint16_t>(points));
  raw.append(reinterpret_cast<const char*>(summary.cells.data()), cells);
  for (std::size_t i = 0; i < points; ++i) {
    PutU16(&raw, Tenths(summary.curve[i].first));
    PutU16(&raw, Tenths(summary.curve[i].second));
  }
  // zlib: the raw size first (four bytes), then the deflated bytes.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  // Sized for the worst case. compress2 replaces `size` with what it really wrote, and the resize
  // below cuts the string to that.
  std::string out(4 + size, '\0');
  const uint32_t rawSize = static_cast<uint32_t>(raw.size());
  std::memcpy(out.data(), &rawSize, 4);
  if (compress2(reinterpret_cast<Bytef*>(out.data() + 4), &size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                9) != Z_OK)
    return {};
  out.resize(4 + size);
  return out;
}

std::optional<MapSummary> DecodeMapSummary(const std::string& bytes) {
  if (bytes.size() < 4) return std::nullopt;
  uint32_t rawSize = 0;
  std::memcpy(&rawSize, bytes.data(), 4);
  // The fixed header is 16 bytes, so this lower bound is what keeps the reads of the size and the
  // counts below inside the buffer.
  if (rawSize < 16 || rawSize > kMaxSummaryBytes) return std::nullopt;
  std::string raw(rawSize, '\0');
  uLongf size = rawSize;
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                 reinterpret_cast<const Bytef*>(bytes.data() + 4),
                 static_cast<uLong>(bytes.size() - 4)) != Z_OK ||
      size != rawSize || std::memcmp(raw.data(), kSummaryMagic, 4) != 0)
    return std::nullopt;
  MapSummary s;
  for (int i = 0; i < 8; ++i)
    s.deviceBytes |= static_cast<uint64_t>(static_cast<unsigned char>(raw[4 + i])) << (8 * i);
  const std::size_t cells = GetU16(raw, 12), points = GetU16(raw, 14);
  // The two counts must account for the length exactly. The loops below index by them without
  // further checks, so a count that is too large has to be refused here.
  if (raw.size() != 16 + cells + points * 4) return std::nullopt;
  s.cells.assign(raw.begin() + 16, raw.begin() + 16 + static_cast<std::ptrdiff_t>(cells));
  // A cell is used as a class number, so one value outside the known classes rejects the whole
  // summary.
  for (uint8_t c : s.cells)
    if (c >= map::kClassCount) return std::nullopt;
  for (std::size_t i = 0; i < points; ++i) {
    const std::size_t at = 16 + cells + i * 4;
    s.curve.emplace_back(GetU16(raw, at) / 10.0f, GetU16(raw, at + 2) / 10.0f);
  }
  return s;
}

std::string UnnamedModel(const DriveFacts& facts) {
  const auto base = [](const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  };
  switch (facts.kind) {
    case DriveKind::kLoop:
      // The image, not the loop number: that changes each time it is attached.
      return base(facts.backingFile.empty() ? facts.disk : facts.backingFile);
    case DriveKind::kMemoryCard:
      return facts.cardType;
    case DriveKind::kVirtual:
    case DriveKind::kUnknown:
      return base(facts.disk.empty() ? facts.blockDevice : facts.disk);
    default:
      return "";
  }
}

RunRecord StickOf(const DriveFacts& facts, const std::string& fileSystem) {
  RunRecord r;
  r.serial = facts.serial;
  r.vidPid = facts.vidPid;
  r.vendor = facts.vendor;
  // A stick that names no model (a card, an image) is named by what it is in no language: the
  // key is made of it, and the same stick must be the same whatever language the run spoke.
  r.model = facts.model.empty() && facts.vendor.empty() ? UnnamedModel(facts) : facts.model;
  r.claimedBytes = DiskBytes(facts);
  r.fileSystem = fileSystem;
  r.port = facts.busPath;
  return r;
}

namespace {

// What the checks of one job found and moved, summed over the checks that ran.
struct CheckSums {
  // Sums in bytes, except `regions`, a count that tells a check which got somewhere from one that
  // only started.
  uint64_t bad = 0, notRestored = 0, counterfeit = 0, regions = 0;
  uint64_t writeBytes = 0, writeNs = 0, readBytes = 0, readNs = 0;
  bool anyStarted = false;
};

bool Ran(unsigned checks, RawCheck check) {
  return (checks & (1u << static_cast<unsigned>(check))) != 0;
}

// The checks that ran, by their words ("scan+capacity"), and their sums.
CheckSums SumChecks(const map::DriveMap& map, unsigned checks, std::string* names) {
  CheckSums sums;
  for (const checks::CheckInfo& info : checks::InWordOrder()) {
    const RawCheck check = info.id;
    const char* name = info.word;
    const map::CheckTotals& t = map.totals(check);
    if (!t.started || !Ran(checks, check)) continue;
    sums.anyStarted = true;
    sums.regions += t.regions;
    *names += (names->empty() ? "" : "+") + std::string(name);
    sums.bad += t.badBytes;
    sums.notRestored += t.notRestoredBytes;
    sums.counterfeit += t.counterfeitBytes;
    sums.writeBytes += t.writeBytes;
    sums.writeNs += t.writeNs;
    // The scan reads each MiB back the moment it wrote it: what answers is a cache (the
    // stick's, or the page cache under a file-backed device), not the flash.
    if (check == RawCheck::kScan) continue;
    sums.readBytes += t.readBytes;
    sums.readNs += t.readNs;
  }
  return sums;
}

// The worst that was found comes first: data not back, then a counterfeit, then bad blocks.
const char* VerdictOf(const CheckSums& sums, uint64_t realCapacity, int exitStatus, bool hasSweep) {
  // The exit status alone is enough here, even when the map holds no such bytes.
  if (sums.notRestored > 0 || exitStatus == raw::kExitNotRestored) return kVerdictNotRestored;
  if (sums.counterfeit > 0 || realCapacity > 0) return kVerdictCounterfeit;
  if (sums.bad > 0) return kVerdictBadBlocks;
  // Asked only after the findings, so a check stopped halfway that met bad blocks still reports
  // the bad blocks.
  if (exitStatus == raw::kExitStopped) return kVerdictStopped;
  // Also for a check that started but covered no region, and for a map with neither a started
  // check nor a sweep: there is nothing to judge.
  if (exitStatus == raw::kExitCannotRun || exitStatus == raw::kExitUsage ||
      (!sums.anyStarted && !hasSweep) || (sums.anyStarted && sums.regions == 0))
    return kVerdictCannotRun;
  return sums.anyStarted ? kVerdictOk : kVerdictMeasured;
}

double MBps(uint64_t bytes, uint64_t ns) {
  // A count of 100 * kMiB bytes in 2000000000 ns gives 50. No time gives 0, which Compare takes as
  // not measured.
  return ns == 0 ? 0.0 : static_cast<double>(bytes) / map::kMiB / (static_cast<double>(ns) / 1e9);
}

// A sweep alone: its rows, and its largest block as the nearest to a plain copy.
void TakeSweep(const std::vector<map::SweepRow>& sweep, RunRecord* r) {
  for (const map::SweepRow& row : sweep)
    r->blocks.push_back({row.blockBytes, row.writeKBps, row.readKBps});
  const auto largest = std::max_element(
      sweep.begin(), sweep.end(),
      [](const map::SweepRow& a, const map::SweepRow& b) { return a.blockBytes < b.blockBytes; });
  r->writeMBps = largest->writeKBps / 1024.0;
  r->readMBps = largest->readKBps / 1024.0;
}

}  // namespace

RunRecord FromDriveMap(const map::DriveMap& map, const DriveFacts* facts,
                       const std::string& fileSystem, int exitStatus, int64_t when,
                       unsigned checks) {
  RunRecord r = facts != nullptr ? StickOf(*facts, fileSystem) : RunRecord{};
  r.fileSystem = fileSystem;
  r.when = when;
  if (r.claimedBytes == 0) r.claimedBytes = map.deviceBytes();

  const CheckSums sums = SumChecks(map, checks, &r.check);
  if (r.check.empty() && !map.sweep().empty()) r.check = "sweep";
  for (const auto& [check, text] : map.verdicts())
    if (Ran(checks, check)) r.verdictWords += (r.verdictWords.empty() ? "" : "\n") + text;

  r.badMiB = (sums.bad + sums.notRestored + map::kMiB - 1) / map::kMiB;
  const bool capacityRan = Ran(checks, RawCheck::kCapacity);
  const uint64_t realCapacity = capacityRan ? map.RealCapacity() : 0;
  if (realCapacity > 0)
    r.realBytes = realCapacity;
  else if (map.totals(RawCheck::kCapacity).started && capacityRan &&
           exitStatus != raw::kExitStopped && exitStatus != raw::kExitCannotRun)
    r.realBytes = r.claimedBytes;
  r.verdict = VerdictOf(sums, realCapacity, exitStatus, !map.sweep().empty());

  r.writeMBps = MBps(sums.writeBytes, sums.writeNs);
  r.readMBps = MBps(sums.readBytes, sums.readNs);
  if (!sums.anyStarted && !map.sweep().empty()) TakeSweep(map.sweep(), &r);
  if (!sums.anyStarted) return r;  // a sweep: no map of its own
  // Only this run's checks: the window's map still holds what earlier checks timed, and a
  // check that timed nothing (the capacity check) has no speed to keep.
  if (sums.writeNs + sums.readNs > 0) {
    uint64_t cacheEnd = 0;
    for (const map::EdgeMark& e : map.edges())
      if (e.kind == EdgeKind::kCacheEnd && Ran(checks, e.check)) cacheEnd = e.offset;
    const unsigned scan = 1u << static_cast<unsigned>(RawCheck::kScan);
    if (sums.writeNs > 0)
      r.sustainedWriteMBps = PastTheCache(map.Curve(kSummaryPoints, checks), cacheEnd, true);
    if (sums.readNs > 0)
      r.sustainedReadMBps =
          PastTheCache(map.Curve(kSummaryPoints, checks & ~scan), cacheEnd, false);
  }
  if (!map.empty() || map.HasSpeeds()) r.mapSummary = EncodeMapSummary(SummaryOf(map));
  return r;
}

RunRecord FromDriveMap(const map::DriveMap& map, const std::string& target, int exitStatus) {
  const std::string device = ResolveScanTarget(target).device;
  std::optional<DriveFacts> facts;
  std::string fileSystem, mount;
  if (!device.empty()) {
    facts = ReadDriveFacts(device);
    if (const auto entry = FindMountOfDevice(device)) {
      fileSystem = entry->fsType;
      mount = entry->mountPoint;
      // By the name the window gives it: "exFAT" rather than the FUSE driver's "fuseblk".
      std::string name;
      if (GetVolumeInformation(mount, nullptr, &name) && !name.empty()) fileSystem = name;
    }
  }
  if (mount.empty())
    if (const auto entry = FindMount(target)) mount = entry->mountPoint;
  RunRecord r = FromDriveMap(map, facts ? &*facts : nullptr, fileSystem, exitStatus,
                             static_cast<int64_t>(std::time(nullptr)));
  r.testedMount = mount;
  return r;
}

bool WorthKeeping(const RunRecord& run) {
  return run.verdict != kVerdictCannotRun;
}

// Fields are filled only where something changed and stay zero otherwise, which is what
// Changes::any relies on.
Changes Compare(const RunRecord& before, const RunRecord& now) {
  Changes c;
  if (Beyond(before.writeMBps, now.writeMBps)) {
    c.writeBefore = before.writeMBps;
    c.writeNow = now.writeMBps;
  }
  if (Beyond(before.readMBps, now.readMBps)) {
    c.readBefore = before.readMBps;
    c.readNow = now.readMBps;
  }
  // Only growth is reported. A run with fewer bad MiBs than the one before leaves this at zero.
  if (now.badMiB > before.badMiB) c.newBadMiB = now.badMiB - before.badMiB;
  if (before.claimedBytes > 0 && now.claimedBytes > 0 && before.claimedBytes != now.claimedBytes) {
    c.claimedBefore = before.claimedBytes;
    c.claimedNow = now.claimedBytes;
  }
  if (before.realBytes > 0 && now.realBytes > 0 && before.realBytes != now.realBytes) {
    c.realBefore = before.realBytes;
    c.realNow = now.realBytes;
  }
  return c;
}

Outcome PassportOf(Store& store, const RunRecord& now, Passport* passport) {
  *passport = Passport{};
  const std::string key = StickKey(now);
  StickRow row;
  bool found = false;
  if (Outcome o = store.Stick(key, &row, &found); !o.ok()) return o;
  if (found) {
    passport->runs = row.runs;
    passport->lastRun = row.lastRun;
    passport->lastVerdict = row.lastVerdict;
    // The last ten: the latest speed curve may lie behind a few sweeps, which keep none.
    std::vector<RunRecord> last;
    if (Outcome o = store.LastRuns(key, 10, &last); !o.ok()) return o;
    if (!last.empty()) {
      // Like with like: the last run against the last one of the same check before it (a scan
      // writes at another speed than a fill, a sweep's largest block at another again).
      RunRecord before;
      bool found = false;
      if (Outcome o = store.PreviousRun(key, last[0].check, last[0], &before, &found); !o.ok())
        return o;
      if (found) {
        passport->changes = Compare(before, last[0]);
        passport->comparedCheck = last[0].check;
      }
      // The stick as it is now against its last run: a size changed since.
      const Changes sinceLast = Compare(last[0], now);
      if (sinceLast.claimedNow > 0) {
        passport->changes.claimedBefore = sinceLast.claimedBefore;
        passport->changes.claimedNow = sinceLast.claimedNow;
      }
      for (const RunRecord& run : last) {
        const auto summary = DecodeMapSummary(run.mapSummary);
        if (summary && !summary->curve.empty()) {
          passport->lastCurve = summary->curve;
          break;
        }
      }
    }
  }
  return store.OtherSizes(now.serial, now.claimedBytes, &passport->otherSizes);
}

}  // namespace korvane::history
