// SPDX-License-Identifier: GPL-3.0-or-later
// A stick's history: every finished check a run in one SQLite file in the user's data folder
// (never on the stick under test), one row per stick, and what changed since the last time.
// Writes are transactions in WAL mode, so two windows, a station and the helper may write at
// once. Whatever goes wrong with the file comes back as an Outcome, never as an exception: the
// check's own result stands whether its history could be kept or not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace korvane::history {

// Why the history could not be kept (history_words.h says it in words).
enum class Fault : uint8_t {
  kNone,
  kLocked,         // another program held the file past the wait
  kReadOnly,       // the file or its folder may not be written
  kFull,           // no space left where it lives
  kCorrupt,        // damaged, and could not be moved aside and started afresh
  kNewerSchema,    // written by a newer Korvane: left as it is
  kOnTestedDrive,  // it would live on the drive under test
  kCannotOpen,     // no folder for it, or the file cannot be opened
  kFailed,         // anything else SQLite or the system refused
};

struct Outcome {
  Fault fault = Fault::kNone;
  std::string detail;      // SQLite's or the system's own words, for the line
  std::string movedAside;  // a damaged file was moved here and a fresh one started
  bool ok() const { return fault == Fault::kNone; }
};

// Speed of one block size in the sweep, KB/s as the result list gives them.
struct BlockSpeed {
  uint32_t blockBytes = 0;
  double writeKBps = 0;
  double readKBps = 0;
  bool operator==(const BlockSpeed&) const = default;
};

// One finished check on one stick.
struct RunRecord {
  int64_t id = 0;    // set when read back
  int64_t when = 0;  // seconds since 1970, UTC
  // Which stick: as the system names it.
  std::string serial, vidPid, vendor, model;
  uint64_t claimedBytes = 0;  // the size the stick reports
  uint64_t realBytes = 0;     // what a capacity check found it holds; 0: not measured
  std::string fileSystem, port;
  std::string check;                   // "scan", "capacity+verify", "sweep", "scenario", ...
  std::string verdict;                 // a code (kVerdict* below), the same in every language
  std::string verdictWords;            // what the check said, as shown
  double writeMBps = 0, readMBps = 0;  // mean; 0: not measured
  double sustainedWriteMBps = 0, sustainedReadMBps = 0;  // past the stick's cache
  std::vector<BlockSpeed> blocks;
  uint64_t badMiB = 0;
  std::string mapSummary;  // EncodeMapSummary's bytes (compressed); may be empty
  // Not stored: the mount of the drive under test, where the history must not go.
  std::string testedMount;
};

inline constexpr const char* kVerdictOk = "ok";
inline constexpr const char* kVerdictBadBlocks = "bad-blocks";
inline constexpr const char* kVerdictCounterfeit = "counterfeit";
inline constexpr const char* kVerdictNotRestored = "not-restored";
inline constexpr const char* kVerdictStopped = "stopped";
inline constexpr const char* kVerdictCannotRun = "cannot-run";
inline constexpr const char* kVerdictSlow = "slow";
inline constexpr const char* kVerdictMeasured = "measured";  // a sweep: figures, no verdict

// What names a stick across runs: its serial with its USB ids; a stick without a serial by its
// ids, model and size (two such sticks of one kind are one to the history). Made of no
// translated words (history_record.h: UnnamedModel).
std::string StickKey(const RunRecord& run);

struct StickRow {
  std::string key, serial, vidPid, vendor, model;
  uint64_t claimedBytes = 0, realBytes = 0;  // as of its last run
  int64_t runs = 0;
  int64_t lastRun = 0;
  std::string lastVerdict;
};

struct OpenOptions {
  int busyTimeoutMs = 5000;
  // The mount point of the drive under test: a path on that file system is refused.
  std::string testedMount;
  // Runs PRAGMA quick_check at open (a damaged file is found before it is written to).
  bool check = true;
  // For tests of the migrations: build the schema only up to this version.
  int upToVersion = 0;  // 0: the current one
};

class Store {
 public:
  static constexpr int kSchemaVersion = 3;

  Store() = default;
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Opens (creating it and its folder where missing) and brings the schema up to date. A damaged
  // file is moved aside and a fresh one started; a newer schema is refused and left alone.
  Outcome Open(const std::string& path, const OpenOptions& options = {});
  void Close();
  bool isOpen() const { return db_ != nullptr; }
  const std::string& path() const { return path_; }

  // Adds a run (one transaction); `*id`, when given, gets its id.
  Outcome Add(const RunRecord& run, int64_t* id = nullptr);
  // Adds many runs in one transaction (a station's batch, a generated history): all or none.
  Outcome AddMany(const std::vector<RunRecord>& runs);
  // A stick's runs, oldest first.
  Outcome Runs(const std::string& key, std::vector<RunRecord>* out);
  // The last `n` runs of a stick, newest first.
  Outcome LastRuns(const std::string& key, int n, std::vector<RunRecord>* out);
  // The stick's latest run of `check` before `run` (by time, then id; `run` need not be
  // stored); *found false when there is none.
  Outcome PreviousRun(const std::string& key, const std::string& check, const RunRecord& run,
                      RunRecord* out, bool* found);
  // One row per stick, the most recently tested first.
  Outcome Sticks(std::vector<StickRow>* out);
  // The stick `key` names; *found false when it has no runs.
  Outcome Stick(const std::string& key, StickRow* row, bool* found);
  // Sticks whose serial is `serial` (several where fakes share one).
  Outcome SticksWithSerial(const std::string& serial, std::vector<StickRow>* out);
  // Claimed sizes other than `claimedBytes` seen with `serial`, smallest first.
  Outcome OtherSizes(const std::string& serial, uint64_t claimedBytes,
                     std::vector<uint64_t>* sizes);
  // Forgets a stick and all its runs.
  Outcome DeleteStick(const std::string& key);
  int SchemaVersion();

 private:
  Outcome OpenOnce(bool* damaged);
  Outcome MoveAsideAndRestart(const std::string& why);
  Outcome Migrate();
  Outcome Fail(int rc) const;
  Outcome AddOnce(const std::vector<const RunRecord*>& runs, int64_t* id);
  int InsertRun(const RunRecord& run);
  Outcome AddWithRetry(const std::vector<const RunRecord*>& runs, int64_t* id);

  sqlite3* db_ = nullptr;
  std::string path_;
  OpenOptions options_;
};

// The history file for this user: $XDG_DATA_HOME/korvane/history.sqlite3, else
// ~/.local/share/korvane/history.sqlite3. Empty when neither is known.
std::string DefaultHistoryPath();
// The same for the user `home` belongs to (a caller under sudo, whose environment is not ours).
std::string HistoryPathIn(const std::string& home);

// "2026-12-16 22:21" in local time; the CSV's "2026-12-16T22:21:08Z".
std::string LocalTimeText(int64_t when);
std::string UtcTimeText(int64_t when);

}  // namespace korvane::history
