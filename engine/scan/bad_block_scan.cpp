// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/scan/bad_block_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/checks/check_list.h"
#include "engine/drive/scan_device.h"
#include "engine/drive/scan_geometry.h"
#include "engine/drive/volume_freeze.h"
#include "engine/raw/check_run.h"
#include "engine/raw/guarded_span.h"
#include "engine/raw/raw_seam.h"
#include "engine/raw/raw_words.h"
#include "engine/raw/recorded_device.h"
#include "engine/raw/repair.h"
#include "engine/run/stop_request.h"
#include "engine/scan/scan_seam.h"
#include "engine/scan/scan_words.h"

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;

// The first write back and five more tries: enough to ride out a drive's passing hiccup, short
// enough that writers held off by the freeze wait well under a second.
constexpr int kRestoreAttempts = 6;
// Restore attempts end with this instead of an errno when the data read afterwards differs.
constexpr int kReadsBackDifferent = -1;
// How long one batch may keep the file system frozen: a fast drive saves and tests as many steps
// as fit in that time with one record flush and one drive flush, a slow one takes a step at a
// time.
constexpr auto kBatchTarget = std::chrono::milliseconds(250);
constexpr std::size_t kMaxStepsPerBatch = 16;

uint64_t NsSince(Clock::time_point t) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count());
}

// What one step did, and what it left on the drive.
struct Step {
  enum class End {
    kUntested,      // not reached: the batch ended before it (its region untouched)
    kUnreadable,    // its data could not be read: nothing written, a bad block
    kRecordFailed,  // its data could not be made durable: nothing written, the scan halts
    kRefused,       // the kernel refused the pattern: nothing changed, the scan halts
    kTested,        // pattern written and read (or tried); its data is back in place
    kNotRestored,   // its data could not be put back: kept in the record, the scan halts
  };
  End end = End::kUntested;
  bool good = false;          // the read-back equalled the pattern
  bool failed = false;        // a transfer of the pattern failed ("bad block ")
  bool checkRestore = false;  // the drive may hold something other than its data or the pattern
  bool backWritten = false;   // the first write back was taken (not yet flushed)
  int refusal = 0;            // errno of a pattern write the kernel refused
  int error = 0;              // refusal, record or restore errno (or kReadsBackDifferent)
  uint64_t writeNs = 0, readNs = 0;
};

class Scan {
 public:
  Scan(const ScanPlace& place, RawSink& sink)
      : place_(place),
        sink_(sink),
        device_(*place.drive, place.record),
        freeze_(place.mountPoint, raw_seam::FreezeEnabled()) {}

  bool Allocated();
  ScanReport Run();

 private:
  uint8_t* Save(std::size_t k) { return saves_.get() + k * kScanStepBytes; }
  static bool Equal(const uint8_t* a, const uint8_t* b) {
    return std::memcmp(a, b, kScanStepBytes) == 0;
  }

  std::size_t RunBatch(uint64_t first, std::size_t n);
  bool SaveBatch(uint64_t first, std::size_t n);
  void TestStep(uint64_t step, Step& s, const uint8_t* save);
  bool PutBack(uint64_t step, Step& s, const uint8_t* save);
  bool Report(uint64_t first, std::size_t n);
  void SayNotRestored(uint64_t step, const Step& s, const uint8_t* save);

  const ScanPlace& place_;
  RawSink& sink_;
  RecordedDevice device_;
  VolumeFreeze freeze_;
  AlignedBuffer pattern_, readBack_, saves_;
  std::vector<Step> steps_;
  int batchRecordError_ = 0;  // the batch is back in place but could not be marked so
  bool refusalSaid_ = false;
  ScanReport report_;
};

bool Scan::Allocated() {
  pattern_ = AllocateAligned(kScanStepBytes);
  readBack_ = AllocateAligned(kScanStepBytes);
  saves_ = AllocateAligned(kScanStepBytes * kMaxStepsPerBatch);
  if (!pattern_ || !readBack_ || !saves_) return false;
  std::memset(pattern_.get(), '$', kScanStepBytes);
  return true;
}

