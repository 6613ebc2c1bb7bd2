// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/history/history_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/drive/drive_words.h"
#include "engine/history/history_words.h"
#include "engine/history/sqlite_statement.h"
#include "engine/i18n/tr.h"

namespace korvane::history {

namespace {

// Version N's step takes a database from N-1 to N. Steps only ever get added.
const char* const kMigrations[] = {
    // 1: sticks and their runs. A stick's counts are kept on its row, so the sticks table is
    // read without touching the runs.
    "CREATE TABLE stick("
    " id INTEGER PRIMARY KEY,"
    " key TEXT NOT NULL UNIQUE,"
    " serial TEXT NOT NULL, vid_pid TEXT NOT NULL, vendor TEXT NOT NULL, model TEXT NOT NULL,"
    " claimed_bytes INTEGER NOT NULL, real_bytes INTEGER NOT NULL,"
    " runs INTEGER NOT NULL DEFAULT 0, last_run INTEGER NOT NULL DEFAULT 0,"
    " last_verdict TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE run("
    " id INTEGER PRIMARY KEY,"
    " stick_id INTEGER NOT NULL REFERENCES stick(id),"
    " at INTEGER NOT NULL,"
    " claimed_bytes INTEGER NOT NULL, real_bytes INTEGER NOT NULL,"
    " file_system TEXT NOT NULL, port TEXT NOT NULL,"
    " check_name TEXT NOT NULL, verdict TEXT NOT NULL, verdict_words TEXT NOT NULL,"
    " write_mbps REAL NOT NULL, read_mbps REAL NOT NULL,"
    " sustained_write_mbps REAL NOT NULL, sustained_read_mbps REAL NOT NULL,"
    " blocks BLOB, bad_mib INTEGER NOT NULL, map BLOB);"
    "CREATE INDEX run_by_stick ON run(stick_id, at);",
    // 2: the serial-on-another-size warning looks sticks up by serial.
    "CREATE INDEX stick_by_serial ON stick(serial);",
    // 3: sticks without a serial that were kept under the drive page's words, one history per
    // language the runs spoke, go under the key they have now (RekeyUnnamed).
    "",
};
// Migrate() runs kMigrations[v - 1] for version v, so the table must hold exactly one entry per
// version. Adding a step without raising kSchemaVersion, or the reverse, stops the build here.
static_assert(std::size(kMigrations) == Store::kSchemaVersion);

// Words from a stick go into the file as they are, but not without bound: a run stays small.
constexpr std::size_t kMaxText = 256;
// Wider than kMaxText because the verdict words may be several checks' lines joined by newlines.
constexpr std::size_t kMaxWords = 1024;

// Cuts at `max` bytes or a little before. With max 256 and a two-byte character at bytes 255 and
// 256, text[256] is a continuation byte, so `end` steps back to 255 and the whole character is
// dropped.
std::string Bounded(const std::string& text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  // Not in the middle of a UTF-8 sequence.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Twelve bytes a row: the block size as uint32, then the write and read speeds as floats, in the
// machine's own byte order and without a count. UnpackBlocks reads the same layout, and rows
// already stored have it, so a change here needs a migration step.
std::string PackBlocks(const std::vector<BlockSpeed>& blocks) {
  std::string out;
  for (const BlockSpeed& b : blocks) {
    const uint32_t block = b.blockBytes;
    const float w = static_cast<float>(b.writeKBps), r = static_cast<float>(b.readKBps);
    out.append(reinterpret_cast<const char*>(&block), 4);
    out.append(reinterpret_cast<const char*>(&w), 4);
    out.append(reinterpret_cast<const char*>(&r), 4);
  }
  return out;
}

std::vector<BlockSpeed> UnpackBlocks(const std::string& bytes) {
  std::vector<BlockSpeed> out;
  // A tail shorter than one row is ignored: 30 bytes give two rows, an empty blob none.
  for (std::size_t at = 0; at + 12 <= bytes.size(); at += 12) {
    uint32_t block = 0;
    float w = 0, r = 0;
    std::memcpy(&block, bytes.data() + at, 4);
    std::memcpy(&w, bytes.data() + at + 4, 4);
    std::memcpy(&r, bytes.data() + at + 8, 4);
    out.push_back({block, w, r});
  }
  return out;
}

// Works on the primary code, the low byte, because OpenOnce turns extended codes on:
// SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY. The system's errno is asked only
// where that code does not settle the matter by itself.
Fault FaultOf(int rc, int sysErrno) {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Fault::kLocked;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return Fault::kReadOnly;
    case SQLITE_FULL:
      return Fault::kFull;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return Fault::kCorrupt;
    default:
      break;
  }
  if (sysErrno == ENOSPC || sysErrno == EDQUOT) return Fault::kFull;
  if (sysErrno == EROFS || sysErrno == EACCES || sysErrno == EPERM) return Fault::kReadOnly;
  // After the errno tests on purpose: a file that cannot be opened for want of rights is told as
  // kReadOnly, and only an unexplained failure as kCannotOpen.
  if ((rc & 0xFF) == SQLITE_CANTOPEN) return Fault::kCannotOpen;
  return Fault::kFailed;
}

// Creates `dir` and its parents (0700: a user's history is theirs), never through a symlink
// at the last step.
int MakeDirs(const std::string& dir) {
  if (dir.empty()) return ENOENT;
  struct stat st {};
  // lstat, so a symlink found here is ENOTDIR even if it leads to a directory. The walk up stops
  // at the first ancestor that exists.
  if (::lstat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const auto slash = dir.find_last_of('/');
  // `slash > 0` ends the recursion below the root: for "/x" there is no parent to make.
  if (slash != std::string::npos && slash > 0)
    if (const int e = MakeDirs(dir.substr(0, slash)); e != 0) return e;
  // EEXIST is fine: another process may have made the folder between the lstat and this call.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

// "/a/b.sqlite3" gives "/a", "/b.sqlite3" gives "/", and a bare "b.sqlite3" gives ".", so the
// result is never empty.
std::string DirOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Whether `path`'s folder lies on the same file system as `mount`.
bool OnMount(const std::string& dir, const std::string& mount) {
  // No tested mount was named, so there is nothing to keep away from.
  if (mount.empty()) return false;
  struct stat a {
  }, b{};
  if (::stat(dir.c_str(), &a) != 0 || ::stat(mount.c_str(), &b) != 0) return false;
  // The root file system holds the user's home: only a real stick's mount is refused.
  if (mount == "/") return false;
  // Equal device numbers mean the same file system, however the two paths are spelled and whatever
  // symlinks lead there.
  return a.st_dev == b.st_dev;
}

// True when the file exists, is not empty and does not start as an SQLite database does (a
// file of zeros, or anything else written over it).
bool ForeignFile(const std::string& path) {
  // A file that is missing or cannot be opened is not called foreign: sqlite3_open_v2 creates it
  // or reports the reason.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char head[16] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  // An empty file is a valid new database to SQLite, so it is not moved aside.
  if (n <= 0) return false;
  // All 16 bytes count: the 15 characters and the literal's closing NUL, which is part of SQLite's
  // header. A file of 1 to 15 bytes cannot hold that header and is foreign too.
  return n < 16 || std::memcmp(head, "SQLite format 3", 16) != 0;
}

// An exclusive lock beside the file while it is opened, checked and perhaps moved aside, so
// that two processes never both move a file (the second would move the first one's fresh one).
class OpenLock {
 public:
  // The lock goes with this open of the lock file, not with the process: a second OpenLock on the
  // same path in the same thread would wait for the first forever. So code that holds one calls
  // OpenOnce or MoveAsideAndRestart, never Open. Where the lock file cannot be opened, the work
  // goes on without a lock.
  explicit OpenLock(const std::string& path) {
    fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  // Closing the descriptor releases the lock. The ".lock" file itself stays: were it deleted, a
  // process waiting on the old file and one creating a new file could both hold "the" lock.
  ~OpenLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

// Whether `text` is `pattern` ("Loop device %1 (image %2)") filled in; (*args)[n] gets what stood
// for %n+1. A placeholder stands for at least one character, and only the last one's text may
// hold the literal that follows it.
bool FilledIn(std::string_view text, std::string_view pattern, std::vector<std::string>* args) {
  // The pattern is cut into literals around its placeholders, always one literal more than slots.
  // "Loop device %1 (image %2)" becomes "Loop device ", " (image " and ")", with slots 0 and 1.
  std::vector<std::string> literals(1);
  std::vector<int> slots;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' &&
        pattern[i + 1] <= '9') {
      slots.push_back(pattern[i + 1] - '1');
      literals.emplace_back();
      ++i;
    } else {
      literals.back() += pattern[i];
    }
  }
  // Nine entries, one for each of %1 to %9, so any slot can be indexed; those the pattern does not
  // use stay empty.
  args->assign(9, {});
  if (text.substr(0, literals[0].size()) != literals[0]) return false;
  if (slots.empty()) return text == literals[0];
  std::size_t at = literals[0].size();
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const std::string& next = literals[k + 1];
    std::size_t end;
    // The last placeholder is matched from the end of the text, the earlier ones up to the first
    // place their literal occurs. In "Loop device loop7 (image a(1).img)" the first ends at "
    // (image " and gives "loop7"; the last runs to the final ")" and gives "a(1).img", its own
    // bracket kept.
    if (k + 1 == slots.size()) {
      if (text.size() < at + next.size() || text.substr(text.size() - next.size()) != next)
        return false;
      end = text.size() - next.size();
    } else {
      // Two placeholders with nothing between them cannot be told apart, so such a pattern matches
      // no text.
      if (next.empty()) return false;
      end = text.find(next, at);
      if (end == std::string_view::npos) return false;
    }
    if (end <= at) return false;
    (*args)[static_cast<std::size_t>(slots[k])] = std::string(text.substr(at, end - at));
    at = end + next.size();
  }
  return true;
}

// What an unnamed stick's model is now (history_record.h: UnnamedModel), read back from the
// drive page's title an earlier version kept instead, in any language it has a catalog for.
// nullopt: not such a title (a model the stick gave itself stays as it is).
std::optional<std::string> NeutralModelOfTitle(const std::string& title) {
  // Each pattern comes with the number of the placeholder that holds the model, counted from 1; 0
  // marks a title that holds none. The first pattern that fits decides. An empty string is an
  // answer (the model is now empty), unlike nullopt, which makes RekeyUnnamed leave the stick
  // alone.
  const std::vector<std::pair<std::string, int>> titles = drive_words::TitlePatterns();
  const std::vector<std::string> unknownCard = drive_words::UnknownCardWords();
  std::vector<std::string> args;
  for (const auto& [pattern, slot] : titles) {
    if (!FilledIn(title, pattern, &args)) continue;
    if (slot == 0) return std::string();
    const std::string& model = args[static_cast<std::size_t>(slot - 1)];
    // A card of no known type: its title said so in words, its model now is empty.
    if (std::find(unknownCard.begin(), unknownCard.end(), model) != unknownCard.end())
      return std::string();
    return model;
  }
  return std::nullopt;
}

// Step 3's work: each unnamed stick under a translated title moves to its key of now; where
// that key is taken (the same stick tested in another language), its runs join that stick's
// and its row goes. Every run is kept.
int RekeyUnnamed(sqlite3* db) {
  // Runs inside Migrate's transaction, so it opens none of its own: SQLITE_OK lets the step
  // commit, and another code makes Migrate roll back everything done here.
  struct Old {
    int64_t id;
    std::string key, vidPid, model;
  };
  // The list is read whole before a row is changed, since the loop below updates and deletes in
  // the very table this query walks.
  std::vector<Old> sticks;
  {
    Statement s(db,
                "SELECT id, key, vid_pid, model FROM stick WHERE serial = '' AND vendor = ''"
                " ORDER BY id");
    if (s.rc() != SQLITE_OK) return s.rc();
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
      sticks.push_back(
          {s.ColInt("id"), s.ColText("key"), s.ColText("vid_pid"), s.ColText("model")});
    if (rc != SQLITE_DONE) return rc;
  }
  for (const Old& old : sticks) {
    // Only a key made the old way is read: "n:" ids "/" model "/" size.
    const std::string head = "n:" + old.vidPid + "/" + old.model + "/";
    if (old.key.rfind(head, 0) != 0) continue;
    const std::string size = old.key.substr(head.size());
    // Digits only, so that stoull below reads the whole rest as one number.
    if (size.empty() || size.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto model = NeutralModelOfTitle(old.model);
    if (!model) continue;
    // The serial stays empty, so StickKey takes its "n:" branch and makes the key a run of today
    // would get.
    RunRecord named;
    named.vidPid = old.vidPid;
    named.model = *model;
    named.claimedBytes = std::stoull(size);
    const std::string key = StickKey(named);
    // Must come before the lookup: with an unchanged key the stick would find itself as the
    // target, and the join would end by deleting its own row.
    if (key == old.key) continue;
    // 0 stands for "key not taken": SQLite numbers the rows of an INTEGER PRIMARY KEY from 1.
    int64_t target = 0;
    {
      Statement s(db, "SELECT id FROM stick WHERE key = ?1");
      if (s.rc() != SQLITE_OK) return s.rc();
      s.Text(1, key);
      const int rc = s.Step();
      if (rc == SQLITE_ROW)
        target = s.ColInt("id");
      else if (rc != SQLITE_DONE)
        return rc;
    }
    const char* const rename = "UPDATE stick SET key = ?1, model = ?2 WHERE id = ?3";
    // The stick's row says what it was at its latest run, as InsertRun keeps it.
    const char* const join[] = {
        "UPDATE run SET stick_id = ?1 WHERE stick_id = ?2",
        "UPDATE stick SET runs = stick.runs + o.runs,"
        " vendor = iif(o.last_run > stick.last_run, o.vendor, stick.vendor),"
        " claimed_bytes = iif(o.last_run > stick.last_run, o.claimed_bytes, stick.claimed_bytes),"
        " real_bytes = iif(o.last_run > stick.last_run, o.real_bytes, stick.real_bytes),"
        " last_verdict = iif(o.last_run > stick.last_run, o.last_verdict, stick.last_verdict),"
        " last_run = max(stick.last_run, o.last_run)"
        " FROM (SELECT * FROM stick WHERE id = ?2) AS o WHERE stick.id = ?1",
        "DELETE FROM stick WHERE id = ?2"};
    // The key is free, so the row keeps its id and its runs need no change. A later title in the
    // list that leads to the same key then finds this row and joins it.
    if (target == 0) {
      Statement s(db, rename);
      if (s.rc() != SQLITE_OK) return s.rc();
      s.Text(1, key);
      s.Text(2, *model);
      s.Int(3, old.id);
      if (const int rc = s.Step(); rc != SQLITE_DONE) return rc;
      continue;
    }
    // The order matters. The runs move first, as the foreign key forbids deleting a stick that
    // still has some; the counts are added while the old row can still be read; the row goes last.
    // A target with 3 runs up to time 100 and an old row with 2 up to 200 end as one row with 5
    // runs, last_run 200 and the old row's verdict. On equal times the target's values stay.
    for (const char* sql : join) {
      Statement s(db, sql);
      if (s.rc() != SQLITE_OK) return s.rc();
      s.Int(1, target);
      s.Int(2, old.id);
      if (const int rc = s.Step(); rc != SQLITE_DONE) return rc;
    }
  }
  return SQLITE_OK;
}

// Columns are asked for by name, so kStickColumns may change its order but must keep the names
// used here. Sizes are stored as SQLite's signed 64-bit integers and cast back.
StickRow ReadStick(Statement& s) {
  StickRow r;
  r.key = s.ColText("key");
  r.serial = s.ColText("serial");
  r.vidPid = s.ColText("vid_pid");
  r.vendor = s.ColText("vendor");
  r.model = s.ColText("model");
  r.claimedBytes = static_cast<uint64_t>(s.ColInt("claimed_bytes"));
  r.realBytes = static_cast<uint64_t>(s.ColInt("real_bytes"));
  r.runs = s.ColInt("runs");
  r.lastRun = s.ColInt("last_run");
  r.lastVerdict = s.ColText("last_verdict");
  return r;
}

// No WHERE clause yet: each query appends its own filter and order.
constexpr const char* kStickColumns =
    "SELECT key, serial, vid_pid, vendor, model, claimed_bytes, real_bytes, runs, last_run,"
    " last_verdict FROM stick";

// Already ends in a WHERE clause that takes the stick's key as ?1, so what a query appends starts
// with AND or ORDER BY and numbers its parameters from ?2.
constexpr const char* kRunColumns =
    "SELECT r.id, r.at, s.serial, s.vid_pid, s.vendor, s.model, r.claimed_bytes, r.real_bytes,"
    " r.file_system, r.port, r.check_name, r.verdict, r.verdict_words, r.write_mbps,"
    " r.read_mbps, r.sustained_write_mbps, r.sustained_read_mbps, r.blocks, r.bad_mib, r.map"
    " FROM run r JOIN stick s ON s.id = r.stick_id WHERE s.key = ?1";

// The sizes are the run's own, but vendor and model come from the stick's row: an old run reads
// back with the names the stick had at its latest run.
RunRecord ReadRun(Statement& s) {
  RunRecord r;
  r.id = s.ColInt("id");
  r.when = s.ColInt("at");
  r.serial = s.ColText("serial");
  r.vidPid = s.ColText("vid_pid");
  r.vendor = s.ColText("vendor");
  r.model = s.ColText("model");
  r.claimedBytes = static_cast<uint64_t>(s.ColInt("claimed_bytes"));
  r.realBytes = static_cast<uint64_t>(s.ColInt("real_bytes"));
  r.fileSystem = s.ColText("file_system");
  r.port = s.ColText("port");
  r.check = s.ColText("check_name");
  r.verdict = s.ColText("verdict");
  r.verdictWords = s.ColText("verdict_words");
  r.writeMBps = s.ColReal("write_mbps");
  r.readMBps = s.ColReal("read_mbps");
  r.sustainedWriteMBps = s.ColReal("sustained_write_mbps");
  r.sustainedReadMBps = s.ColReal("sustained_read_mbps");
  r.blocks = UnpackBlocks(s.ColBlob("blocks"));
  r.badMiB = static_cast<uint64_t>(s.ColInt("bad_mib"));
  r.mapSummary = s.ColBlob("map");
  return r;
}

}  // namespace

// With a serial the size is left out, so a stick that changes its claimed size keeps one history
// and Compare can show the change. Without one the size is part of the key, and another size is
// another stick. The keys are stored, and RekeyUnnamed takes the "n:" form apart, so a new form
// needs a migration step for the old rows.
std::string StickKey(const RunRecord& run) {
  if (!run.serial.empty()) return "s:" + run.vidPid + "/" + run.serial;
  return "n:" + run.vidPid + "/" + run.model + "/" + std::to_string(run.claimedBytes);
}

Store::~Store() {
  Close();
}

void Store::Close() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Call it before Close() or ROLLBACK: it reads the code and message from the connection, which the
// one discards and the other overwrites.
Outcome Store::Fail(int rc) const {
  Outcome o;
  const int sysErrno = db_ != nullptr ? sqlite3_system_errno(db_) : 0;
  o.fault = FaultOf(db_ != nullptr ? sqlite3_extended_errcode(db_) : rc, sysErrno);
  // The connection may hold no telling error, as when SchemaVersion returned -1 without one; then
  // the caller's `rc` decides the fault.
  if (o.fault == Fault::kFailed) o.fault = FaultOf(rc, sysErrno);
  o.detail = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  return o;
}

// Path and options are remembered even if opening fails: AddWithRetry opens again with them.
Outcome Store::Open(const std::string& path, const OpenOptions& options) {
  Close();
  path_ = path;
  options_ = options;
  const std::string dir = DirOf(path);
  if (const int e = MakeDirs(dir); e != 0) {
    Outcome o{
        e == EROFS || e == EACCES ? Fault::kReadOnly : Fault::kCannotOpen, std::strerror(e), {}};
    return o;
  }
  // After MakeDirs, since the folder must exist to be compared, and before OpenLock, which would
  // create its file on the tested drive.
  if (OnMount(dir, options.testedMount)) return {Fault::kOnTestedDrive, options.testedMount, {}};
  // Held until this returns, so that it covers the opening, the checks, the migration and a move
  // aside.
  OpenLock lock(path);
  bool damaged = false;
  Outcome o = OpenOnce(&damaged);
  if (damaged) return MoveAsideAndRestart(o.detail);
  return o;
}

// Expects db_ closed and the caller holding the OpenLock. On failure db_ is null again, and
// `damaged` is true only where the file itself is at fault and should be moved aside; a locked,
// read-only or newer file is left where it is.
Outcome Store::OpenOnce(bool* damaged) {
  *damaged = false;
  if (ForeignFile(path_)) {
    *damaged = true;
    return {Fault::kCorrupt, sqlite3_errstr(SQLITE_NOTADB), {}};
  }
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
  int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
  // SQLite mostly hands out a connection even when opening fails: it holds the message and has to
  // be closed as well.
  if (rc != SQLITE_OK) {
    Outcome o = Fail(rc);
    Close();
    return o;
  }
  sqlite3_extended_result_codes(db_, 1);
  // Set before the first statement, so that the journal mode and the migration also wait for
  // another process's lock.
  sqlite3_busy_timeout(db_, options_.busyTimeoutMs);
  // SQLite quietly opens a file it may not write as read-only, even when asked for read and write,
  // so a successful open does not prove that runs can be stored.
  if (sqlite3_db_readonly(db_, "main") == 1) {
    Close();
    return {Fault::kReadOnly, sqlite3_errstr(SQLITE_READONLY), {}};
  }
  auto exec = [this](const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); };
  // WAL: readers never wait for the writer. NORMAL sync is durable enough for a history (a
  // power cut may lose the last run, never the file).
  {
    Statement wal(db_, "PRAGMA journal_mode=WAL");
    rc = wal.rc() == SQLITE_OK ? wal.Step() : wal.rc();
    if (rc != SQLITE_ROW) {
      Outcome o = Fail(rc);
      *damaged = o.fault == Fault::kCorrupt;
      Close();
      return o;
    }
  }
  exec("PRAGMA synchronous=NORMAL");
  // Off by default in SQLite and set per connection. It has no effect inside a transaction, so it
  // has to come before Migrate.
  exec("PRAGMA foreign_keys=ON");
  const int version = SchemaVersion();
  if (version < 0) {
    Outcome o = Fail(SQLITE_CORRUPT);
    *damaged = o.fault == Fault::kCorrupt;
    Close();
    return o;
  }
  // With kSchemaVersion 3, a file at 4 ends here with "4" as the detail. It is neither changed nor
  // called damaged, so the program that wrote it can go on using it.
  if (version > kSchemaVersion) {
    Close();
    return {Fault::kNewerSchema, std::to_string(version), {}};
  }
  // A new file has version 0 and nothing to check. The argument 1 ends the check at the first
  // problem found.
  if (options_.check && version > 0) {
    Statement check(db_, "PRAGMA quick_check(1)");
    rc = check.rc() == SQLITE_OK ? check.Step() : check.rc();
    const bool fine = rc == SQLITE_ROW && check.ColText("quick_check") == "ok";
    if (!fine) {
      // A row other than "ok" is a result, not an error of the connection, so Fail would find
      // nothing to report; the row's own text becomes the detail.
      Outcome o =
          rc == SQLITE_ROW ? Outcome{Fault::kCorrupt, check.ColText("quick_check"), {}} : Fail(rc);
      *damaged = o.fault == Fault::kCorrupt;
      Close();
      return o;
    }
  }
  Outcome o = Migrate();
  if (!o.ok()) {
    *damaged = o.fault == Fault::kCorrupt;
    Close();
  }
  return o;
}

// Needs the caller's OpenLock. Success is an ok Outcome that still has movedAside and the reason
// in `detail`, which is how a caller learns that the history starts anew.
Outcome Store::MoveAsideAndRestart(const std::string& why) {
  Close();
  // "history.sqlite3.damaged-20261216-222108", and -2, -3 … where that is taken: never over
  // an older damaged file.
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string aside;
  for (int n = 1; n < 100; ++n) {
    std::string candidate =
        path_ + ".damaged-" + stamp + (n > 1 ? "-" + std::to_string(n) : std::string());
    struct stat st {};
    // Only a name proven absent is taken: a dangling symlink counts as taken, and so does a name
    // that cannot be looked up.
    if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) {
      aside = std::move(candidate);
      break;
    }
  }
  // Without a free name or a successful rename the old file stays in place and the store stays
  // closed.
  if (aside.empty() || ::rename(path_.c_str(), aside.c_str()) != 0)
    return {
        Fault::kCorrupt, why + (aside.empty() ? "" : std::string("; ") + std::strerror(errno)), {}};
  // Its journal belongs to it: kept beside it, not read into the fresh file.
  for (const char* part : {"-wal", "-shm"}) {
    // SQLite finds a journal by adding the suffix to the database's name, so the moved file must
    // keep the pair as its new name plus "-wal" and "-shm".
    const std::string from = path_ + part;
    struct stat st {};
    if (::lstat(from.c_str(), &st) == 0) ::rename(from.c_str(), (aside + part).c_str());
  }
  bool damaged = false;
  // `damaged` is not acted on here: a second failure goes to the caller, so there is no loop of
  // moving files aside.
  Outcome o = OpenOnce(&damaged);
  if (!o.ok()) return o;
  o.movedAside = aside;
  o.detail = why;
  return o;
}

// 0 for a file just created, -1 when the version cannot be read.
int Store::SchemaVersion() {
  if (db_ == nullptr) return -1;
  Statement s(db_, "PRAGMA user_version");
  if (s.rc() != SQLITE_OK || s.Step() != SQLITE_ROW) return -1;
  return static_cast<int>(s.ColInt("user_version"));
}

Outcome Store::Migrate() {
  const int target = options_.upToVersion > 0 ? options_.upToVersion : kSchemaVersion;
  // A first look without a lock, so that opening a file already up to date does not wait for a
  // writer.
  int version = SchemaVersion();
  if (version >= target) return {};
  // Immediate: two processes creating the file at once must not both run step 1.
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Fail(rc);
  // Read again now that the write lock is held: another process may have migrated while BEGIN
  // waited. If both saw 0 and the other finished first, this reads 3, the loop does nothing and an
  // empty transaction is committed.
  version = SchemaVersion();
  for (int v = version + 1; v <= target; ++v) {
    rc = sqlite3_exec(db_, kMigrations[v - 1], nullptr, nullptr, nullptr);
    // Step 3's SQL is empty and succeeds without doing anything; its work is done here, before the
    // version is raised.
    if (rc == SQLITE_OK && v == 3) rc = RekeyUnnamed(db_);
    if (rc != SQLITE_OK) break;
    const std::string set = "PRAGMA user_version=" + std::to_string(v);  // a number of ours
    rc = sqlite3_exec(db_, set.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) break;
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    Outcome o = Fail(rc);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return o;
  }
  return {};
}

Outcome Store::Add(const RunRecord& run, int64_t* id) {
  return AddWithRetry({&run}, id);
}

Outcome Store::AddMany(const std::vector<RunRecord>& runs) {
  std::vector<const RunRecord*> all;
  all.reserve(runs.size());
  for (const RunRecord& r : runs) all.push_back(&r);
  // One transaction for the whole list: either every run is stored or none is.
  return AddWithRetry(all, nullptr);
}

Outcome Store::AddWithRetry(const std::vector<const RunRecord*>& runs, int64_t* id) {
  // A store that is closed, as after a failed opening, is tried again with each run to be added.
  if (db_ == nullptr) {
    Outcome o = Open(path_, options_);
    if (!o.ok()) return o;
  }
  Outcome o = AddOnce(runs, id);
  // One more try and no further: a second fault goes to the caller. AddOnce has rolled back by
  // now, so the repeat stores no run twice.
  if (o.fault == Fault::kCorrupt) {
    // Damage found while writing: kept aside, the run goes into a fresh file. Checked again
    // under the lock first: another process may have moved it already.
    OpenLock lock(path_);
    Close();
    const bool check = options_.check;
    // The full check is forced for this one opening, since damage met while writing may lie where
    // opening alone does not look; the caller's option is put back right after. If the file now
    // passes, as when another process has already replaced it, nothing is moved and the runs are
    // simply added again.
    options_.check = true;
    bool damaged = false;
    Outcome fresh = OpenOnce(&damaged);
    options_.check = check;
    if (damaged) fresh = MoveAsideAndRestart(fresh.detail.empty() ? o.detail : fresh.detail);
    if (!fresh.ok()) return fresh;
    o = AddOnce(runs, id);
    // Replaces the plain success, so that the caller hears of the file moved aside.
    if (o.ok() && !fresh.movedAside.empty()) o = fresh;
  }
  return o;
}

Outcome Store::AddOnce(const std::vector<const RunRecord*>& runs, int64_t* id) {
  // Immediate takes the write lock at the start, where the busy timeout can wait for it, instead
  // of part-way through the runs.
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Fail(rc);
  for (const RunRecord* run : runs) {
    // InsertRun's success is SQLITE_DONE, not SQLITE_OK.
    if ((rc = InsertRun(*run)) != SQLITE_DONE) {
      Outcome o = Fail(rc);
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return o;
    }
  }
  // InsertRun inserts into `run` last, so this is the run's id and not the stick's. It is set
  // before COMMIT and counts only if the Outcome is ok.
  if (id != nullptr) *id = sqlite3_last_insert_rowid(db_);
  rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    Outcome o = Fail(rc);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return o;
  }
  return {};
}

