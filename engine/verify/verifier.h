// SPDX-License-Identifier: GPL-3.0-or-later
// The fill-and-verify check's working parts, shared by its files: the target policy and the run
// (fill_verify.cpp), the fill (verify_fill.cpp) and the read-back (verify_read_back.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/raw/raw_session.h"
#include "engine/verify/extent_map.h"
#include "engine/verify/fill_folder.h"
#include "engine/verify/fill_pattern.h"
#include "engine/verify/fill_verify.h"
#include "engine/verify/speed_track.h"

namespace korvane::verify_internal {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kMiB = 1ull << 20;
constexpr std::size_t kBuffer = 8 * kMiB;
constexpr uint64_t kWindow = 256 * kMiB;  // the stretch the lowest sustained speed is taken over
constexpr int kGuardSamples = 16;
constexpr int kResumeSamples = 256;
constexpr std::size_t kMostSamples = 1024;

inline uint64_t NsSince(Clock::time_point t) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count());
}

// What one buffer of the read-back held, classed off the reading thread.
struct Classed {
  std::vector<uint8_t> classes;                            // per block
  std::vector<std::pair<uint64_t, uint64_t>> overwritten;  // (index, index of the block it holds)
};
// Classes one buffer of the read-back (all unreadable when `readOk` is false).
Classed ClassifyBuffer(const uint8_t* buf, std::size_t len, uint64_t run, uint64_t firstIndex,
                       bool readOk);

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
  void WriteProgress(uint64_t pos);
  void ReadProgress(uint64_t pos);

  const RawSession& session_;
  const std::string target_;
  const VerifyOptions& options_;
  RawSink& sink_;
  Clock::time_point lastProgress_{};
  // Where the read-back's pace is timed from: the end of its first read.
  struct ReadBase {
    Clock::time_point at{};
    uint64_t pos = 0;
  };
  std::optional<ReadBase> readBase_;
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

}  // namespace korvane::verify_internal