// Reads the batch's regions and makes them durable in the record as one batch. Unreadable ones
// are left out (bad blocks: nothing is written there). False when the record failed: then
// nothing is written at all.
bool Scan::SaveBatch(uint64_t first, std::size_t n) {
  bool begun = false, failed = false;
  {
    // The record takes one step's data while the next is read.
    SaveAhead ahead(device_);
    for (std::size_t k = 0; k < n && !failed; ++k) {
      const uint64_t pos = ScanStepPosition(first + k);
      if (!device_.Read(pos, Save(k), kScanStepBytes).ok) {
        steps_[k].end = Step::End::kUnreadable;
        continue;
      }
      failed = !(begun || device_.Begin()) ||
               !ahead.Save(pos, Save(k), kScanStepBytes, {record::kPatternFill, '$'});
      begun = true;
      if (!failed) raw_seam::CallStepHook(first + k, raw_seam::StepPoint::kSaved);
    }
    failed = !ahead.Wait() || failed;
  }
  // The saved data goes to the system disk, durably, before the drive is written: a crash from
  // here on leaves enough to put it back.
  if (begun && (failed || !device_.Commit())) {
    for (std::size_t k = 0; k < n; ++k) {
      if (steps_[k].end == Step::End::kUnreadable) continue;
      steps_[k].end = Step::End::kRecordFailed;
      steps_[k].error = device_.recordError();
    }
    return false;
  }
  for (std::size_t k = 0; k < n; ++k)
    if (steps_[k].end == Step::End::kUntested)
      raw_seam::CallStepHook(first + k, raw_seam::StepPoint::kRecordDurable);
  return true;
}

// The pattern, its read-back, and the first write back (flushed and checked with the batch).
void Scan::TestStep(uint64_t step, Step& s, const uint8_t* save) {
  const uint64_t pos = ScanStepPosition(step);
  auto started = Clock::now();
  const IoResult w = device_.Write(pos, pattern_.get(), kScanStepBytes);
  s.writeNs = NsSince(started);
  if (!w.ok) {
    if (IsWriteRefusal(w.error)) {
      s.error = s.refusal = w.error;
      // A refused write changes nothing; confirm it and leave the region alone.
      if (w.done == 0 && device_.Read(pos, readBack_.get(), kScanStepBytes).ok &&
          Equal(readBack_.get(), save)) {
        s.end = Step::End::kRefused;
        return;
      }
    } else {
      s.failed = true;
    }
    s.checkRestore = true;
  } else {
    raw_seam::CallStepHook(step, raw_seam::StepPoint::kPatternOnDevice);
    started = Clock::now();
    const IoResult r = device_.Read(pos, readBack_.get(), kScanStepBytes);
    s.readNs = NsSince(started);
    if (!r.ok) {
      s.failed = s.checkRestore = true;
    } else if (Equal(readBack_.get(), pattern_.get())) {
      s.good = true;
    } else if (!Equal(readBack_.get(), save)) {
      s.checkRestore = true;  // the drive took part of the pattern
    }
  }
  s.end = Step::End::kTested;
  const IoResult back = device_.Write(pos, save, kScanStepBytes);
  s.backWritten = back.ok;
  if (!back.ok) s.error = back.error;
}