// SQLITE_DONE, or the code that stopped it.
int Store::InsertRun(const RunRecord& run) {
  int rc;
  // Made from the full texts, while the columns keep bounded ones: two long serials that differ
  // only after byte 256 remain two sticks.
  const std::string key = StickKey(run);
  {
    // The stick's row says what it was at its latest run, whatever order runs arrive in.
    Statement s(db_,
                "INSERT INTO stick(key, serial, vid_pid, vendor, model, claimed_bytes, real_bytes,"
                " runs, last_run, last_verdict) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, ?8, ?9)"
                " ON CONFLICT(key) DO UPDATE SET runs = runs + 1,"
                " vendor = iif(excluded.last_run >= last_run, excluded.vendor, vendor),"
                " model = iif(excluded.last_run >= last_run, excluded.model, model),"
                " claimed_bytes = iif(excluded.last_run >= last_run, excluded.claimed_bytes,"
                "   claimed_bytes),"
                " real_bytes = iif(excluded.last_run >= last_run, excluded.real_bytes, real_bytes),"
                " last_verdict = iif(excluded.last_run >= last_run, excluded.last_verdict,"
                "   last_verdict),"
                " last_run = max(last_run, excluded.last_run)");
    // In the update, bare names are the stored row's old values and "excluded" is the new run.
    // With last_run 200 stored, a run of time 100 only raises the count; one of 200 or later also
    // replaces names, sizes and verdict.
    if (s.rc() != SQLITE_OK) return s.rc();
    s.Text(1, key);
    s.Text(2, Bounded(run.serial, kMaxText));
    s.Text(3, Bounded(run.vidPid, kMaxText));
    s.Text(4, Bounded(run.vendor, kMaxText));
    s.Text(5, Bounded(run.model, kMaxText));
    s.Int(6, static_cast<int64_t>(run.claimedBytes));
    s.Int(7, static_cast<int64_t>(run.realBytes));
    s.Int(8, run.when);
    s.Text(9, Bounded(run.verdict, kMaxText));
    if ((rc = s.Step()) != SQLITE_DONE) return rc;
  }
  // The stick's id is looked up by key because last_insert_rowid does not change when the
  // statement above updated a row instead of inserting one.
  Statement s(db_,
              "INSERT INTO run(stick_id, at, claimed_bytes, real_bytes, file_system, port,"
              " check_name, verdict, verdict_words, write_mbps, read_mbps, sustained_write_mbps,"
              " sustained_read_mbps, blocks, bad_mib, map)"
              " VALUES((SELECT id FROM stick WHERE key = ?1), ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9,"
              " ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
  if (s.rc() != SQLITE_OK) return s.rc();
  s.Text(1, key);
  s.Int(2, run.when);
  s.Int(3, static_cast<int64_t>(run.claimedBytes));
  s.Int(4, static_cast<int64_t>(run.realBytes));
  s.Text(5, Bounded(run.fileSystem, kMaxText));
  s.Text(6, Bounded(run.port, kMaxText));
  s.Text(7, Bounded(run.check, kMaxText));
  s.Text(8, Bounded(run.verdict, kMaxText));
  s.Text(9, Bounded(run.verdictWords, kMaxWords));
  s.Real(10, run.writeMBps);
  s.Real(11, run.readMBps);
  s.Real(12, run.sustainedWriteMBps);
  s.Real(13, run.sustainedReadMBps);
  s.Blob(14, PackBlocks(run.blocks));
  s.Int(15, static_cast<int64_t>(run.badMiB));
  s.Blob(16, run.mapSummary);
  return s.Step();
}

// Oldest first, with the id deciding between runs of the same second. A key that is not known
// gives an ok Outcome and an empty list.
Outcome Store::Runs(const std::string& key, std::vector<RunRecord>* out) {
  out->clear();
  if (db_ == nullptr) return {Fault::kCannotOpen, {}, {}};
  Statement s(db_, (std::string(kRunColumns) + " ORDER BY r.at, r.id").c_str());
  if (s.rc() != SQLITE_OK) return Fail(s.rc());
  s.Text(1, key);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) out->push_back(ReadRun(s));
  return rc == SQLITE_DONE ? Outcome{} : Fail(rc);
}

