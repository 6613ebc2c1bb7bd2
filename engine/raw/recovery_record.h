// SPDX-License-Identifier: GPL-3.0-or-later
// The write-ahead recovery record: before a region of a drive is overwritten, its old data is made
// durable on another disk; after the region is written back, flushed and read back equal, the
// record says so. A crash in between leaves enough on the system disk to put every byte back
// (RunPendingRepairs in repair.h), bound to one drive and checked before a single byte is written.
//
// A record is a file in a root-only directory on the system disk. It holds a sequence of batches;
// a batch is a list of regions, saved in the order of the overwrites to come and written back
// newest first (so writes through aliased addresses of a fake drive are undone as well).
//
//   RecoveryRecord r = Create(device, maxBatchBytes)     refuses when no safe place exists
//   per batch:  Begin → Add(offset, old data, pattern)… → Commit   (old data durable, the marker
//               in place: may overwrite)
//               … overwrite, write back, fdatasync the device, read back equal …
//               MarkDone                                      (the marker goes)
//   the record file goes when the object is destroyed with the last batch done.
//
// The marker (MarkerDirectory) exists exactly while a batch is pending: a window that finds one
// at its start has data to put back, and one that finds none has nothing to ask a password for.
// A record file left without a pending batch (a crash between batches) holds nothing to restore:
// the next repair removes it without a word.
//
// On-disk layout (all integers little-endian):
//   [slot 0: 4 KiB][slot 1: 4 KiB][area 0][area 1]
//   A slot is a header: magic, version, sequence number, state (pending/done), the device's
//   identity, the area in use, region count, the SHA-256 of the region table, a SHA-256 over the
//   header. Pending headers go to slot 0, done headers to slot 1, so a torn header write never
//   destroys the last valid one; the valid header with the highest sequence number holds. Batches
//   alternate between the two data areas; an area holds the saved data, then the region table
//   (offset, length, pattern, SHA-256 of the data per region).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/drive/device_identity.h"
#include "engine/raw/sha256.h"

namespace korvane::record {

// How the data written over a region is made, so a repair can tell it from the user's data.
enum PatternKind : uint32_t {
  kPatternNone = 0,  // unknown: only the saved data itself counts as ours
  kPatternFill = 1,  // every byte equals seed & 0xff (the bad-block scan's '$')
  // The capacity check's probe blocks (probe_pattern.h): seed is ProbeSeed(salt, block size).
  // A repair writes back a probe region only where it still holds probe or saved data, and
  // leaves it alone where anything else has been written since.
  kPatternProbe = 2,
};
struct Pattern {
  uint32_t kind = kPatternNone;
  uint64_t seed = 0;
};
// The pattern's bytes for [deviceOffset, deviceOffset + length); false for an unknown kind.
bool FillPattern(const Pattern& pattern, uint64_t deviceOffset, uint8_t* out, std::size_t length);

struct Region {
  uint64_t offset = 0;  // on the device, in bytes, a multiple of the logical block size
  uint32_t length = 0;  // in bytes, a multiple of the logical block size, ≤ kMaxRegionBytes
  Pattern pattern;
  Digest hash{};  // SHA-256 of the saved data
};
inline constexpr uint32_t kMaxRegionBytes = 16u << 20;
inline constexpr uint32_t kMaxRegionsPerBatch = 1u << 16;

// Where records and markers live: /var/lib/korvane/records (0700) and /var/lib/korvane/pending
// (0755, one world-readable marker per pending record naming its drive, no data). Changed only
// through raw_seam::SetRecordRoot, for tests; there is deliberately no other override.
std::string RecordDirectory();
std::string MarkerDirectory();

// Why a record could not be made or read. The words for each are in raw_words.h.
enum class RecordProblem {
  kNone,
  // making one
  kNoDevice,      // the drive could not be asked who it is (`error`)
  kBadBatchSize,  // the caller asked for no batch or an absurd one
  kOnTheDrive,    // the record's directory lies on the drive under test, or on one holding it
  kCannotMake,    // a directory, the file or the marker could not be made (`error`, `path`)
  // reading one
  kSymlink,
  kCannotOpen,  // `error`
  kNotOwned,    // not a regular file of ours that nobody else may write
  kTruncated,
  kBadMagic,
  kBadVersion,
  kHeaderChecksum,
  kHeaderInvalid,
  kTableChecksum,
  kRegionOutOfBounds,  // region `region` (0-based) lies outside the drive or is unaligned
  kTableInvalid,
  kDataChecksum,  // a region's saved data does not match its hash
};
struct RecordError {
  RecordProblem problem = RecordProblem::kNone;
  int error = 0;
  std::string path;     // the file or directory concerned
  std::string device;   // the drive's path, where the problem is about the drive
  uint32_t region = 0;  // kRegionOutOfBounds
};

class RecoveryRecord {
 public:
  // A new record for the block device `devicePath`, for batches of at most `maxBatchBytes` of
  // saved data. Creates the directories (never through a symlink). nullptr and *why when no safe
  // place exists (the record's file system lies on the drive, on a device containing it or
  // contained by it) or the record cannot be made; nothing is written to the drive either way.
  static std::unique_ptr<RecoveryRecord> Create(const std::string& devicePath,
                                                uint64_t maxBatchBytes, RecordError* why);
  // The same for a drive known by its identity alone (an emulated stick).
  static std::unique_ptr<RecoveryRecord> CreateFor(const DeviceIdentity& identity,
                                                   const std::string& devicePath,
                                                   uint64_t maxBatchBytes, RecordError* why);
  ~RecoveryRecord();  // removes the record when no batch is pending
  RecoveryRecord(const RecoveryRecord&) = delete;
  RecoveryRecord& operator=(const RecoveryRecord&) = delete;