// The step's data back in place after the batch's flush: read back equal, or written again,
// flushed and read back, a bounded number of times.
bool Scan::PutBack(uint64_t step, Step& s, const uint8_t* save) {
  const uint64_t pos = ScanStepPosition(step);
  // Every write back is read again: the record may only let go of data that is back on the
  // drive, flushed and read back equal.
  const bool check = s.checkRestore || scan_seam::VerifyEveryRestore();
  bool written = s.backWritten;
  // A first write back that failed (or whose flush did) was the first attempt.
  int attempt = 1;
  if (!written) {
    ++attempt;
    std::this_thread::sleep_for(std::chrono::milliseconds(scan_seam::RestorePauseMs()));
  }
  for (; attempt <= kRestoreAttempts; ++attempt) {
    if (!written) {
      const IoResult w = device_.Write(pos, save, kScanStepBytes);
      const int flushed = w.ok ? device_.Flush() : 0;
      written = w.ok && flushed == 0;
      if (!written) s.error = w.ok ? flushed : w.error;
    }
    if (written) {
      // An unreadable region cannot be checked; the write itself was taken.
      if (!check || !device_.Read(pos, readBack_.get(), kScanStepBytes).ok ||
          Equal(readBack_.get(), save)) {
        s.error = 0;
        return true;
      }
      s.error = kReadsBackDifferent;
    }
    written = false;
    if (attempt < kRestoreAttempts)
      std::this_thread::sleep_for(std::chrono::milliseconds(scan_seam::RestorePauseMs()));
  }
  return false;
}

// One batch under one freeze: saved durably together, tested one by one, the drive flushed once,
// every step read back, the batch let go. Returns how many steps it got to.
std::size_t Scan::RunBatch(uint64_t first, std::size_t n) {
  std::fill(steps_.begin(), steps_.begin() + n, Step{});
  batchRecordError_ = 0;
  if (!SaveBatch(first, n)) return n;
  std::size_t reached = n;
  bool anyWritten = false;
  for (std::size_t k = 0; k < n; ++k) {
    Step& s = steps_[k];
    if (s.end != Step::End::kUntested) continue;
    TestStep(first + k, s, Save(k));
    anyWritten = anyWritten || s.end == Step::End::kTested;
    // A refusal, a write back the drive did not take, or a stop ends the batch here.
    if (s.refusal != 0 || !s.backWritten || StopRequested()) {
      reached = k + 1;
      break;
    }
  }
  // One flush for the batch; should it fail, every step is written and flushed again.
  if (anyWritten && device_.Flush() != 0)
    for (std::size_t k = 0; k < reached; ++k) steps_[k].backWritten = false;
  bool allBack = true;
  for (std::size_t k = 0; k < reached; ++k) {
    Step& s = steps_[k];
    if (s.end != Step::End::kTested) continue;
    if (!PutBack(first + k, s, Save(k))) {
      s.end = Step::End::kNotRestored;
      allBack = false;
    }
    raw_seam::CallStepHook(first + k, raw_seam::StepPoint::kRestored);
  }
  // Data not back in place stays pending in the record for a later repair.
  if (allBack && !device_.Done()) batchRecordError_ = device_.recordError();
  return reached;
}

// A step's data kept in a rescue file: the file's name, and 0 or why it was not written whole.
struct Rescue {
  std::string name;
  int error = 0;
};

// Keeps a step's data that could not be written back, on the system disk, readable by its
// owner only.
Rescue SaveRescueFile(const std::string& device, uint64_t step, const uint8_t* data) {
  const auto slash = device.find_last_of('/');
  const std::string base = slash == std::string::npos ? device : device.substr(slash + 1);
  const std::string stem = scan_seam::RescueDirectory() + "/korvane-rescue-" + base + "-" +
                           std::to_string(step + 1) + "M";
  std::string name = stem + ".bin";
  int error = 0;
  for (int n = 2; n < 1000; ++n) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) {
        name = stem + "-" + std::to_string(n) + ".bin";
        continue;
      }
      return {name, errno};
    }
    const IoResult w = WriteFull(fd, data, kScanStepBytes);
    if (!w.ok) error = ErrnoOf(w);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    ::close(fd);
    return {name, error};
  }
  return {name, EEXIST};
}

void Scan::SayNotRestored(uint64_t step, const Step& s, const uint8_t* save) {
  const Rescue rescue = SaveRescueFile(place_.device, step, save);
  const std::string reason =
      s.error == kReadsBackDifferent ? ReadsBackDifferentWords() : DescribeIoError(s.error);
  sink_.Line(NotRestoredLine(step, place_.device, ScanStepPosition(step), reason, rescue.name,
                             rescue.error));
}