// The same runs newest first, at most `n` of them; PassportOf takes the first as the stick's last
// run.
Outcome Store::LastRuns(const std::string& key, int n, std::vector<RunRecord>* out) {
  out->clear();
  if (db_ == nullptr) return {Fault::kCannotOpen, {}, {}};
  Statement s(db_, (std::string(kRunColumns) + " ORDER BY r.at DESC, r.id DESC LIMIT ?2").c_str());
  if (s.rc() != SQLITE_OK) return Fail(s.rc());
  s.Text(1, key);
  s.Int(2, n);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) out->push_back(ReadRun(s));
  return rc == SQLITE_DONE ? Outcome{} : Fail(rc);
}

Outcome Store::PreviousRun(const std::string& key, const std::string& check, const RunRecord& run,
                           RunRecord* out, bool* found) {
  *found = false;
  if (db_ == nullptr) return {Fault::kCannotOpen, {}, {}};
  // A run not stored yet (id 0) comes after every stored run of its time.
  Statement s(db_,
              (std::string(kRunColumns) +
               " AND r.check_name = ?2 AND (r.at < ?3 OR (r.at = ?3 AND (?4 = 0 OR r.id < ?4)))"
               " ORDER BY r.at DESC, r.id DESC LIMIT 1")
                  .c_str());
  // If runs 5 and 6 share a time, run 6 gets 5 as its predecessor, and an unstored run of that
  // time gets 6. The check must be the same in full: "scan" is not compared with "scan+capacity".
  if (s.rc() != SQLITE_OK) return Fail(s.rc());
  s.Text(1, key);
  s.Text(2, check);
  s.Int(3, run.when);
  s.Int(4, run.id);
  const int rc = s.Step();
  if (rc == SQLITE_ROW) {
    *out = ReadRun(s);
    *found = true;
    return {};
  }
  // No earlier run is not an error: the Outcome is ok, `found` stays false and `out` is not
  // touched.
  return rc == SQLITE_DONE ? Outcome{} : Fail(rc);
}