  // Starts a batch; the previous one must be done.
  bool Begin();
  // Saves one region's old data (not yet durable). Offsets and lengths are checked against the
  // device: false for a region out of bounds, unaligned, too long, or beyond the batch's size.
  bool Add(uint64_t offset, const uint8_t* data, uint32_t length, const Pattern& pattern);
  // Makes the batch durable (data and table flushed, the marker made, then the pending header).
  // Only after it returns true may the caller overwrite the regions.
  bool Commit();
  // After every region is written back, the device flushed (fdatasync) and read back equal. The
  // marker goes.
  bool MarkDone();
  // Whether [offset, offset + length) lies inside the regions of the pending batch.
  bool Covers(uint64_t offset, uint64_t length) const;

  // Region i of the current batch and its saved data, read back from the record and checked
  // against its hash: callers with many regions need not keep the data in memory.
  std::size_t regionCount() const { return regions_.size(); }
  const Region& region(std::size_t i) const { return regions_[i]; }
  bool ReadSaved(std::size_t i, uint8_t* out);

  bool pending() const { return pending_; }
  int lastError() const { return lastError_; }
  const std::string& path() const { return path_; }
  const DeviceIdentity& identity() const { return identity_; }

 private:
  RecoveryRecord() = default;
  bool WriteHeader(bool pendingState);
  bool WriteMarker();
  void RemoveMarker();
  bool Fail(int err);

  int fd_ = -1;
  std::string path_, markerPath_, device_;
  DeviceIdentity identity_;
  uint64_t areaBytes_ = 0, maxBatchBytes_ = 0;
  uint64_t sequence_ = 0, batch_ = 0, used_ = 0;
  std::vector<Region> regions_;
  std::vector<uint64_t> dataOffsets_;
  bool open_ = false, pending_ = false, markerUp_ = false;
  int lastError_ = 0;
};

// A record read back from its file and checked: what a repair acts on.
struct LoadedRecord {
  std::string path, id;
  DeviceIdentity identity;
  bool pending = false;
  uint64_t sequence = 0;
  std::vector<Region> regions;
  std::vector<uint64_t> dataOffsets;  // of each region's saved data in the file
};
// Reads and validates the record at `path`: a regular file of the user running this (root, for
// the helper), not a symlink, that nobody else may write; then ParseRecord. nullopt and *why
// when it fails.
std::optional<LoadedRecord> LoadRecord(const std::string& path, RecordError* why);
// The checks on a record's bytes, apart from the file: magic, version, header checksums, the
// newest valid header, the region table's checksum, every region within the identity's size and
// aligned. `readAt` reads file bytes [at, at + n) into out (false: past the end or unreadable);
// `fileBytes` is the file's size. Fills all of LoadedRecord but path and id.
std::optional<LoadedRecord> ParseRecord(
    uint64_t fileBytes, const std::function<bool(void* out, std::size_t n, uint64_t at)>& readAt,
    RecordError* why);
// Region i's saved data, checked against its hash.
bool ReadSavedData(const LoadedRecord& record, std::size_t i, uint8_t* out);
// The paths of every record file in RecordDirectory(), oldest first.
std::vector<std::string> RecordFiles();
// Removes a record and its marker and flushes both directories; false (errno set) when a
// directory could not be flushed: the removal may not outlast a crash.
bool DropRecord(const std::string& path);

}  // namespace korvane::record
