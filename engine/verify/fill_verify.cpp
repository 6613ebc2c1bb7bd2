// SPDX-License-Identifier: GPL-3.0-or-later
// How the check goes:
// 1. Refusals first, before anything is written: no file system, the system's disk, read-only,
//    a folder of our name that is not ours, an earlier run's files with no choice made, no room.
// 2. The counterfeit-capacity check (unless it just ran): a stick that wraps or drops writes past
//    its real size is not filled — its verdict is the answer, and the fill would write over the
//    stick's own start.
// 3. The fill: files of at most 1 GiB in the hidden folder, 8 MiB O_DIRECT writes, the next buffer
//    made while the current one is written. Every 64 MiB the state file records how far it got
//    (durably: a stop or a crash continues from there) and a few earlier blocks are read back
//    from the stick: one that holds a later block's stamp means the addresses wrap after all, and
//    the fill stops there.
// 4. Each file's extents on the device (FIEMAP, FIBMAP, or none: positions in the fill).
// 5. The read-back, past every cache, every block classed; regions, edges and speeds to the sink.
// 6. The files go, unless the run was stopped (kept for continuing) or the stick went away.
#include "engine/verify/fill_verify.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <numeric>
#include <random>

#include "engine/drive/full_io.h"
#include "engine/drive/scan_device.h"
#include "engine/drive/volume_services.h"
#include "engine/raw/check_run.h"
#include "engine/raw/raw_opening.h"
#include "engine/raw/raw_words.h"
#include "engine/test_page_state.h"
#include "engine/verify/fill_folder.h"
#include "engine/verify/verify_seam.h"

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kMiB = 1ull << 20;
constexpr std::size_t kBuffer = 8 * kMiB;
constexpr uint64_t kWindow = 256 * kMiB;  // the stretch the lowest sustained speed is taken over
constexpr int kGuardSamples = 16;
constexpr int kResumeSamples = 256;
constexpr std::size_t kMostSamples = 1024;
constexpr const char* kName = "全盘写满校验";

uint64_t NsSince(Clock::time_point t) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count());
}