Outcome Store::Sticks(std::vector<StickRow>* out) {
  out->clear();
  if (db_ == nullptr) return {Fault::kCannotOpen, {}, {}};
  Statement s(db_, (std::string(kStickColumns) + " ORDER BY last_run DESC, id DESC").c_str());
  if (s.rc() != SQLITE_OK) return Fail(s.rc());
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) out->push_back(ReadStick(s));
  return rc == SQLITE_DONE ? Outcome{} : Fail(rc);
}

Outcome Store::Stick(const std::string& key, StickRow* row, bool* found) {
  *found = false;
  if (db_ == nullptr) return {Fault::kCannotOpen, {}, {}};
  Statement s(db_, (std::string(kStickColumns) + " WHERE key = ?1").c_str());
  if (s.rc() != SQLITE_OK) return Fail(s.rc());
  s.Text(1, key);
  const int rc = s.Step();
  if (rc == SQLITE_ROW) {
    *row = ReadStick(s);
    *found = true;
    return {};
  }
  // As in PreviousRun, a stick never seen is an ok Outcome with `found` false.
  return rc == SQLITE_DONE ? Outcome{} : Fail(rc);
}

Outcome Store::SticksWithSerial(const std::string& serial, std::vector<StickRow>* out) {
  out->clear();
  if (db_ == nullptr) return {Fault::kCannotOpen, {}, {}};
  Statement s(db_,
              (std::string(kStickColumns) + " WHERE serial = ?1 ORDER BY last_run DESC").c_str());
  if (s.rc() != SQLITE_OK) return Fail(s.rc());
  s.Text(1, serial);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) out->push_back(ReadStick(s));
  return rc == SQLITE_DONE ? Outcome{} : Fail(rc);
}

