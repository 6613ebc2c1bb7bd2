#include "engine/scan/bad_block_scan.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/drive/scan_device.h"
#include "engine/drive/scan_geometry.h"
#include "engine/drive/volume_freeze.h"
#include "engine/drive/volume_services.h"
#include "engine/raw/guardian.h"
#include "engine/raw/raw_opening.h"
#include "engine/raw/raw_seam.h"
#include "engine/raw/recovery_record.h"
#include "engine/scan/scan_report.h"
#include "engine/scan/scan_seam.h"
#include "engine/test_page_state.h"

namespace korvane {

namespace {

// The first write back and five more tries: enough to ride out a drive's passing hiccup, short
// enough that writers held off by the freeze wait well under a second.
constexpr int kRestoreAttempts = 6;
// Restore attempts end with this instead of an errno when the data read afterwards differs.
constexpr int kReadsBackDifferent = -1;

std::string ProgressText(uint64_t step) {
  return "测试u盘的" + std::to_string(step + 1) + "M";
}

struct Buffers {
  AlignedBuffer pattern = AllocateAligned(kScanStepBytes + 1);
  AlignedBuffer save = AllocateAligned(kScanStepBytes);
  AlignedBuffer readBack = AllocateAligned(kScanStepBytes + 1);
  bool ok() const { return pattern && save && readBack; }
};

struct Transfer {
  bool ok = false;
  uint32_t count = 0;
  int error = 0;  // 0 with !ok: a short transfer
};

// Every transfer is placed at its step's own 64-bit position.
Transfer ReadAt(Handle h, uint64_t pos, uint8_t* buffer) {
  Transfer t;
  if (!SetFilePointer(h, static_cast<int64_t>(pos))) {
    t.error = GetLastError();
    return t;
  }
  const bool done = ReadFile(h, buffer, kScanStepBytes, &t.count);
  t.ok = done && t.count >= kScanStepBytes;
  if (!done) t.error = GetLastError();
  return t;
}

Transfer WriteAt(Handle h, uint64_t pos, const uint8_t* buffer) {
  Transfer t;
  if (!SetFilePointer(h, static_cast<int64_t>(pos))) {
    t.error = GetLastError();
    return t;
  }
  const bool done = WriteFile(h, buffer, kScanStepBytes, &t.count);
  t.ok = done && t.count >= kScanStepBytes;
  if (!done) t.error = GetLastError();
  return t;
}

struct StepResult {
  bool saved = false;      // the step's data was read; otherwise nothing was written
  bool badBlock = false;   // the pattern write or the read-back failed
  bool good = false;       // the read-back equalled the pattern
  int refusal = 0;         // errno of a pattern write the kernel refused
  int recordError = 0;     // the record failed (errno); the step halts the scan
  bool untouched = false;  // ... before the pattern write: nothing was written
  bool restored = true;    // the saved data is back in place
  int restoreError = 0;
};

// The four transfers of one step. Everything that needs a window waits until the caller has
// thawed the file system.
StepResult RunStep(Handle h, uint64_t step, Buffers& b, record::RecoveryRecord* rec) {
  const uint64_t pos = ScanStepPosition(step);
  StepResult r;
  if (!ReadAt(h, pos, b.save.get()).ok) return r;
  r.saved = true;
  // The saved data goes to the system disk, durably, before the drive is written: a crash from
  // here on leaves enough to put it back.
  if (rec != nullptr) {
    bool durable =
        rec->Begin() && rec->Add(pos, b.save.get(), kScanStepBytes, {record::kPatternFill, '$'});
    raw_seam::CallStepHook(step, raw_seam::StepPoint::kSaved);
    durable = durable && rec->Commit();
    if (!durable) {
      r.recordError = rec->lastError();
      r.untouched = true;
      return r;
    }
  }
  raw_seam::CallStepHook(step, raw_seam::StepPoint::kRecordDurable);

  // Where the drive may hold something other than its saved data or the whole pattern, the
  // write back is read again to be sure it took. With a record, always: the record may only let
  // go of data that is back on the drive, flushed and read back equal.
  bool verifyRestore = rec != nullptr && scan_seam::VerifyEveryRestore();
  const Transfer pattern = WriteAt(h, pos, b.pattern.get());
  if (!pattern.ok) {
    if (IsWriteRefusal(pattern.error)) {
      r.refusal = pattern.error;
      // A refused write changes nothing; confirm it and leave the region alone.
      if (pattern.count == 0 && ReadAt(h, pos, b.readBack.get()).ok &&
          std::memcmp(b.readBack.get(), b.save.get(), kScanStepBytes) == 0) {
        // Nothing to put back: the record lets go, or a repair would be announced for nothing.
        if (rec != nullptr && !rec->MarkDone()) r.recordError = rec->lastError();
        return r;
      }
    } else {
      r.badBlock = true;
    }
    verifyRestore = true;
  } else {
    raw_seam::CallStepHook(step, raw_seam::StepPoint::kPatternOnDevice);
    if (!ReadAt(h, pos, b.readBack.get()).ok) {
      r.badBlock = true;
      verifyRestore = true;
    } else if (std::memcmp(b.readBack.get(), b.pattern.get(), kScanStepBytes) == 0) {
      r.good = true;
    } else if (std::memcmp(b.readBack.get(), b.save.get(), kScanStepBytes) != 0) {
      verifyRestore = true;  // the drive took part of the pattern
    }
  }

  r.restored = false;
  for (int attempt = 1; attempt <= kRestoreAttempts; ++attempt) {
    Transfer w = WriteAt(h, pos, b.save.get());
    // O_DIRECT leaves the data in the drive's cache: only a flush puts it where a power cut
    // cannot take it.
    if (w.ok && rec != nullptr && !FlushFileBuffers(h)) {
      w.ok = false;
      w.error = GetLastError();
    }
    if (w.ok) {
      if (!verifyRestore) {
        r.restored = true;
        break;
      }
      // An unreadable region cannot be checked; the write itself was taken.
      if (!ReadAt(h, pos, b.readBack.get()).ok ||
          std::memcmp(b.readBack.get(), b.save.get(), kScanStepBytes) == 0) {
        r.restored = true;
        break;
      }
      r.restoreError = kReadsBackDifferent;
    } else {
      r.restoreError = w.error;
    }
    if (attempt < kRestoreAttempts)
      std::this_thread::sleep_for(std::chrono::milliseconds(scan_seam::RestorePauseMs()));
  }
  raw_seam::CallStepHook(step, raw_seam::StepPoint::kRestored);
  // Data not back in place stays pending in the record for a later repair.
  if (r.restored && rec != nullptr && !rec->MarkDone()) r.recordError = rec->lastError();
  return r;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps a step's data that could not be written back, on the system disk, readable by its
// owner only. Returns the file's name; *error is 0 when it was written whole.
std::string SaveRescueFile(const std::string& device, uint64_t step, const uint8_t* data,
                           int* error) {
  const std::string stem = scan_seam::RescueDirectory() + "/korvane-rescue-" + BaseName(device) +
                           "-" + std::to_string(step + 1) + "M";
  std::string name = stem + ".bin";
  *error = 0;
  for (int n = 2; n < 1000; ++n) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) {
        name = stem + "-" + std::to_string(n) + ".bin";
        continue;
      }
      *error = errno;
      return name;
    }
    std::size_t done = 0;
    while (done < kScanStepBytes) {
      const ssize_t w = ::write(fd, data + done, kScanStepBytes - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        *error = w < 0 ? errno : EIO;
        break;
      }
      done += static_cast<std::size_t>(w);
    }
    if (*error == 0 && ::fsync(fd) != 0) *error = errno;
    ::close(fd);
    return name;
  }
  *error = EEXIST;
  return name;
}