std::string Fixed1(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string Duration(double seconds) {
  const auto s = static_cast<uint64_t>(seconds + 0.5);
  if (s < 60) return std::to_string(s) + "秒";
  if (s < 3600) return std::to_string(s / 60) + "分" + std::to_string(s % 60) + "秒";
  return std::to_string(s / 3600) + "小时" + std::to_string(s % 3600 / 60) + "分";
}

const char* ClassWord(BlockClass c) {
  switch (c) {
    case BlockClass::kGood:
      return "完好";
    case BlockClass::kChanged:
      return "轻微改变";
    case BlockClass::kOverwritten:
      return "被覆盖";
    case BlockClass::kZeros:
      return "变成全零";
    case BlockClass::kCorrupt:
      return "损坏";
    case BlockClass::kUnreadable:
      return "读不出";
  }
  return "";
}

RegionVerdict VerdictOf(BlockClass c) {
  switch (c) {
    case BlockClass::kGood:
      return RegionVerdict::kGood;
    case BlockClass::kChanged:
      return RegionVerdict::kChanged;
    case BlockClass::kOverwritten:
      return RegionVerdict::kAlias;
    case BlockClass::kZeros:
      return RegionVerdict::kZeros;
    case BlockClass::kCorrupt:
      return RegionVerdict::kCorrupt;
    case BlockClass::kUnreadable:
      return RegionVerdict::kUnreadable;
  }
  return RegionVerdict::kBad;
}

// What one buffer of the read-back held, classed off the reading thread.
struct Classed {
  std::vector<uint8_t> classes;                            // per block
  std::vector<std::pair<uint64_t, uint64_t>> overwritten;  // (index, index of the block it holds)
};

Classed ClassifyBuffer(const uint8_t* buf, std::size_t len, uint64_t run, uint64_t firstIndex,
                       bool readOk) {
  Classed out;
  const std::size_t blocks = len / kFillBlock;
  out.classes.resize(blocks, static_cast<uint8_t>(BlockClass::kUnreadable));
  if (!readOk) return out;
  for (std::size_t b = 0; b < blocks; ++b) {
    uint64_t other = 0;
    const BlockClass c = ClassifyBlock(buf + b * kFillBlock, run, firstIndex + b, &other);
    out.classes[b] = static_cast<uint8_t>(c);
    if (c == BlockClass::kOverwritten) out.overwritten.emplace_back(firstIndex + b, other);
  }
  return out;
}

class Verifier {
 public:
  Verifier(const RawSession& session, const VerifyOptions& options, RawSink& sink)
      : session_(session), target_(session.target()), options_(options), sink_(sink) {}
  VerifyReport Run();

 private:
  bool Refuse(VerifyReport::Refusal refusal, const std::string& line) {
    report_.refusal = refusal;
    report_.end = VerifyReport::End::kNotStarted;
    sink_.Line(line);
    return false;
  }
  bool Resolve();
  bool OpenFolder();
  bool CapacityAllows();
  bool Prepare();
  bool ResumeChecks();
  struct FillFile {
    int fd = -1;
    uint64_t number = ~0ull;
  };
  int CloseFill(FillFile& f);
  bool OpenFill(FillFile& f, uint64_t pos);
  bool WritePiece(const FillFile& f, uint64_t pos, const uint8_t* buf, std::size_t len,
                  uint64_t* ns);
  void Record(uint64_t pos);
  bool Checkpoint(const FillFile& f, uint64_t pos, uint64_t* lastGuard);
  void Fill();
  bool WriteBuffer(int fd, uint64_t fileOffset, const uint8_t* buf, std::size_t len, int* error);
  bool Guard(uint64_t before);
  void Map();
  void ReadBack();
  void Apply(uint64_t fillPos, const Classed& classed);
  void EmitRegion(uint64_t fillPos, uint64_t len, BlockClass c);
  void FlushRegion();
  void Finish();
  bool Gone() const;
  int FlushFill(int fd) const;
  int DropDeviceCache();
  int OpenForReading(uint64_t number, int* error);
  // Reads the given fill blocks into `buf` and hands each to `visit` (nullptr where it cannot be
  // read) until one returns false; true when none did.
  template <typename Visit>
  bool ReadSamples(const std::vector<uint64_t>& blocks, uint8_t* buf, Visit visit);
  uint64_t Place(uint64_t fill) const;
  uint64_t FileLength(uint64_t number) const;
  void WriteProgress(uint64_t pos, double mbps);
  void ReadProgress(uint64_t pos, double mbps);

  const RawSession& session_;
  const std::string target_;
  const VerifyOptions& options_;
  RawSink& sink_;
  Clock::time_point lastProgress_{};
  VerifyReport report_;
  std::string fsType_;
  bool allowFiemap_ = true;
  int deviceFd_ = -1;
  FillFolder folder_;
  std::optional<FillState> leftover_;
  FillState state_;
  bool resume_ = false;
  AlignedBuffer bufA_, bufB_;
  SpeedTrack writes_{kMostSamples}, reads_{kMostSamples};
  FillMap map_;
  uint64_t aliasGcd_ = 0;
  // The region being gathered for the sink: place, length, verdict.
  bool regionOpen_ = false;
  uint64_t regionAt_ = 0, regionLen_ = 0;
  BlockClass regionClass_ = BlockClass::kGood;
  bool stopped_ = false;
};

uint64_t Verifier::Place(uint64_t fill) const {
  uint64_t device = fill;
  if (report_.mapWay != MapWay::kNone) map_.DeviceOf(fill, &device);
  return device;
}

uint64_t Verifier::FileLength(uint64_t number) const {
  const uint64_t start = number * state_.fileBytes;
  return start >= report_.writtenBytes ? 0
                                       : std::min(state_.fileBytes, report_.writtenBytes - start);
}

bool Verifier::Gone() const {
  struct stat st {};
  struct statvfs vfs {};
  return ::stat(report_.device.c_str(), &st) != 0 || ::statvfs(report_.root.c_str(), &vfs) != 0;
}

// A fill file's data on the stick; 0 or the errno. A pulled stick fails here even where its
// writes were taken into the page cache.
int Verifier::FlushFill(int fd) const {
  if (const int e = verify_seam::FlushFaultFor(report_.writtenBytes); e != 0) return e;
  return ::fdatasync(fd) == 0 ? 0 : errno;
}

// Reads must come from the stick: what the kernel keeps of the device (a FUSE file system writes
// through it) is flushed and dropped. 0 or the errno of a flush that failed.
int Verifier::DropDeviceCache() {
  int error = verify_seam::FlushFaultFor(report_.writtenBytes);
  if (folder_.valid() && ::syncfs(folder_.fd()) != 0 && error == 0) error = errno;
  if (deviceFd_ < 0) return error;
  if (::fdatasync(deviceFd_) != 0 && error == 0) error = errno;
  // Without the right to drop the device's buffers the reads still bypass them (O_DIRECT).
  ::ioctl(deviceFd_, BLKFLSBUF, 0);
  ::posix_fadvise(deviceFd_, 0, 0, POSIX_FADV_DONTNEED);
  return error;
}

int Verifier::OpenForReading(uint64_t number, int* error) {
  bool buffered = false;
  const int fd = folder_.OpenFile(number, false, false, !report_.buffered, &buffered, error);
  // Cached pages of a buffered file are dropped (they are clean after the flush): the reads go to
  // the stick.
  if (fd >= 0 && buffered) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  return fd;
}

bool Verifier::Resolve() {
  report_.root = session_.driveRoot();
  const std::string& driveText = session_.driveText();
  if (driveText.empty() || report_.root.empty())
    return Refuse(VerifyReport::Refusal::kNoFileSystem,
                  "找不到 " + target_ + " 所在的已挂载文件系统，" + kName + "没有进行");
  if (driveText == "/")
    return Refuse(VerifyReport::Refusal::kSystemDisk,
                  driveText + " 是正在运行的系统的根文件系统，不能在它上面做" + kName);
  const std::string& device = session_.device();
  report_.device = device;
  struct stat st {};
  if (device.empty() || ::stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
    return Refuse(
        VerifyReport::Refusal::kNoFileSystem,
        "找不到 " + driveText + " 所在的磁盘设备，无法先做黑块检测，" + kName + "没有进行");
  if (session_.problem() == OpenProblem::kSystemDrive)
    return Refuse(VerifyReport::Refusal::kSystemDisk,
                  driveText + " 位于系统盘 " + device + " 上，不能在它上面做" + kName);
  struct statvfs vfs {};
  if (::statvfs(report_.root.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
    return Refuse(VerifyReport::Refusal::kReadOnly,
                  driveText + " 是只读挂载的，" + kName + "没有进行");
  if (const auto mount = FindMount(report_.root)) fsType_ = mount->fsType;
  // btrfs answers FIEMAP in addresses of its own, not the device's.
  allowFiemap_ = fsType_ != "btrfs";
  // The session's descriptor: the device is not opened again.
  deviceFd_ = session_.fd();
  if (session_.drive() != nullptr) report_.deviceBytes = session_.drive()->Size();
  return true;
}

bool Verifier::OpenFolder() {
  FillFolder::Problem problem;
  int error = 0;
  folder_ = FillFolder::Open(report_.root, false, &problem, &error);
  const std::string path = report_.root + kFillFolderName;
  if (problem == FillFolder::Problem::kNotOurs)
    return Refuse(VerifyReport::Refusal::kNotOurs,
                  path + " 已存在，但不是 Korvane 建的文件夹，" + kName + "没有进行（请先移走它）");
  if (problem == FillFolder::Problem::kCannotOpen)
    return Refuse(VerifyReport::Refusal::kCannotWrite,
                  "无法打开 " + path + "（" + std::strerror(error) + "），" + kName + "没有进行");
  if (folder_.valid()) leftover_ = folder_.ReadState();
  if (folder_.valid() && !leftover_ && !folder_.Files().empty())
    return Refuse(VerifyReport::Refusal::kNotOurs,
                  path + " 中的记录无效，" + kName + "没有进行（请先移走它）");
  if (leftover_ && leftover_->written == 0 && folder_.Files().empty()) leftover_.reset();
  if (leftover_) {
    using L = VerifyOptions::Leftover;
    const std::string done = FillSizeText(leftover_->written);
    if (options_.leftover == L::kAsk)
      return Refuse(VerifyReport::Refusal::kLeftover,
                    "u盘上有上次未完成的全盘写满校验留下的填充文件（已写入 " + done +
                        "）：继续它（--continue）或删除后重新开始（--fresh）");
    if (options_.leftover == L::kFresh) {
      if (!folder_.RemoveAll())
        return Refuse(VerifyReport::Refusal::kCannotWrite,
                      "无法删除上次留下的填充文件 " + path + "，" + kName + "没有进行");
      sink_.Line("上次留下的填充文件（" + done + "）已删除");
      leftover_.reset();
    } else {
      resume_ = true;
    }
  } else if (options_.leftover == VerifyOptions::Leftover::kContinue) {
    sink_.Line("没有可以继续的全盘写满校验，重新开始");
  }
  return true;
}

bool Verifier::CapacityAllows() {
  if (verify_seam::SkipCapacityCheck()) return true;
  CapacityReport own;
  const CapacityReport* c = options_.capacity;
  if (c == nullptr) {
    own = CheckCapacity(session_, sink_);
    c = &own;
  }
  report_.capacity = *c;
  if (c->end == CapacityReport::End::kStopped) {
    report_.end = VerifyReport::End::kStopped;
    return false;
  }
  if (c->end != CapacityReport::End::kCompleted)
    return Refuse(VerifyReport::Refusal::kCapacityUnsure,
                  std::string("黑块检测没有得出结论，无法确定写满u盘是否安全，") + kName +
                      "没有进行，未写入任何数据");
  if (c->kind == CapacityReport::Kind::kLimbo || c->kind == CapacityReport::Kind::kWraparound)
    return Refuse(
        VerifyReport::Refusal::kCounterfeit,
        std::string("这是虚标容量的u盘，") + kName + "没有进行：" +
            (c->kind == CapacityReport::Kind::kWraparound ? "写满它会覆盖u盘前部的文件"
                                                          : "写到真实容量以后的数据会丢失") +
            "，黑块检测的结论已经是答案，未写入任何数据");
  return true;
}

uint64_t WholeMiBs(uint64_t bytes) {
  return bytes / kMiB * kMiB;
}

bool Verifier::Prepare() {
  uint64_t freeBytes = 0, total = 0;
  GetDiskFreeSpaceEx(report_.root, &freeBytes, &total);
  report_.freeBytes = freeBytes;
  if (resume_) {
    state_ = *leftover_;
    report_.continuedFrom = state_.written;
    report_.plannedBytes = state_.planned;
    return true;
  }
  report_.plannedBytes = PlanFillBytes(freeBytes, options_.limitBytes);
  if (report_.plannedBytes < kMiB)
    return Refuse(VerifyReport::Refusal::kNoSpace, "u盘的可用空间不足（" + FillSizeText(freeBytes) +
                                                       "，另需保留 " +
                                                       FillSizeText(FillReserveBytes(freeBytes)) +
                                                       " 给文件系统），" + kName + "没有进行");
  return true;
}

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

void Verifier::WriteProgress(uint64_t pos, double mbps) {
  const auto now = Clock::now();
  if (now - lastProgress_ < std::chrono::milliseconds(500) && pos < report_.plannedBytes) return;
  lastProgress_ = now;
  const uint64_t planned = std::max<uint64_t>(report_.plannedBytes, 1);
  const uint64_t pct = pos * 100 / planned;
  // What is left to write, and all of it to read back at about the same speed.
  const double left = mbps > 0 ? (double(planned - pos) + double(planned)) / (mbps * 1e6) : 0;
  std::string text = std::string(kName) + "：写入 " + std::to_string(pct) + "%（" +
                     FillSizeText(pos) + " / " + FillSizeText(planned) + "），" + Fixed1(mbps) +
                     " MB/s";
  if (mbps > 0) text += "，剩余约 " + Duration(left);
  sink_.Progress(text);
}

void Verifier::ReadProgress(uint64_t pos, double mbps) {
  const auto now = Clock::now();
  if (now - lastProgress_ < std::chrono::milliseconds(500)) return;
  lastProgress_ = now;
  const uint64_t total = std::max<uint64_t>(report_.writtenBytes, 1);
  std::string text = std::string(kName) + "：读回校验 " + std::to_string(pos * 100 / total) +
                     "%（" + FillSizeText(pos) + " / " + FillSizeText(total) + "），" +
                     Fixed1(mbps) + " MB/s";
  if (mbps > 0) text += "，剩余约 " + Duration(double(total - pos) / (mbps * 1e6));
  sink_.Progress(text);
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
    WriteProgress(pos, MBps(writes_.bytes(), writes_.ns()));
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

void Verifier::Map() {
  std::vector<FillExtent> extents;
  const uint64_t start = PartitionStart(report_.device);
  MapWay way = MapWay::kFiemap;
  for (uint64_t n = 0; n * state_.fileBytes < report_.writtenBytes; ++n) {
    int error = 0;
    bool buffered = false;
    const int fd = folder_.OpenFile(n, false, false, false, &buffered, &error);
    if (fd < 0) {
      way = MapWay::kNone;
      break;
    }
    const MapWay w =
        MapFile(fd, n * state_.fileBytes, FileLength(n), start, allowFiemap_, &extents);
    ::close(fd);
    if (w == MapWay::kNone) {
      way = MapWay::kNone;
      break;
    }
    if (w == MapWay::kFibmap) way = MapWay::kFibmap;
  }
  if (report_.writtenBytes == 0) way = MapWay::kNone;
  report_.mapWay = way;
  if (way != MapWay::kNone) map_.Add(extents);
  switch (way) {
    case MapWay::kFiemap:
      sink_.Line("填充文件在磁盘上的位置由文件系统给出（FIEMAP），下面的位置都是磁盘上的位置");
      break;
    case MapWay::kFibmap:
      sink_.Line("填充文件在磁盘上的位置逐块查得（FIBMAP），下面的位置都是磁盘上的位置");
      break;
    case MapWay::kNone:
      sink_.Line("这个文件系统（" + fsType_ +
                 "）不告诉文件在磁盘上的位置，下面的位置是在填充数据中的位置，不是磁盘上的位置");
      sink_.Positions(RawCheck::kVerify, PositionKind::kFill);
      break;
  }
}

void Verifier::EmitRegion(uint64_t fillPos, uint64_t len, BlockClass c) {
  // A region is one stretch on the device: it ends where an extent does.
  while (len > 0) {
    uint64_t run = len;
    if (report_.mapWay != MapWay::kNone)
      run = std::min(len, std::max<uint64_t>(map_.RunFrom(fillPos), kFillBlock));
    const uint64_t at = Place(fillPos);
    if (regionOpen_ && regionClass_ == c && regionAt_ + regionLen_ == at) {
      regionLen_ += run;
    } else {
      FlushRegion();
      regionOpen_ = true;
      regionAt_ = at;
      regionLen_ = run;
      regionClass_ = c;
    }
    fillPos += run;
    len -= run;
  }
}

void Verifier::FlushRegion() {
  if (!regionOpen_) return;
  sink_.Region({RawCheck::kVerify, regionAt_, regionLen_, 0, 0, VerdictOf(regionClass_)});
  regionOpen_ = false;
}

// Counts and places the classes of one buffer read back from fill position `fillPos`. Regions are
// told per MiB of the fill, each by the commonest fault in it.
void Verifier::Apply(uint64_t fillPos, const Classed& classed) {
  const std::size_t blocks = classed.classes.size();
  for (std::size_t b = 0; b < blocks; ++b) {
    const auto c = static_cast<BlockClass>(classed.classes[b]);
    report_.classBytes[classed.classes[b]] += kFillBlock;
    if (c != BlockClass::kGood) {
      const uint64_t at = Place(fillPos + b * kFillBlock);
      if (!report_.anyBad) report_.firstBad = at;
      report_.firstBad = std::min(report_.firstBad, at);
      report_.lastBad = std::max(report_.lastBad, at);
      report_.anyBad = true;
    }
  }
  // A block holding a later one's data: the distance on the device is the wrap.
  if (report_.mapWay != MapWay::kNone) {
    for (const auto& [index, other] : classed.overwritten) {
      uint64_t here = 0, there = 0;
      if (map_.DeviceOf(index * kFillBlock, &here) && map_.DeviceOf(other * kFillBlock, &there) &&
          here != there)
        aliasGcd_ = std::gcd(aliasGcd_, here > there ? here - there : there - here);
    }
  }
  const std::size_t perMiB = kMiB / kFillBlock;
  for (std::size_t b = 0; b < blocks; b += perMiB) {
    const std::size_t n = std::min(perMiB, blocks - b);
    std::array<uint32_t, kBlockClasses> count{};
    for (std::size_t k = 0; k < n; ++k) ++count[classed.classes[b + k]];
    BlockClass c = BlockClass::kGood;
    uint32_t most = 0;
    for (int k = 1; k < kBlockClasses; ++k)
      if (count[k] > most) most = count[k], c = static_cast<BlockClass>(k);
    EmitRegion(fillPos + b * kFillBlock, n * kFillBlock, c);
  }
}

void Verifier::ReadBack() {
  DropDeviceCache();
  uint64_t pos = 0;
  uint8_t* current = bufA_.get();
  uint8_t* other = bufB_.get();
  std::future<Classed> pending;
  uint64_t pendingPos = 0;
  auto settle = [&]() {
    if (pending.valid()) Apply(pendingPos, pending.get());
  };
  for (uint64_t n = 0; pos < report_.writtenBytes && !stopped_; ++n) {
    const uint64_t len = FileLength(n);
    int error = 0;
    const int fd = OpenForReading(n, &error);
    for (uint64_t off = 0; off < len;) {
      if (StopRequested()) {
        stopped_ = true;
        break;
      }
      const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(kBuffer, len - off));
      const auto t0 = Clock::now();
      bool ok = fd >= 0 && ReadFullAt(fd, current, piece, off).ok;
      const uint64_t ns = NsSince(t0);
      if (ok) reads_.Add(pos, piece, ns);
      if (!ok && Gone()) {
        settle();
        pending = {};
        report_.end = VerifyReport::End::kVanished;
        if (fd >= 0) ::close(fd);
        report_.verifiedBytes = pos;
        return;
      }
      settle();
      if (!ok && fd >= 0) {
        // Block by block, to class only what really cannot be read.
        Classed c;
        for (std::size_t b = 0; b < piece / kFillBlock; ++b) {
          const bool one =
              ReadFullAt(fd, current + b * kFillBlock, kFillBlock, off + b * kFillBlock).ok;
          Classed part = ClassifyBuffer(current + b * kFillBlock, kFillBlock, state_.run,
                                        (pos / kFillBlock) + b, one);
          c.classes.push_back(part.classes[0]);
          c.overwritten.insert(c.overwritten.end(), part.overwritten.begin(),
                               part.overwritten.end());
        }
        Apply(pos, c);
      } else {
        pendingPos = pos;
        pending = std::async(std::launch::async, ClassifyBuffer, current, piece, state_.run,
                             pos / kFillBlock, ok);
        std::swap(current, other);
      }
      off += piece;
      pos += piece;
      report_.verifiedBytes = pos;
      ReadProgress(pos, MBps(reads_.bytes(), reads_.ns()));
    }
    if (fd >= 0) ::close(fd);
  }
  settle();
  FlushRegion();
  report_.readMBps = reads_.AverageMBps();
  report_.lowestReadMBps = reads_.LowestSustainedMBps(kWindow);
}

void Verifier::Finish() {
  // Samples and edges for a picture, in the positions the lines use.
  for (const auto& s : writes_.samples())
    sink_.Speed(RawCheck::kVerify, SpeedPhase::kWrite, Place(s.position), s.bytes, s.ns);
  for (const auto& s : reads_.samples())
    sink_.Speed(RawCheck::kVerify, SpeedPhase::kRead, Place(s.position), s.bytes, s.ns);
  if (report_.cacheEdge) {
    report_.cacheEdgeDevice = Place(report_.cacheEdge->position);
    sink_.Edge(RawCheck::kVerify, EdgeKind::kCacheEnd, report_.cacheEdgeDevice);
  }
  if (aliasGcd_ != 0) {
    report_.realBytes = aliasGcd_;
    sink_.Edge(RawCheck::kVerify, EdgeKind::kRealCapacity, aliasGcd_);
  }
}

VerifyReport Verifier::Run() {
  report_.end = VerifyReport::End::kNotStarted;
  if (!Resolve() || !OpenFolder() || !Prepare()) return report_;
  sink_.Device(RawCheck::kVerify, report_.deviceBytes, 512);
  if (!CapacityAllows()) return report_;
  bufA_ = AllocateAligned(kBuffer);
  bufB_ = AllocateAligned(kBuffer);
  if (!bufA_ || !bufB_) {
    Refuse(VerifyReport::Refusal::kOutOfMemory, OutOfMemoryLine(kName));
    return report_;
  }
  if (resume_) {
    if (!ResumeChecks()) {
      sink_.Line("上次留下的填充文件已不能原样读回，已删除，重新开始" + std::string(kName));
      folder_.RemoveAll();
      resume_ = false;
      leftover_.reset();
      report_.continuedFrom = 0;
      report_.writtenBytes = 0;
      uint64_t freeBytes = 0, total = 0;
      GetDiskFreeSpaceEx(report_.root, &freeBytes, &total);
      report_.freeBytes = freeBytes;
      report_.plannedBytes = PlanFillBytes(freeBytes, options_.limitBytes);
    } else {
      sink_.Line("继续上次的全盘写满校验：已写入的 " + FillSizeText(state_.written) +
                 " 抽查无误，从这里接着写");
    }
  }
  if (!resume_) {
    FillFolder::Problem problem;
    int error = 0;
    folder_ = FillFolder::Open(report_.root, true, &problem, &error);
    std::random_device random;
    state_ = {(uint64_t{random()} << 32 | random()) | 1,
              verify_seam::FileBytes() / kFillBlock * kFillBlock, 0, report_.plannedBytes};
    if (!folder_.valid() || !folder_.WriteState(state_)) {
      if (folder_.valid()) folder_.RemoveAll();
      Refuse(VerifyReport::Refusal::kCannotWrite,
             "无法在 " + report_.root + " 建立文件夹 " + kFillFolderName + "（" +
                 std::strerror(error != 0 ? error : errno) + "），" + kName + "没有进行");
      return report_;
    }
  }
  sink_.Line("可用空间 " + FillSizeText(report_.freeBytes) + "，将写入 " +
             FillSizeText(report_.plannedBytes - report_.continuedFrom) + " 填充数据（文件夹 " +
             report_.root + kFillFolderName + "，保留 " +
             FillSizeText(FillReserveBytes(report_.freeBytes)) + " 给文件系统）");

  Fill();
  sink_.Line(report_.buffered
                 ? "文件系统不支持直接读写：写入后刷新到u盘、清除系统缓存，读回的数据来自u盘"
                 : "写入和读回都绕过系统缓存（直接读写）");
  if (report_.writeError != 0 && Gone()) {
    report_.end = VerifyReport::End::kVanished;
  } else {
    if (report_.writeError != 0)
      sink_.Line("写入 " + FillSizeText(report_.writtenBytes) + " 后出错（" +
                 DescribeIoError(report_.writeError) +
                 "），写入到此为止，已写入的部分照样读回校验");
    if (report_.aliasDuringFill)
      sink_.Line("写入时读回的早先数据已被后写的数据覆盖：u盘的地址会回绕（虚标容量），已停止写入");
    if (!stopped_) {
      Map();
      report_.verifiedBytes = 0;
      ReadBack();
    }
  }
  if (stopped_ && report_.end != VerifyReport::End::kVanished) {
    report_.end = VerifyReport::End::kStopped;
  } else if (report_.end != VerifyReport::End::kVanished) {
    report_.end = VerifyReport::End::kCompleted;
  }
  Finish();
  if (report_.end == VerifyReport::End::kCompleted) {
    report_.filesLeft = !folder_.RemoveAll();
  } else {
    report_.filesLeft = true;
  }
  return report_;
}

}  // namespace

bool VerifyReport::ok() const {
  return end == End::kCompleted && writeError == 0 && !aliasDuringFill &&
         classBytes[static_cast<int>(BlockClass::kGood)] == verifiedBytes;
}

uint64_t FillReserveBytes(uint64_t freeBytes) {
  // Room for the file system's own writes and a file or two: 4 MiB, up to 64 MiB on big sticks.
  return std::clamp<uint64_t>(freeBytes / 512, 4 * kMiB, 64 * kMiB);
}

uint64_t PlanFillBytes(uint64_t freeBytes, uint64_t limitBytes) {
  const uint64_t reserve = FillReserveBytes(freeBytes);
  uint64_t plan = freeBytes > reserve ? freeBytes - reserve : 0;
  if (limitBytes != 0) plan = std::min(plan, limitBytes);
  return WholeMiBs(plan);
}

std::string FillSizeText(uint64_t bytes) {
  if (bytes >= 1000000000ull) return Fixed1(double(bytes) / 1e9) + " GB";
  if (bytes < 1000000ull) return std::to_string((bytes + 500) / 1000) + " KB";
  return std::to_string((bytes + 500000) / 1000000) + " MB";
}

VerifyReport FillAndVerify(const RawSession& session, const VerifyOptions& options, RawSink& out) {
  VerifyReport report;
  RunCheck(RawCheck::kVerify, out, [&](RawSink& sink) {
    const auto started = Clock::now();
    Verifier verifier(session, options, sink);
    report = verifier.Run();
    report.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return CheckClosing{report.end == VerifyReport::End::kNotStarted, VerifyVerdictLines(report)};
  });
  return report;
}

VerifyReport FillAndVerify(const std::string& target, const VerifyOptions& options, RawSink& out) {
  // The capacity check before the fill writes to the device; the fill itself only to files.
  const bool writes = options.capacity == nullptr && !verify_seam::SkipCapacityCheck();
  return FillAndVerify(*RawSession::Open(target, writes), options, out);
}

raw::Outcome OutcomeOf(const VerifyReport& r) {
  using End = raw::Outcome::End;
  raw::Outcome o;
  switch (r.end) {
    case VerifyReport::End::kCompleted:
      o.end = End::kCompleted;
      o.driveFaults = !r.ok();
      break;
    case VerifyReport::End::kNotStarted:
      o.end = End::kNotStarted;
      // A counterfeit is the answer, found by the capacity check it stands on.
      o.driveFaults = r.refusal == VerifyReport::Refusal::kCounterfeit;
      break;
    case VerifyReport::End::kStopped:
      o.end = End::kStopped;
      break;
    case VerifyReport::End::kVanished:
      o.end = End::kHalted;
      break;
  }
  o.nextMayStart = false;  // the last check of a run
  return o;
}

std::vector<std::string> VerifyVerdictLines(const VerifyReport& r) {
  std::vector<std::string> lines;
  const std::string took = "用时" + Duration(r.seconds > 0 ? r.seconds : 0);
  auto at = [&](uint64_t pos) {
    return FillSizeText(pos) + (r.mapWay == MapWay::kNone ? "（填充数据中）" : "");
  };
  switch (r.end) {
    case VerifyReport::End::kNotStarted:
      return lines;
    case VerifyReport::End::kStopped:
      if (r.writtenBytes == 0 && !r.filesLeft) {
        lines.push_back(std::string(kName) + "已停止，没有写入填充数据");
        return lines;
      }
      lines.push_back(std::string(kName) + "已停止：已写入的 " + FillSizeText(r.writtenBytes) +
                      " 填充文件留在u盘上（" + r.root + kFillFolderName +
                      "），下次可以接着做，或选择删除");
      return lines;
    case VerifyReport::End::kVanished:
      lines.push_back("u盘已不在（可能已拔出）：已写入 " + FillSizeText(r.writtenBytes) +
                      "，已读回校验 " + FillSizeText(r.verifiedBytes) + "，其中完好 " +
                      FillSizeText(r.classBytes[0]) + "；填充文件留在u盘上，下次插入时可以删除");
      return lines;
    case VerifyReport::End::kCompleted:
      break;
  }
  const uint64_t good = r.classBytes[static_cast<int>(BlockClass::kGood)];
  if (r.ok()) {
    lines.push_back(std::string(kName) + "通过：写入的 " + FillSizeText(r.verifiedBytes) +
                    " 全部原样读回");
  } else {
    std::string counts;
    for (int c = 1; c < kBlockClasses; ++c)
      if (r.classBytes[c] > 0)
        counts += std::string("，") + ClassWord(static_cast<BlockClass>(c)) + " " +
                  FillSizeText(r.classBytes[c]);
    lines.push_back(std::string(kName) + "发现问题：读回 " + FillSizeText(r.verifiedBytes) +
                    "，完好 " + FillSizeText(good) + counts);
    if (r.anyBad)
      lines.push_back("出错的位置从 " + at(r.firstBad) + " 到 " + at(r.lastBad) +
                      "；存放在那里的文件会损坏");
    if (r.realBytes > 0)
      lines.push_back("数据被后写的数据覆盖：u盘的地址每 " + FillSizeText(r.realBytes) +
                      " 回绕一次，真实容量约 " + FillSizeText(r.realBytes));
  }
  if (r.writeMBps > 0) {
    std::string speed = "写入速度平均 " + Fixed1(r.writeMBps) + " MB/s，最慢的 256 MB 为 " +
                        Fixed1(r.lowestWriteMBps) + " MB/s";
    if (r.readMBps > 0)
      speed += "；读取速度平均 " + Fixed1(r.readMBps) + " MB/s，最慢的 256 MB 为 " +
               Fixed1(r.lowestReadMBps) + " MB/s";
    lines.push_back(speed);
  }
  if (r.cacheEdge)
    lines.push_back("写入速度：前 " + FillSizeText(r.cacheEdge->position - r.continuedFrom) +
                    " 约 " + Fixed1(r.cacheEdge->beforeMBps) + " MB/s，之后约 " +
                    Fixed1(r.cacheEdge->afterMBps) + " MB/s（u盘的高速缓存用完后）");
  lines.push_back(r.filesLeft ? "有填充文件未能删除：" + r.root + kFillFolderName
                              : "填充文件已全部删除，可用空间已恢复（" + took + "）");
  return lines;
}

}  // namespace korvane