Outcome Store::OtherSizes(const std::string& serial, uint64_t claimedBytes,
                          std::vector<uint64_t>* sizes) {
  sizes->clear();
  // Sticks without a serial all store an empty one, so a search for it would mix the sizes of
  // unrelated sticks.
  if (serial.empty()) return {};
  if (db_ == nullptr) return {Fault::kCannotOpen, {}, {}};
  // Every size a run with this serial ever claimed, not only each stick's latest.
  Statement s(db_,
              "SELECT DISTINCT r.claimed_bytes FROM run r JOIN stick s ON s.id = r.stick_id"
              " WHERE s.serial = ?1 AND r.claimed_bytes <> ?2 ORDER BY 1");
  // For a serial with runs at 64 GB, 128 GB and 64 GB again, asked with 128 GB, the answer is 64
  // GB once. The sizes come in ascending order.
  if (s.rc() != SQLITE_OK) return Fail(s.rc());
  s.Text(1, serial);
  s.Int(2, static_cast<int64_t>(claimedBytes));
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW)
    sizes->push_back(static_cast<uint64_t>(s.ColInt("claimed_bytes")));
  return rc == SQLITE_DONE ? Outcome{} : Fail(rc);
}

Outcome Store::DeleteStick(const std::string& key) {
  if (db_ == nullptr) return {Fault::kCannotOpen, {}, {}};
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Fail(rc);
  // Runs before the stick: the first statement finds them through the stick's row, and the foreign
  // key would refuse the other order. An unknown key deletes nothing and is still ok.
  for (const char* sql : {"DELETE FROM run WHERE stick_id = (SELECT id FROM stick WHERE key = ?1)",
                          "DELETE FROM stick WHERE key = ?1"}) {
    Statement s(db_, sql);
    // A statement that could not be prepared keeps its error code here, which is not SQLITE_DONE,
    // and so ends in the same rollback as a failed step.
    rc = s.rc();
    if (rc == SQLITE_OK) {
      s.Text(1, key);
      rc = s.Step();
    }
    if (rc != SQLITE_DONE) {
      Outcome o = Fail(rc);
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return o;
    }
  }
  rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    Outcome o = Fail(rc);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return o;
  }
  return {};
}