// The lines and facts of a batch, after the thaw. False when the scan halts.
bool Scan::Report(uint64_t first, std::size_t n) {
  bool halt = false;
  for (std::size_t k = 0; k < n; ++k) {
    const uint64_t step = first + k;
    const Step& s = steps_[k];
    RegionResult region{RawCheck::kScan, ScanStepPosition(step), kScanStepBytes, s.writeNs,
                        s.readNs,        RegionVerdict::kBad};
    const bool refusedAndBack = s.refusal != 0 && s.end == Step::End::kTested;
    switch (refusedAndBack ? Step::End::kRefused : s.end) {
      case Step::End::kUntested:
        continue;
      case Step::End::kRefused:
        if (!refusalSaid_) sink_.Line(WriteRefusedLine(place_.device, s.refusal));
        refusalSaid_ = true;
        halt = true;
        continue;
      case Step::End::kRecordFailed:
        if (!halt)
          sink_.Line(RecordWriteFailedLine(place_.record != nullptr ? place_.record->path() : "",
                                           s.error));
        halt = true;
        continue;
      case Step::End::kUnreadable:
        ++report_.testedSteps;
        sink_.Line(BadBlockLine());
        sink_.Line(ProgressText(step));
        region.verdict = RegionVerdict::kUnreadable;
        break;
      case Step::End::kTested:
      case Step::End::kNotRestored:
        ++report_.testedSteps;
        if (s.failed) sink_.Line(BadBlockLine());
        if (s.good) ++report_.goodSteps;
        region.verdict = s.good ? RegionVerdict::kGood : RegionVerdict::kBad;
        if (s.end == Step::End::kNotRestored) {
          ++report_.notRestoredSteps;
          SayNotRestored(step, s, Save(k));
          if (device_.pending()) report_.pendingRecord = place_.record->path();
          region.verdict = RegionVerdict::kNotRestored;
          // A drive that takes a write but not the data back is not one to keep writing on.
          halt = true;
        }
        break;
    }
    sink_.Region(region);
  }
  if (batchRecordError_ != 0) {
    sink_.Line(RecordWriteFailedLine(place_.record->path(), batchRecordError_));
    halt = true;
  }
  return !halt;
}

ScanReport Scan::Run() {
  const uint64_t size = place_.drive->Size();
  report_.stepCount = place_.stepCount;
  report_.announcedBytes = size;
  sink_.Device(RawCheck::kScan, size, place_.drive->SectorSize());
  if (place_.realBytes > 0 && place_.realBytes < size) {
    // Past the real capacity a step would test the stick's lower addresses again, or nothing.
    report_.realBytes = place_.realBytes;
    report_.stepCount = std::min(report_.stepCount, place_.realBytes / kScanStepBytes);
    sink_.Region({RawCheck::kScan, place_.realBytes, size - place_.realBytes, 0, 0, place_.beyond});
    sink_.Edge(RawCheck::kScan, EdgeKind::kRealCapacity, place_.realBytes);
  }
  const std::size_t most =
      std::clamp<std::size_t>(scan_seam::MaxStepsPerBatch(), 1, kMaxStepsPerBatch);
  steps_.assign(kMaxStepsPerBatch, Step{});
  std::size_t perBatch = 1;
  for (uint64_t next = 0; next < report_.stepCount;) {
    if (StopRequested()) {
      report_.end = ScanReport::End::kStopped;
      break;
    }
    // Every step's text is shown before the freeze that covers it: no window call may wait on a
    // frozen file system (the program itself may live on it).
    const std::size_t n =
        static_cast<std::size_t>(std::min<uint64_t>(perBatch, report_.stepCount - next));
    for (uint64_t k = next; k < next + n; ++k) sink_.Progress(ProgressText(k));
    const auto started = Clock::now();
    std::size_t reached = 0;
    {
      GuardedSpan span(freeze_, place_.mountPoint);
      reached = RunBatch(next, n);
    }
    const auto elapsed = Clock::now() - started;
    const bool goOn = Report(next, reached);
    next += reached;
    sink_.Fraction(RawCheck::kScan, static_cast<uint32_t>(next * 1000 / report_.stepCount));
    if (!goOn) {
      report_.end =
          report_.testedSteps == 0 ? ScanReport::End::kNotStarted : ScanReport::End::kHalted;
      break;
    }
    const auto perStep = std::max<Clock::duration>(elapsed / std::max<std::size_t>(reached, 1),
                                                   std::chrono::microseconds(1));
    perBatch = std::clamp<std::size_t>(static_cast<std::size_t>(kBatchTarget / perStep), 1, most);
  }
  return report_;
}

}  // namespace

