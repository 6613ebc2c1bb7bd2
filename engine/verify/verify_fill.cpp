// SPDX-License-Identifier: GPL-3.0-or-later
// The fill: stamped blocks written into files of the hidden folder, made durable and guarded at
// every checkpoint, and the check that an earlier run's files still read back before going on.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <numeric>
#include <random>

#include "engine/drive/full_io.h"
#include "engine/raw/raw_words.h"
#include "engine/run/stop_request.h"
#include "engine/verify/verifier.h"
#include "engine/verify/verify_seam.h"
#include "engine/verify/verify_words.h"

namespace korvane::verify_internal {

// The files an earlier run kept must still read back right before the fill goes on from them:
// samples spread over them, and the last block written.
bool Verifier::ResumeChecks() {
  // Whatever was written after the last recorded point is cut off: it was never flushed.
  const uint64_t keep = state_.written;
  for (uint64_t n : folder_.Files()) {
    const uint64_t start = n * state_.fileBytes;
    if (start >= keep) {
      ::unlinkat(folder_.fd(), FillFileName(n).c_str(), 0);
      continue;
    }
    const uint64_t len = std::min(state_.fileBytes, keep - start);
    const int fd =
        ::openat(folder_.fd(), FillFileName(n).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > len) [[maybe_unused]]
        int r = ::ftruncate(fd, static_cast<off_t>(len));
      ::close(fd);
    }
  }
  report_.writtenBytes = keep;
  if (keep == 0) return true;
  DropDeviceCache();
  std::mt19937_64 rng(state_.run);
  std::vector<uint64_t> blocks;
  const uint64_t total = keep / kFillBlock;
  for (int i = 0; i < kResumeSamples; ++i) blocks.push_back(rng() % total);
  blocks.push_back(total - 1);
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  return ReadSamples(blocks, bufA_.get(), [this](uint64_t b, const uint8_t* block) {
    return block != nullptr && ClassifyBlock(block, state_.run, b, nullptr) == BlockClass::kGood;
  });
}

template <typename Visit>
bool Verifier::ReadSamples(const std::vector<uint64_t>& blocks, uint8_t* buf, Visit visit) {
  uint64_t openNumber = ~0ull;
  int fd = -1;
  bool all = true;
  for (uint64_t b : blocks) {
    const uint64_t pos = b * kFillBlock;
    const uint64_t number = pos / state_.fileBytes;
    if (number != openNumber) {
      if (fd >= 0) ::close(fd);
      int error = 0;
      fd = OpenForReading(number, &error);
      openNumber = number;
    }
    const bool read = fd >= 0 && ReadFullAt(fd, buf, kFillBlock, pos % state_.fileBytes).ok;
    if (!visit(b, read ? buf : nullptr)) {
      all = false;
      break;
    }
  }
  if (fd >= 0) ::close(fd);
  return all;
}

bool Verifier::WriteBuffer(int fd, uint64_t fileOffset, const uint8_t* buf, std::size_t len,
                           int* error) {
  const uint64_t pos = report_.writtenBytes;
  if (const int e = verify_seam::WriteFaultFor(pos, pos + len); e != 0) {
    *error = e;
    return false;
  }
  const IoResult w = WriteFullAt(fd, buf, len, fileOffset);
  if (!w.ok) {
    *error = ErrnoOf(w);
    return false;
  }
  return true;
}

// Reads back a few blocks written before `before` (and the fill's first, which a wrap reaches
// first) straight from the stick; false when one holds a later block of this run.
bool Verifier::Guard(uint64_t before) {
  if (before < kFillBlock) return true;
  std::mt19937_64 rng(before ^ state_.run);
  std::vector<uint64_t> blocks = {0, before / kFillBlock - 1};
  for (int i = 0; i < kGuardSamples; ++i) blocks.push_back(rng() % (before / kFillBlock));
  std::sort(blocks.begin(), blocks.end());
  // A block that cannot be read is the read-back's to class; only a later block here is a wrap.
  return ReadSamples(blocks, bufB_.get(), [this](uint64_t b, const uint8_t* block) {
    uint64_t other = 0;
    return block == nullptr ||
           ClassifyBlock(block, state_.run, b, &other) != BlockClass::kOverwritten;
  });
}

void Verifier::WriteProgress(uint64_t pos) {
  const auto now = Clock::now();
  if (now - lastProgress_ < std::chrono::milliseconds(500) && pos < report_.plannedBytes) return;
  lastProgress_ = now;
  const uint64_t planned = std::max<uint64_t>(report_.plannedBytes, 1);
  // Writing is the first half of the bar, reading back the second; the text's share is the bar's.
  const uint32_t permille = static_cast<uint32_t>(std::min(pos, planned) * 500 / planned);
  const uint64_t pct = permille / 10;
  // The speed shown is the recent one: a stick's fast cache at the start would make the average
  // promise too much. The time left also knows where the cache ends and how fast reading is,
  // when the box's trial or the stick's last fill told.
  const double mbps = writes_.RecentMBps(std::max<uint64_t>(planned / 20, 64 * kMiB));
  FillPace pace = options_.pace;
  if (pace.cacheBytes > 0) pace.cacheBytes += report_.continuedFrom;  // met where this run starts
  const double left = FillSecondsLeft(planned, pos, writes_, pace);
  sink_.Progress(WriteProgressText(pct, pos, planned, mbps, left));
  verify_seam::CallTimeLeftHook(pos, left);
  sink_.Fraction(RawCheck::kVerify, permille);
}

