// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/read_scan/read_scan.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "engine/checks/check_list.h"
#include "engine/raw/check_run.h"
#include "engine/raw/raw_words.h"
#include "engine/read_scan/read_scan_words.h"
#include "engine/run/stop_request.h"

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kMiB = 1ull << 20;
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

// Errors that say the device itself is gone, not a part of it unreadable.
bool DeviceGone(int error) {
  // Only these codes end the pass on the error alone. After another failed read the pass asks
  // stillThere_, and goes on if the drive is still there.
  return error == ENODEV || error == ENXIO || error == ENOMEDIUM || error == ESHUTDOWN;
}

// Decimal megabytes per second: bytes per ns times 1e9, over 1e6, leaves the factor 1e3. One MiB
// (1048576 bytes) in 10,000,000 ns gives about 104.9. A time of 0 gives 0 rather than a division
// by zero.
double MBps(uint64_t bytes, uint64_t ns) {
  return ns == 0 ? 0.0 : static_cast<double>(bytes) * 1e3 / static_cast<double>(ns);
}

// One scan of one drive. Run sizes the report and micros_, FirstPass fills them in order, and
// FindSlowStretches then judges micros_ and reads its slow entries again. Drive, sink, options and
// stillThere are held by reference, so they must outlive the object; report_ adds up as it goes,
// so an object serves for a single Run.
class ReadScanRun {
 public:
  ReadScanRun(BlockDevice& drive, RawSink& sink, const ReadScanOptions& options,
              const std::function<bool()>& stillThere)
      : drive_(drive), sink_(sink), options_(options), stillThere_(stillThere) {}

  ReadScanReport Run();

 private:
  // The last MiB may be short: on 2621440 bytes (2.5 MiB), index 2 gives 524288. The index must be
  // below mibCount, or the unsigned subtraction wraps.
  uint64_t LengthOf(uint64_t mib) const {
    return std::min<uint64_t>(kMiB, report_.deviceBytes - mib * kMiB);
  }
  // One MiB read; its time in ns, or 0 with *error set where it failed.
  uint64_t ReadOne(uint64_t mib, int* error);
  bool FirstPass();
  void FindSlowStretches();
  void SayProgress(bool now);

  BlockDevice& drive_;
  RawSink& sink_;
  const ReadScanOptions& options_;
  const std::function<bool()>& stillThere_;
  AlignedBuffer buffer_;
  ReadScanReport report_;
  std::vector<uint32_t> micros_;  // each MiB's read time (0: unreadable or not reached)
  Clock::time_point started_, lastProgress_;
  // Totals of the first pass's good reads only, so the speed shown leaves out time lost in failed
  // reads and the second reads of slow MiBs.
  uint64_t readBytes_ = 0, readNs_ = 0;
};

uint64_t ReadScanRun::ReadOne(uint64_t mib, int* error) {
  const auto t0 = Clock::now();
  const IoResult r =
      drive_.Read(mib * kMiB, buffer_.get(), static_cast<std::size_t>(LengthOf(mib)));
  const auto ns = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
  if (!r.ok) {
    *error = r.error;
    return 0;
  }
  // Callers take 0 as failure, so a good read too short for the clock to measure still counts as 1
  // ns.
  return std::max<uint64_t>(ns, 1);
}

void ReadScanRun::SayProgress(bool now) {
  const auto t = Clock::now();
  // Lines come at most every 250 ms unless forced; a forced one restarts the interval too.
  if (!now && t - lastProgress_ < kProgressEvery) return;
  lastProgress_ = t;
  sink_.Progress(
      read_scan_words::Progress(report_.readMiB, report_.mibCount, MBps(readBytes_, readNs_)));
  // In thousandths: 500 of 2000 MiB gives 250. The max keeps a drive of size 0 from dividing by
  // zero.
  sink_.Fraction(
      RawCheck::kReadScan,
      static_cast<uint32_t>(report_.readMiB * 1000 / std::max<uint64_t>(report_.mibCount, 1)));
}