ScanReport ScanDrive(const ScanPlace& place, RawSink& sink) {
  Scan scan(place, sink);
  if (!scan.Allocated()) {
    sink.Line(OutOfMemoryLine(ScanName()));
    ScanReport report;
    report.end = ScanReport::End::kNotStarted;
    return report;
  }
  return scan.Run();
}

namespace {

// What the quick capacity pass says, as far as a scan's list goes: its progress under the scan's
// name, and lines only where data needs a word (a region not written back, a refusal). Its
// picture of the drive is not the scan's.
class QuickPassSink : public RawSink {
 public:
  explicit QuickPassSink(RawSink& next) : next_(next) {}
  void Line(const std::string& text) override { next_.Line(text); }
  void Progress(const std::string& text) override {
    next_.Progress(text.empty() ? text : QuickPassProgress());
  }

 private:
  RawSink& next_;
};

bool Counterfeit(const CapacityReport& r) {
  return r.end == CapacityReport::End::kCompleted && r.realBytes < r.announcedBytes &&
         (r.kind == CapacityReport::Kind::kWraparound || r.kind == CapacityReport::Kind::kLimbo);
}

bool Completed(const CapacityReport* capacity) {
  return capacity != nullptr && capacity->end == CapacityReport::End::kCompleted;
}

// The quick capacity pass before a scan, with `probes` as its record. It says what it found on a
// counterfeit; false with *early set where the scan must not start (stopped, a reason said, data
// left pending). Too small a drive to probe is scanned whole.
bool QuickPass(const ScanPlace& place, record::RecoveryRecord* probes, RawSink& sink,
               CapacityReport* quick, ScanReport* early) {
  const uint64_t size = place.drive->Size();
  QuickPassSink quiet(sink);
  *quick =
      QuickCapacityPassOn({place.drive, place.device, place.mountPoint, probes, nullptr}, quiet);
  early->end = ScanReport::End::kNotStarted;
  switch (quick->end) {
    case CapacityReport::End::kCompleted:
      if (Counterfeit(*quick))
        SayVerdict(sink, RawCheck::kScan,
                   QuickPassFoundLine(quick->realBytes, size,
                                      quick->kind == CapacityReport::Kind::kWraparound));
      return true;
    case CapacityReport::End::kNotStarted:
      return size < 4 * kScanStepBytes;
    case CapacityReport::End::kStopped:
      early->end = ScanReport::End::kStopped;
      return false;
    case CapacityReport::End::kHalted:
      early->end = ScanReport::End::kHalted;
      early->unrestored = quick->unrestored;
      return false;
  }
  return false;
}

// The scan up to `capacity`'s real capacity where it found a counterfeit.
ScanReport ScanUpTo(ScanPlace place, const CapacityReport* capacity, RawSink& sink) {
  if (capacity != nullptr && Counterfeit(*capacity)) {
    place.realBytes = capacity->realBytes;
    place.beyond = capacity->kind == CapacityReport::Kind::kWraparound ? RegionVerdict::kAlias
                                                                       : RegionVerdict::kPastEnd;
  }
  return ScanDrive(place, sink);
}

// The scan's place on the session's drive, each record made before anything is written with it:
// without a safe place for them, nothing is written at all. The quick pass's record is gone
// before the scan's first step.
ScanReport ScanSession(const RawSession& session, RawSink& sink, const CapacityReport* capacity) {
  ScanReport report;
  report.end = ScanReport::End::kNotStarted;
  if (!session.ok()) {
    sink.Line(OpeningLine(session, ScanName()));
    return report;
  }
  ScanPlace place;
  place.drive = session.drive();
  place.device = session.device();
  place.stepCount = ComputeScanGeometry(session.sectorsPerCluster(), session.bytesPerSector(),
                                        session.totalClusters(), session.VolumeBytes())
                        .stepCount;
  // Every record is made before the stick is touched: a refusal leaves it as it was.
  RawSession::MadeRecord made;
  if (scan_seam::RecordEnabled()) {
    made = session.MakeRecord(kScanStepBytes * kMaxStepsPerBatch);
    if (!made.record) {
      sink.Line(RecordRefusalLine(made.why));
      return report;
    }
  }
  const bool quickPass = !Completed(capacity) && scan_seam::QuickCapacityPass();
  RawSession::MadeRecord probes;
  if (quickPass) {
    probes = session.MakeRecord(kCapacityProbeBatchBytes);
    if (!probes.record) {
      sink.Line(RecordRefusalLine(probes.why));
      return report;
    }
  }
  if (!session.TakeExclusive(sink)) return report;
  place.mountPoint = session.LiveMountPoint();
  CapacityReport quick;
  if (Completed(capacity)) {
    if (Counterfeit(*capacity))
      SayVerdict(sink, RawCheck::kScan,
                 ScanOfRealCapacityLine(capacity->realBytes, place.drive->Size()));
  } else if (quickPass) {
    if (!QuickPass(place, probes.record.get(), sink, &quick, &report)) return report;
    capacity = &quick;
  }
  // The quick pass's record is gone before the scan's first step.
  probes.record.reset();
  place.record = made.record.get();
  return ScanUpTo(place, capacity, sink);
}

}  // namespace