// Closes the fill file in hand, flushed first; 0 or the errno of the flush or the close.
int Verifier::CloseFill(FillFile& f) {
  if (f.fd < 0) return 0;
  int error = FlushFill(f.fd);
  if (::close(f.fd) != 0 && error == 0) error = errno;
  f.fd = -1;
  return error;
}

// The file the fill position `pos` lies in, open for writing; false ends the write phase.
bool Verifier::OpenFill(FillFile& f, uint64_t pos) {
  const uint64_t number = pos / state_.fileBytes;
  if (number == f.number) return true;
  if (const int e = CloseFill(f); e != 0) {
    report_.writeError = e;
    return false;
  }
  int error = 0;
  bool buffered = false;
  const bool fresh = pos % state_.fileBytes == 0;
  f.fd = folder_.OpenFile(number, true, fresh, !report_.buffered, &buffered, &error);
  if (f.fd < 0) {
    report_.writeError = error != 0 ? error : EIO;
    return false;
  }
  report_.buffered = report_.buffered || buffered;
  f.number = number;
  return true;
}

// One buffer at fill position `pos`, timed into *ns; false ends the write phase.
bool Verifier::WritePiece(const FillFile& f, uint64_t pos, const uint8_t* buf, std::size_t len,
                          uint64_t* ns) {
  const auto t0 = Clock::now();
  int error = 0;
  bool ok = WriteBuffer(f.fd, pos % state_.fileBytes, buf, len, &error);
  // Written is only written once it is on the stick: a buffered write, or one that a FUSE file
  // system passes on through the page cache, is flushed inside the timed span.
  if (ok && (report_.buffered || fsType_.rfind("fuse", 0) == 0)) {
    error = FlushFill(f.fd);
    ok = error == 0;
  }
  *ns = NsSince(t0);
  if (ok) return true;
  // Whatever part of this buffer landed is cut off again: only whole buffers count.
  [[maybe_unused]] int r = ::ftruncate(f.fd, static_cast<off_t>(pos % state_.fileBytes));
  if (error != ENOSPC) report_.writeError = error;
  return false;
}

void Verifier::Record(uint64_t pos) {
  state_.written = pos;
  folder_.WriteState(state_);
}

// The fill made durable up to `pos` and its point recorded, then earlier blocks read back from
// the stick. A flush that fails ends the write phase as a failed write does; so does a wrap.
bool Verifier::Checkpoint(const FillFile& f, uint64_t pos, uint64_t* lastGuard) {
  int error = f.fd >= 0 ? FlushFill(f.fd) : 0;
  if (error == 0) Record(pos);
  if (error == 0) error = DropDeviceCache();
  if (error != 0) {
    report_.writeError = error;
    return false;
  }
  const bool clean = Guard(*lastGuard);
  *lastGuard = pos;
  if (!clean) report_.aliasDuringFill = true;
  return clean;
}

void Verifier::Fill() {
  uint64_t pos = report_.writtenBytes;
  const uint64_t planned = report_.plannedBytes;
  const uint64_t guardBytes = std::max<uint64_t>(verify_seam::GuardBytes(), kMiB);
  uint64_t lastGuard = pos;
  FillFile file;
  // The piece of the fill starting at `at`: up to a buffer, never across a file's end.
  auto pieceAt = [&](uint64_t at) -> std::size_t {
    if (at >= planned) return 0;
    const uint64_t inFile = state_.fileBytes - at % state_.fileBytes;
    return static_cast<std::size_t>(std::min<uint64_t>({kBuffer, planned - at, inFile}));
  };
  uint8_t* current = bufA_.get();
  uint8_t* next = bufB_.get();
  std::size_t len = pieceAt(pos);
  if (len > 0) FillBlocks(state_.run, pos / kFillBlock, current, len);
  while (len > 0 && OpenFill(file, pos)) {
    // The next buffer is made while this one is written.
    const uint64_t nextPos = pos + len;
    const std::size_t nextLen = pieceAt(nextPos);
    auto made = std::async(std::launch::async, [&, nextPos, nextLen] {
      if (nextLen > 0) FillBlocks(state_.run, nextPos / kFillBlock, next, nextLen);
    });
    uint64_t ns = 0;
    const bool ok = WritePiece(file, pos, current, len, &ns);
    made.wait();
    if (!ok) break;
    writes_.Add(pos, len, ns);
    pos += len;
    report_.writtenBytes = pos;
    verify_seam::CallWriteHook(pos);
    WriteProgress(pos);
    if (pos % state_.fileBytes == 0) {
      if (const int e = CloseFill(file); e != 0) {
        report_.writeError = e;
        break;
      }
    }
    if ((pos - lastGuard >= guardBytes || pos == planned) && !Checkpoint(file, pos, &lastGuard))
      break;
    if (StopRequested()) {
      const int e = file.fd >= 0 ? FlushFill(file.fd) : 0;
      if (e == 0) Record(pos);
      report_.writeError = e;
      stopped_ = e == 0;
      break;
    }
    std::swap(current, next);
    len = nextLen;
  }
  if (const int e = CloseFill(file); e != 0 && report_.writeError == 0) report_.writeError = e;
  report_.writtenBytes = pos;
  if (state_.written != pos) Record(pos);
  if (report_.writeError == 0 && pos < planned && !stopped_ && !report_.aliasDuringFill) {
    // The file system was full before the plan was: the plan shrinks to what it took.
    state_.planned = pos;
    report_.plannedBytes = pos;
    Record(pos);
  }
  report_.writeMBps = writes_.AverageMBps();
  report_.lowestWriteMBps = writes_.LowestSustainedMBps(kWindow);
  report_.cacheEdge = writes_.FindCacheEdge();
}

}  // namespace korvane::verify_internal