// Every MiB once, in order. False where it halted or was stopped.
bool ReadScanRun::FirstPass() {
  for (uint64_t mib = 0; mib < report_.mibCount; ++mib) {
    // Looked at between reads, so a stop waits for the read under way to return.
    if (StopRequested()) {
      report_.end = ReadScanReport::End::kStopped;
      return false;
    }
    int error = 0;
    const uint64_t ns = ReadOne(mib, &error);
    const uint64_t offset = mib * kMiB, length = LengthOf(mib);
    // stillThere_ is asked only after a failed read whose error does not settle it, and may be
    // empty. The MiB that halts the scan is counted neither as read nor as unreadable.
    if (ns == 0 && (DeviceGone(error) || (stillThere_ && !stillThere_()))) {
      report_.end = ReadScanReport::End::kHalted;
      report_.haltMiB = mib;
      report_.haltError = error;
      return false;
    }
    // Counts MiBs gone over, unreadable ones included, so progress moves on across bad areas.
    ++report_.readMiB;
    if (ns == 0) {
      if (report_.unreadableMiB == 0) {
        report_.firstUnreadable = mib;
        report_.firstError = error;
      }
      // Compared before the count goes up: with namedUnreadable at 3, the first three get a line
      // each, and after ten in all the line after the loop speaks of the other 7.
      if (report_.unreadableMiB < options_.namedUnreadable)
        sink_.Line(read_scan_words::UnreadableLine(mib, offset, error));
      ++report_.unreadableMiB;
      sink_.Region({RawCheck::kReadScan, offset, length, 0, 0, RegionVerdict::kUnreadable});
    } else {
      // Kept at 1 or more because 0 in micros_ means no good read; a read of 400 ns would
      // otherwise round down to it. The upper bound keeps a very long read from wrapping in 32
      // bits.
      micros_[mib] = static_cast<uint32_t>(std::clamp<uint64_t>(ns / 1000, 1, UINT32_MAX));
      readBytes_ += length;
      readNs_ += ns;
      sink_.Region({RawCheck::kReadScan, offset, length, 0, ns, RegionVerdict::kGood});
    }
    SayProgress(false);
  }
  if (report_.unreadableMiB > options_.namedUnreadable)
    sink_.Line(
        read_scan_words::MoreUnreadableLine(report_.unreadableMiB - options_.namedUnreadable));
  return true;
}

// The median of the whole MiBs read; the ones far slower than it read again once the pass has
// gone over everything (a slow moment of the host's is not slow twice), and those slow both
// times joined into stretches.
void ReadScanRun::FindSlowStretches() {
  std::vector<uint32_t> times;
  times.reserve(micros_.size());
  // A short last MiB is left out: its time is for fewer bytes and cannot be compared with the
  // others.
  for (uint64_t mib = 0; mib < micros_.size(); ++mib)
    if (micros_[mib] > 0 && LengthOf(mib) == kMiB) times.push_back(micros_[mib]);
  if (times.empty()) return;
  // nth_element puts in place only this one element, which is all the median needs; with an even
  // count it is the upper of the middle two.
  auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
  std::nth_element(times.begin(), middle, times.end());
  const double medianUs = *middle;
  report_.medianMBps = MBps(kMiB, static_cast<uint64_t>(medianUs * 1000));
  // The floor keeps small jitter on a fast drive from counting as slow. With a median of 2000 µs,
  // a factor of 4 and a floor of 20,000,000 ns, the limit is 20000 µs, not 8000.
  const double slowUs =
      std::max(medianUs * options_.slowFactor, static_cast<double>(options_.slowFloorNs) / 1000);
  // Filled in ascending order, which the joining of neighbours below relies on.
  std::vector<uint64_t> candidates;
  for (uint64_t mib = 0; mib < micros_.size(); ++mib)
    if (micros_[mib] > 0 && LengthOf(mib) == kMiB && micros_[mib] >= slowUs)
      candidates.push_back(mib);
  ReadScanReport::Stretch open;
  // Reports the stretch being built, if there is one, and empties it; mibs at 0 means none is
  // open.
  auto close = [&] {
    if (open.mibs == 0) return;
    report_.slow.push_back(open);
    sink_.Line(read_scan_words::SlowStretchLine(open.firstMiB, open.mibs, open.slowestMBps,
                                                report_.medianMBps));
    open = {};
  };
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (StopRequested()) break;
    sink_.Progress(read_scan_words::RecheckProgress(i, candidates.size()));
    const uint64_t mib = candidates[i];
    int error = 0;
    const uint64_t again = ReadOne(mib, &error);
    // A MiB that fails its second read or beats the limit this time is passed over, which also
    // splits a stretch running across it.
    if (again == 0 || static_cast<double>(again) / 1000 < slowUs) continue;
    // The faster of its two reads: the stick is at least this slow there.
    const uint64_t ns = std::min<uint64_t>(again, uint64_t{micros_[mib]} * 1000);
    const double mbps = MBps(kMiB, ns);
    // With 5, 6 and 9 slow twice, the stretch from 5 holds 2 MiBs and expects 7 next, so 9 closes
    // it and starts another.
    if (open.mibs > 0 && open.firstMiB + open.mibs != mib) close();
    if (open.mibs == 0) open = {mib, 0, mbps};
    ++open.mibs;
    open.slowestMBps = std::min(open.slowestMBps, mbps);
    // The second verdict for this MiB: the first pass already sent it as good.
    sink_.Region({RawCheck::kReadScan, mib * kMiB, kMiB, 0, 0, RegionVerdict::kSlowRead});
  }
  close();
}

