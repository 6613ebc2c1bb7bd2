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
//   per batch:  Begin → Add(offset, old data, pattern)… → Commit   (old data durable: may
//   overwrite)
//               … overwrite, write back, fdatasync the device, read back equal …
//               MarkDone
//   the record file and its marker go when the object is destroyed with the last batch done.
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
// (0755, one world-readable marker per record naming its drive, no data). Changed only through
// raw_seam::SetRecordRoot, for tests; there is deliberately no other override.
std::string RecordDirectory();
std::string MarkerDirectory();

class RecoveryRecord {
 public:
  // A new record for the block device `devicePath`, for batches of at most `maxBatchBytes` of
  // saved data. Creates the directories (never through a symlink) and the marker. nullptr and one
  // Chinese line in *whyNot when no safe place exists (the record's file system lies on the drive,
  // on a device containing it or contained by it) or the record cannot be made; nothing is
  // written to the drive either way.
  static std::unique_ptr<RecoveryRecord> Create(const std::string& devicePath,
                                                uint64_t maxBatchBytes, std::string* whyNot);
  ~RecoveryRecord();  // removes the record and its marker when no batch is pending
  RecoveryRecord(const RecoveryRecord&) = delete;
  RecoveryRecord& operator=(const RecoveryRecord&) = delete;

  // Starts a batch; the previous one must be done.
  bool Begin();
  // Saves one region's old data (not yet durable). Offsets and lengths are checked against the
  // device: false for a region out of bounds, unaligned, too long, or beyond the batch's size.
  bool Add(uint64_t offset, const uint8_t* data, uint32_t length, const Pattern& pattern);
  // Makes the batch durable (data and table flushed, then the pending header). Only after it
  // returns true may the caller overwrite the regions.
  bool Commit();
  // After every region is written back, the device flushed (fdatasync) and read back equal.
  bool MarkDone();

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
  bool Fail(int err);

  int fd_ = -1;
  std::string path_, markerPath_;
  DeviceIdentity identity_;
  uint64_t areaBytes_ = 0, maxBatchBytes_ = 0;
  uint64_t sequence_ = 0, batch_ = 0, used_ = 0;
  std::vector<Region> regions_;
  std::vector<uint64_t> dataOffsets_;
  bool open_ = false, pending_ = false;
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
// Reads and validates the record at `path`: a regular root-owned file (no symlink), magic,
// version, header checksum, region table checksum, every region within the identity's size and
// aligned. nullopt and a Chinese reason in *why when it fails.
std::optional<LoadedRecord> LoadRecord(const std::string& path, std::string* why);
// Region i's saved data, checked against its hash.
bool ReadSavedData(const LoadedRecord& record, std::size_t i, uint8_t* out);
// The paths of every record file in RecordDirectory(), oldest first.
std::vector<std::string> RecordFiles();
// Removes a record and its marker (and flushes the directory).
void DropRecord(const std::string& path);

}  // namespace korvane::record
