// SPDX-License-Identifier: GPL-3.0-or-later
// A picture of the drive as data: what the raw checks found at each position, merged into a
// bounded number of cells, with the speeds, the marked edges, the block-size sweep and the
// verdicts. No drawing here: the window paints it with Qt, the report writer as SVG.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/raw/raw_protocol.h"
#include "engine/raw/raw_sink.h"

namespace korvane::map {

inline constexpr uint64_t kMiB = 1ull << 20;
inline constexpr std::size_t kCheckCount = kRawCheckCount;

// What a cell shows, weakest first: where two findings meet in one cell the later in this list
// wins (a single bad MiB makes its cell bad; data not written back outranks everything).
enum class CellClass : uint8_t {
  kUntested,     // nothing known yet
  kUntouched,    // a check left it alone on purpose (the capacity check's first MiB)
  kGoodUntimed,  // kept its data; no speed measured there (the capacity check's samples)
  kGood1,        // kept its data; written at the slowest of the good speed classes
  kGood2,
  kGood3,
  kGood4,        // the fastest
  kSlow,         // kept its data, but some write there was slower than kSlowMBps, or it read
                 // far slower than the rest of the drive
  kBad,          // did not keep it, or a transfer failed
  kCounterfeit,  // past the real capacity of a counterfeit drive
  kNotRestored,  // its old data could not be written back
};
inline constexpr std::size_t kClassCount = 11;

// Speeds are MB/s with 1 MB = 1024 KB = 1 MiB, the result list's units. A timed write slower
// than this marks its cell slow; the good classes start at their lower bounds.
inline constexpr double kSlowMBps = 3.0;
inline constexpr std::array<double, 4> kGoodClassFloorMBps = {3.0, 10.0, 30.0, 100.0};

struct ClassStyle {
  CellClass cls;
  uint32_t rgb;       // 0xRRGGBB
  const char* label;  // for the legend, with the MB/s bounds where there are any
  const char* name;   // for JSON
};
// Every class, in CellClass order.
const std::array<ClassStyle, kClassCount>& ClassStyles();
const ClassStyle& StyleOf(CellClass cls);

// Verdicts seen in a cell, one bit per RegionVerdict, per check.
using VerdictBits = uint16_t;
inline constexpr VerdictBits Bit(RegionVerdict v) {
  return static_cast<VerdictBits>(1u << static_cast<unsigned>(v));
}

// A stretch of the drive as the picture shows it.
struct CellView {
  uint64_t offset = 0;
  uint64_t length = 0;
  CellClass cls = CellClass::kUntested;
  double writeMBps = 0;         // mean over the timed writes inside; 0: none timed
  double readMBps = 0;          // likewise for reads
  double slowestWriteMBps = 0;  // of the slowest timed write inside; 0: none timed
  double testedBytes = 0;       // bytes some check reported on
  std::array<VerdictBits, kCheckCount> verdicts{};
};

// A point of the speed curve: the mean speeds of a stretch of the drive (0: nothing timed).
struct SpeedPoint {
  uint64_t offset = 0;
  uint64_t length = 0;
  double writeMBps = 0;
  double readMBps = 0;
};

struct EdgeMark {
  RawCheck check;
  EdgeKind kind;
  uint64_t offset;
};

// One row of the block-size sweep, in the result list's KB/s.
struct SweepRow {
  uint32_t blockBytes = 0;
  double writeKBps = 0;
  double readKBps = 0;
};

// Exact totals of one check's regions, for the summary and the report.
struct CheckTotals {
  bool started = false;  // a Device message came
  uint64_t regions = 0;
  uint64_t goodBytes = 0;
  uint64_t badBytes = 0;  // bad, unreadable, zeros, changed, corrupt
  uint64_t counterfeitBytes = 0;
  uint64_t notRestoredBytes = 0;
  uint64_t untouchedBytes = 0;
  uint64_t slowReadBytes = 0;            // read far slower than the rest of the drive
  uint64_t writeBytes = 0, writeNs = 0;  // timed writes
  uint64_t readBytes = 0, readNs = 0;    // timed reads
};

class DriveMap {
 public:
  // At most this many cells are kept, whatever the drive's size (each a whole number of MiB).
  static constexpr std::size_t kMaxCells = 65536;
  // The result lines kept for a report: the first and the last this many each.
  static constexpr std::size_t kKeptLines = 4000;

  // What the checks say (raw_sink.h). A Device of another size starts a new drive; a Device of
  // the same size forgets what that check found before.
  void Device(RawCheck check, uint64_t deviceBytes, uint32_t sectorBytes);
  void Region(const RegionResult& region);
  void Edge(RawCheck check, EdgeKind kind, uint64_t offset);
  void Verdict(RawCheck check, const std::string& text);
  // `bytes` from `offset` on took `ns` to write (or read back): a speed for the curve and the
  // cells' shades, with no verdict of its own.
  void SpeedSample(RawCheck check, bool write, uint64_t offset, uint64_t bytes, uint64_t ns);
  // Whether `check`'s positions are places on the device (the default). Where they are not (a
  // fill whose file system does not say where its files lie), its findings count in the totals
  // and verdicts but are placed on neither the map nor the curve.
  void SetDevicePositions(RawCheck check, bool onDevice);
  // A D, R, E, S, O or V message; lines and progress are passed by.
  void Apply(const raw::Message& message);
  // A new run of `check` starts: what it found and said before is forgotten.
  void BeginRun(RawCheck check);

