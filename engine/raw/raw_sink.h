// SPDX-License-Identifier: GPL-3.0-or-later
// Where a raw check's results go while it runs: lines for the result list, a progress text, and
// the facts a picture of the drive is drawn from (what each region did, where the edges lie).
// korvane-raw turns them into protocol messages (raw_protocol.h); tests record them. Called only
// on the working thread, and never while a file system is frozen.
#pragma once

#include <cstdint>
#include <string>

#include "engine/checks/check_list.h"

namespace korvane {

// What a region of the drive showed.
enum class RegionVerdict : uint8_t {
  kGood,         // kept what was written
  kBad,          // did not keep it, or a transfer failed
  kNotRestored,  // its data could not be written back (kept in the record or a rescue file)
  kPastEnd,      // past the real capacity of a counterfeit drive
  kAlias,        // holds another position's data: the addresses wrap
  kZeros,        // read back as zeros
  kChanged,      // a few bits differ from what was written
  kCorrupt,      // read back as something else entirely
  kUnreadable,   // the read failed
  kUntouched,    // deliberately left alone (the first MiB, the file system's own space)
  kSlowRead,     // read, but far slower than the rest of the drive, twice
};

struct RegionResult {
  RawCheck check = RawCheck::kScan;
  uint64_t offset = 0;   // on the whole device, in bytes
  uint64_t length = 0;   // in bytes
  uint64_t writeNs = 0;  // time the write of the region took; 0 when not timed
  uint64_t readNs = 0;   // time the read-back took; 0 when not timed
  RegionVerdict verdict = RegionVerdict::kGood;
};

// A position on the drive a picture marks.
enum class EdgeKind : uint8_t {
  kRealCapacity,  // the first byte past what a counterfeit drive really holds
  kCacheEnd,      // where writing stops being answered from the drive's fast cache
};

// Which transfers a speed sample timed.
enum class SpeedPhase : uint8_t { kWrite, kRead };

// What the positions of a check's regions, samples and edges are.
enum class PositionKind : uint8_t {
  kDevice,  // bytes on the whole device
  kFill,    // bytes in the order the fill wrote them: where the file system does not say where
            // its files lie on the device
};

class RawSink {
 public:
  virtual ~RawSink() = default;
  // A line for the result list.
  virtual void Line(const std::string& text) = 0;
  // The progress text; empty clears it.
  virtual void Progress(const std::string& text) = 0;
  // How much of `check` is done, in thousandths (0 to 1000): for a progress bar.
  virtual void Fraction(RawCheck check, uint32_t permille) { (void)check, (void)permille; }
  // A check starts on a device of `deviceBytes` with `sectorBytes` logical sectors.
  virtual void Device(RawCheck check, uint64_t deviceBytes, uint32_t sectorBytes) {
    (void)check, (void)deviceBytes, (void)sectorBytes;
  }
  virtual void Region(const RegionResult& region) { (void)region; }
  virtual void Edge(RawCheck check, EdgeKind kind, uint64_t offset) {
    (void)check, (void)kind, (void)offset;
  }
  // `bytes` at `offset` took `ns` to write or read back.
  virtual void Speed(RawCheck check, SpeedPhase phase, uint64_t offset, uint64_t bytes,
                     uint64_t ns) {
    (void)check, (void)phase, (void)offset, (void)bytes, (void)ns;
  }
  // How to read the positions `check` gives from here on (kDevice until said otherwise).
  virtual void Positions(RawCheck check, PositionKind kind) { (void)check, (void)kind; }
  // A line, already given to Line, that tells how the check ended or why it did not start: what
  // a summary of the drive repeats.
  virtual void Verdict(RawCheck check, const std::string& text) { (void)check, (void)text; }
  // The check did not start because programs hold the stick (the lines name them): trying again
  // once they are closed may go.
  virtual void Busy() {}
};

// A result line that is also the check's verdict.
inline void SayVerdict(RawSink& sink, RawCheck check, const std::string& text) {
  sink.Line(text);
  sink.Verdict(check, text);
}

// Passes everything on to `next` and keeps the last line: a check that could not start has
// said why there, and that line is its verdict.
class LastLineSink : public RawSink {
 public:
  explicit LastLineSink(RawSink& next) : next_(next) {}
  void Line(const std::string& text) override {
    last_ = text;
    next_.Line(text);
  }
  void Progress(const std::string& text) override { next_.Progress(text); }
  void Fraction(RawCheck check, uint32_t permille) override { next_.Fraction(check, permille); }
  void Device(RawCheck check, uint64_t deviceBytes, uint32_t sectorBytes) override {
    next_.Device(check, deviceBytes, sectorBytes);
  }
  void Region(const RegionResult& region) override { next_.Region(region); }
  void Edge(RawCheck check, EdgeKind kind, uint64_t offset) override {
    next_.Edge(check, kind, offset);
  }
  void Speed(RawCheck check, SpeedPhase phase, uint64_t offset, uint64_t bytes,
             uint64_t ns) override {
    next_.Speed(check, phase, offset, bytes, ns);
  }
  void Positions(RawCheck check, PositionKind kind) override { next_.Positions(check, kind); }
  void Verdict(RawCheck check, const std::string& text) override { next_.Verdict(check, text); }
  void Busy() override { next_.Busy(); }
  const std::string& last() const { return last_; }

 private:
  RawSink& next_;
  std::string last_;
};

// Says nothing: for callers that want only the report.
class NullSink : public RawSink {
 public:
  void Line(const std::string&) override {}
  void Progress(const std::string&) override {}
};

}  // namespace korvane