std::string HistoryPathIn(const std::string& home) {
  // An empty result means there is no place for the history: a relative home would make the file's
  // place depend on the working directory.
  if (home.empty() || home[0] != '/') return {};
  return home + "/.local/share/korvane/history.sqlite3";
}

std::string DefaultHistoryPath() {
  // A relative XDG_DATA_HOME is to be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::string(xdg) + "/korvane/history.sqlite3";
  const char* home = std::getenv("HOME");
  return HistoryPathIn(home != nullptr ? home : "");
}

namespace {

// The buffer fits the two formats used below, the longer giving 20 characters for a four-digit
// year; a longer format needs a larger one, as strftime leaves the text undefined when it does not
// fit.
std::string TimeText(int64_t when, bool local, const char* format) {
  const std::time_t t = static_cast<std::time_t>(when);
  std::tm tm{};
  if (local)
    localtime_r(&t, &tm);
  else
    gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

}  // namespace

std::string LocalTimeText(int64_t when) {
  return TimeText(when, true, "%Y-%m-%d %H:%M");
}

// Time 0 gives "1970-01-01T00:00:00Z". The Z in the format is a plain letter and holds only
// because gmtime_r is used.
std::string UtcTimeText(int64_t when) {
  return TimeText(when, false, "%Y-%m-%dT%H:%M:%SZ");
}

}  // namespace korvane::history