ScanReport ScanRealCapacity(ScanPlace place, const CapacityReport* capacity,
                            record::RecoveryRecord* probes, RawSink& sink) {
  CapacityReport quick;
  if (Completed(capacity)) {
    if (Counterfeit(*capacity))
      SayVerdict(sink, RawCheck::kScan,
                 ScanOfRealCapacityLine(capacity->realBytes, place.drive->Size()));
  } else {
    ScanReport early;
    if (!QuickPass(place, probes, sink, &quick, &early)) return early;
    capacity = &quick;
  }
  return ScanUpTo(place, capacity, sink);
}

ScanReport ScanBadBlocks(const RawSession& session, RawSink& out, const CapacityReport* capacity) {
  ScanReport report;
  RunCheck(RawCheck::kScan, out, [&](RawSink& sink) {
    report = ScanSession(session, sink, capacity);
    return CheckClosing{report.end == ScanReport::End::kNotStarted, ScanClosingLines(report)};
  });
  return report;
}

ScanReport ScanBadBlocks(const std::string& target, RawSink& out) {
  const auto session = RawSession::Open(target, true);
  const ScanReport report = ScanBadBlocks(*session, out);
  session->GiveBack(out);
  return report;
}

raw::Outcome OutcomeOf(const ScanReport& r) {
  raw::Outcome o;
  o.notRestored = r.notRestoredSteps > 0 || r.unrestored;
  // A counterfeit is a fault of the drive even where every MiB of its real part is good.
  const bool faults = r.testedSteps > static_cast<uint64_t>(r.goodSteps) || r.realBytes != 0;
  o.end = raw::EndOf(r.end);
  o.driveFaults =
      faults && (r.end == ScanReport::End::kCompleted || r.end == ScanReport::End::kHalted);
  o.nextMayStart = r.end != ScanReport::End::kNotStarted && r.end != ScanReport::End::kStopped &&
                   !o.notRestored && r.pendingRecord.empty();
  return o;
}

namespace checks {

raw::Outcome RunBadBlockScan(CheckRun& run) {
  // Only what the capacity check before it found real, if there was one.
  return OutcomeOf(ScanBadBlocks(run.session, run.out, run.capacity.get()));
}

}  // namespace checks

}  // namespace korvane