  void BeginSweep();
  void AddSweepRow(const SweepRow& row);

  // Facts that name the drive (mount point, file system, maker, model, …), shown in this order:
  // the first `inSummary` in the summary, all of them in the report.
  void SetIdentity(std::vector<std::pair<std::string, std::string>> facts,
                   std::size_t inSummary = SIZE_MAX);
  std::size_t identityInSummary() const { return identityInSummary_; }
  // A result line for the report.
  void AddLine(const std::string& line);

  uint64_t deviceBytes() const { return deviceBytes_; }
  uint32_t sectorBytes() const { return sectorBytes_; }
  uint64_t cellBytes() const { return cellBytes_; }
  std::size_t cellCount() const { return cellCount_; }
  bool empty() const;

  // The drive cut into `n` stretches (fewer when it has fewer cells; none before a Device),
  // covering it whole, in order, each a run of whole cells.
  std::vector<CellView> Cells(std::size_t n) const;
  // The speed curve in `n` stretches likewise; of the checks in `checks` only (a bit
  // 1 << RawCheck each), where a run's own speeds are wanted apart from earlier checks'.
  std::vector<SpeedPoint> Curve(std::size_t n, unsigned checks = ~0u) const;
  // Whether any timed write or read has come.
  bool HasSpeeds() const;

  const std::vector<EdgeMark>& edges() const { return edges_; }
  // The real capacity a counterfeit check found; 0 when none was marked.
  uint64_t RealCapacity() const;
  const std::vector<SweepRow>& sweep() const { return sweep_; }
  const std::vector<std::pair<RawCheck, std::string>>& verdicts() const { return verdicts_; }
  const std::vector<std::pair<std::string, std::string>>& identity() const { return identity_; }
  const CheckTotals& totals(RawCheck check) const { return totals_[Index(check)]; }
  // The kept lines, and how many were left out between the first and the last kKeptLines.
  std::vector<std::string> Lines() const;
  uint64_t omittedLines() const { return omittedLines_; }

  // What the model holds in memory, in bytes (its cells dominate).
  std::size_t MemoryBytes() const;

 private:
  // One check's findings in one cell. Floats: display figures, four bytes each.
  struct Layer {
    float writeMiB = 0, writeSec = 0;
    float readMiB = 0, readSec = 0;
    float touchedMiB = 0;
    float slowestWrite = 0;  // MB/s; 0: none timed
    VerdictBits verdicts = 0;
  };
  static std::size_t Index(RawCheck check) { return static_cast<std::size_t>(check); }
  void Reset(uint64_t deviceBytes);
  void ForgetCheck(RawCheck check);
  uint64_t CellStart(std::size_t cell) const { return cell * cellBytes_; }
  uint64_t CellEnd(std::size_t cell) const;
  CellView Merge(std::size_t firstCell, std::size_t endCell, unsigned checks = ~0u) const;

  uint64_t deviceBytes_ = 0;
  uint32_t sectorBytes_ = 0;
  uint64_t cellBytes_ = 0;
  std::size_t cellCount_ = 0;
  // Per check; empty until that check reports a region.
  std::array<std::vector<Layer>, kCheckCount> layers_;
  std::array<CheckTotals, kCheckCount> totals_{};
  std::array<bool, kCheckCount> offDevice_{};
  std::vector<EdgeMark> edges_;
  std::vector<SweepRow> sweep_;
  std::vector<std::pair<RawCheck, std::string>> verdicts_;
  std::vector<std::pair<std::string, std::string>> identity_;
  std::size_t identityInSummary_ = SIZE_MAX;
  std::vector<std::string> firstLines_, lastLines_;  // lastLines_: a ring
  std::size_t lastNext_ = 0;
  uint64_t omittedLines_ = 0;
};

// Passes what a raw check says on to a map (and its lines, too), then to `next` (may be null).
class MapSink : public RawSink {
 public:
  MapSink(DriveMap& map, RawSink* next) : map_(map), next_(next) {}
  void Line(const std::string& text) override;
  void Progress(const std::string& text) override;
  void Fraction(RawCheck check, uint32_t permille) override {
    if (next_ != nullptr) next_->Fraction(check, permille);
  }
  void Device(RawCheck check, uint64_t deviceBytes, uint32_t sectorBytes) override;
  void Region(const RegionResult& region) override;
  void Edge(RawCheck check, EdgeKind kind, uint64_t offset) override;
  void Speed(RawCheck check, SpeedPhase phase, uint64_t offset, uint64_t bytes,
             uint64_t ns) override;
  void Positions(RawCheck check, PositionKind kind) override;
  void Verdict(RawCheck check, const std::string& text) override;
  void Busy() override {
    if (next_ != nullptr) next_->Busy();
  }

 private:
  DriveMap& map_;
  RawSink* next_;
};

// Words for the picture: the name of a check, of a verdict, a stretch's extent ("12–13 MiB"), a
// speed ("21.3 MiB/s").
const char* CheckName(RawCheck check);
const char* VerdictName(RegionVerdict verdict);
const char* EdgeName(EdgeKind kind);
std::string Extent(uint64_t offset, uint64_t length);
std::string Speed(double mbps);
// What a cell shows, in words (its range, speeds and findings), for a tooltip or a table.
std::string DescribeCell(const CellView& cell);
// The summary above the picture: the drive, its capacity, each check's verdicts in full.
std::string Summary(const DriveMap& map);

}  // namespace korvane::map