ReadScanReport ReadScanRun::Run() {
  report_.deviceBytes = drive_.Size();
  // Rounded up so that a partial last MiB is read too: 2.5 MiB makes 3.
  report_.mibCount = (report_.deviceBytes + kMiB - 1) / kMiB;
  buffer_ = AllocateAligned(kMiB);
  if (!buffer_) {
    sink_.Line(read_scan_words::OutOfMemory());
    return report_;
  }
  micros_.assign(report_.mibCount, 0);
  sink_.Device(RawCheck::kReadScan, report_.deviceBytes, drive_.SectorSize());
  // Assumed from here on; FirstPass replaces it on a stop or a halt. Running out of memory returns
  // before this, with the end untouched.
  report_.end = ReadScanReport::End::kCompleted;
  started_ = lastProgress_ = Clock::now();
  SayProgress(true);
  const bool whole = FirstPass();
  SayProgress(true);
  // A stopped or halted scan still tells how fast what it read was, and where it slowed.
  if (report_.end != ReadScanReport::End::kHalted) FindSlowStretches();
  (void)whole;
  return report_;
}

}  // namespace

ReadScanReport ReadScanDrive(BlockDevice& drive, RawSink& sink, const ReadScanOptions& options,
                             const std::function<bool()>& stillThere) {
  return ReadScanRun(drive, sink, options, stillThere).Run();
}

ReadScanReport ReadScan(const RawSession& session, RawSink& out, const ReadScanOptions& options) {
  ReadScanReport report;
  RunCheck(RawCheck::kReadScan, out, [&](RawSink& sink) {
    if (!session.ok()) {
      sink.Line(OpeningLine(session, checks::NameOf(RawCheck::kReadScan)));
    } else {
      // The callable made here lasts until the call returns, which is as long as the run's
      // reference to it is used.
      report = ReadScanDrive(*session.drive(), sink, options,
                             [&session] { return session.StillSameDrive(); });
    }
    return CheckClosing{report.end == ReadScanReport::End::kNotStarted,
                        ReadScanClosingLines(report)};
  });
  return report;
}

raw::Outcome OutcomeOf(const ReadScanReport& r) {
  raw::Outcome o;
  // Slow stretches alone do not count as a fault of the drive; only unreadable MiBs do.
  o.driveFaults = r.unreadableMiB > 0;
  o.end = raw::EndOf(r.end);
  // It wrote nothing, so whatever comes next finds the stick as it was; only a stop or a stick
  // gone ends the run.
  o.nextMayStart = r.end == ReadScanReport::End::kCompleted;
  return o;
}

std::vector<std::string> ReadScanClosingLines(const ReadScanReport& r) {
  namespace w = read_scan_words;
  std::vector<std::string> lines;
  uint64_t slowMiBs = 0;
  double slowest = 0;
  for (const auto& s : r.slow) {
    slowMiBs += s.mibs;
    // 0 stands for no stretch seen yet, so the first speed is taken as it is.
    slowest = slowest == 0 ? s.slowestMBps : std::min(slowest, s.slowestMBps);
  }
  switch (r.end) {
    case ReadScanReport::End::kNotStarted:
      return lines;
    case ReadScanReport::End::kStopped:
      lines.push_back(w::StoppedLine(r.readMiB, r.mibCount));
      break;
    case ReadScanReport::End::kHalted:
      lines.push_back(w::HaltedLine(r.haltMiB, r.haltError));
      break;
    case ReadScanReport::End::kCompleted:
      // Said only of a full pass with nothing to report; the verdicts below also follow a stopped
      // or halted scan's line.
      if (r.unreadableMiB == 0 && r.slow.empty())
        lines.push_back(w::AllReadLine(r.mibCount, r.medianMBps));
      break;
  }
  if (r.unreadableMiB > 0)
    lines.push_back(
        w::UnreadableVerdict(r.unreadableMiB, r.mibCount, r.firstUnreadable, r.firstError));
  if (!r.slow.empty())
    lines.push_back(
        w::SlowVerdict(r.slow.size(), r.slow.front().firstMiB, slowMiBs, slowest, r.medianMBps));
  return lines;
}

namespace checks {

raw::Outcome RunReadScan(CheckRun& run) {
  return OutcomeOf(ReadScan(run.session, run.out));
}

}  // namespace checks

}  // namespace korvane