std::string RestoreReason(int error) {
  if (error == kReadsBackDifferent) return "写回后读出的数据与原数据不同";
  return DescribeIoError(error);
}

// How long one freeze may keep writers waiting when a drive is fast enough to test several steps
// in that time; a step always completes under its freeze.
constexpr auto kFrozenSpanTarget = std::chrono::milliseconds(100);
constexpr std::size_t kMaxStepsPerSpan = 64;

}  // namespace

ScanReport RunBadBlockScan(WindowOps* pList, WindowOps* pProgress) {
  const DiskCheckState* page = theTestControls.pPage;
  return RunBadBlockScanOn(page != nullptr ? page->m_strWorkFile : std::string(), pList, pProgress);
}

ScanReport RunBadBlockScanOn(const std::string& target, WindowOps* pList, WindowOps* pProgress) {
  StopSignalsBlocked blocked;
  ScanReport report;
  auto say = [pList](const std::string& line) {
    if (pList != nullptr) pList->AddString(line);
  };

  RawOpening opening;
  if (!OpenRawTarget(target, "坏块检测", say, &opening)) {
    report.end = ScanReport::End::kNotStarted;
    return report;
  }
  Handle h = opening.h;
  const std::string& device = opening.device;
  const std::string& driveText = opening.driveText;
  const std::string& driveRoot = opening.driveRoot;
  Buffers buffers;
  if (!buffers.ok()) {
    say("内存不足，无法进行坏块检测");
    report.end = ScanReport::End::kNotStarted;
    return report;
  }
  std::memset(buffers.pattern.get(), '$', kScanStepBytes);

  const ScanGeometry geometry =
      ComputeScanGeometry(opening.sectorsPerCluster, opening.bytesPerSector, opening.totalClusters,
                          RawVolumeBytes(h, driveRoot));
  report.stepCount = geometry.stepCount;

  // Every write below goes through the recovery record; without a safe place for it, nothing is
  // written at all.
  std::unique_ptr<record::RecoveryRecord> rec;
  if (scan_seam::RecordEnabled()) {
    std::string whyNot;
    rec = record::RecoveryRecord::Create(device, kScanStepBytes, &whyNot);
    if (!rec) {
      say(whyNot);
      report.end = ScanReport::End::kNotStarted;
      return report;
    }
  }

  VolumeFreeze freeze(driveText, raw_seam::FreezeEnabled());
  bool refusalSaid = false;
  std::vector<StepResult> results(kMaxStepsPerSpan);
  std::size_t stepsPerSpan = 1;
  for (uint64_t next = 0; next < geometry.stepCount;) {
    if (StopRequested()) {
      report.end = ScanReport::End::kStopped;
      break;
    }
    // Every step's text is shown before the freeze that covers it: no window call may wait on a
    // frozen file system (the program itself may live on it).
    const uint64_t spanSteps = std::min<uint64_t>(stepsPerSpan, geometry.stepCount - next);
    for (uint64_t k = next; k < next + spanSteps; ++k)
      if (pProgress != nullptr) pProgress->SetWindowText(ProgressText(k));

    std::size_t done = 0;
    const auto started = std::chrono::steady_clock::now();
    {
      // The guardian hears of the freeze first: should we die inside it, it thaws.
      if (freeze.available()) guardian::NoteFreezing(driveText);
      {
        FrozenSpan frozen(freeze);
        while (done < spanSteps) {
          const StepResult& r = results[done] = RunStep(h, next + done, buffers, rec.get());
          ++done;
          // A stop, a refusal, a record that failed or a step still to be rescued (its data is
          // only in the save buffer) ends the span at once.
          if (!r.restored || r.refusal != 0 || r.recordError != 0 || StopRequested()) break;
        }
      }
      if (freeze.available()) guardian::NoteThawed();
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;

    bool halt = false;
    for (std::size_t j = 0; j < done; ++j) {
      const uint64_t step = next + j;
      const StepResult& r = results[j];
      if (r.refusal != 0 && r.restored) {
        if (!refusalSaid)
          say("系统拒绝写入磁盘设备 " + device + "：" + DescribeWriteRefusal(r.refusal) +
              "，检测已停止");
        refusalSaid = true;
        halt = true;
        continue;
      }
      if (r.recordError != 0 && r.restored) {
        say("无法写入恢复记录 " + rec->path() + "（" + std::strerror(r.recordError) +
            "），检测已停止");
        halt = true;
        if (r.untouched) continue;
      }
      report.testedSteps += 1;
      if (!r.saved) {
        say("bad block ");
        say(ProgressText(step));
        continue;
      }
      if (r.badBlock) say("bad block ");
      if (r.good) ++report.goodSteps;
      if (!r.restored) {
        ++report.notRestoredSteps;
        int error = 0;
        const std::string rescue = SaveRescueFile(device, step, buffers.save.get(), &error);
        const std::string where = "第" + std::to_string(step + 1) + "M（" + device + " 偏移 " +
                                  std::to_string(ScanStepPosition(step)) + " 字节）";
        if (error == 0)
          say(where + "的原数据无法写回（" + RestoreReason(r.restoreError) + "），已保存到 " +
              rescue);
        else
          say(where + "的原数据无法写回（" + RestoreReason(r.restoreError) + "），也未能保存到 " +
              rescue + "（" + std::strerror(error) + "）");
        if (rec != nullptr && rec->pending()) report.pendingRecord = rec->path();
        // A drive that takes a write but not the data back is not one to keep writing on.
        halt = true;
      }
    }
    next += done;
    if (halt) {
      report.end =
          report.testedSteps == 0 ? ScanReport::End::kNotStarted : ScanReport::End::kHalted;
      break;
    }
    // Each freeze and thaw costs the file system a commit: on a fast drive one freeze covers as
    // many steps as fit the target time, on a slow one it stays a step.
    const auto perStep = std::max<std::chrono::steady_clock::duration>(
        elapsed / std::max<std::size_t>(done, 1), std::chrono::microseconds(1));
    stepsPerSpan = std::clamp<std::size_t>(static_cast<std::size_t>(kFrozenSpanTarget / perStep), 1,
                                           kMaxStepsPerSpan);
  }
  return report;
}

int32_t ScanBadBlocks(WindowOps* pList, WindowOps* pProgress) {
  return RunBadBlockScan(pList, pProgress).goodSteps;
}

unsigned ScanThreadProc(void* pParam) {
  auto* controls = static_cast<TestControls*>(pParam);
  DiskCheckState* page = controls->pPage;
  page->m_bBusy.store(1, std::memory_order_relaxed);

  const ScanReport report = RunBadBlockScan(controls->pList, controls->pProgress);
  const std::string tested = std::to_string(report.testedSteps);
  const std::string good = std::to_string(report.goodSteps);
  switch (report.end) {
    case ScanReport::End::kCompleted:
      controls->pList->AddString("完好的磁盘容量" + good + "M");
      break;
    case ScanReport::End::kStopped:
      controls->pList->AddString("检测已中止：已测试" + tested + "M，其中完好" + good + "M");
      break;
    case ScanReport::End::kHalted:
      controls->pList->AddString("检测未完成：已测试" + tested + "M，其中完好" + good + "M");
      break;
    case ScanReport::End::kNotStarted:
      break;  // the reason is the last line already; a "0M" would read as a dead drive
  }

  EndRawTestThread(controls);
  return 0;
}

void EndRawTestThread(TestControls* controls) {
  DiskCheckState* page = controls->pPage;
  page->KillTimer(1);
  controls->pProgress->SetWindowText("");
  controls->pBtnRun->SetWindowText("选择测试");
  controls->pBtnRun->EnableWindow(true);
  controls->pChkBadBlock->EnableWindow(true);
  controls->pChkBlackBlock->EnableWindow(true);
  page->m_bBusy.store(0, std::memory_order_relaxed);
}

}  // namespace korvane
