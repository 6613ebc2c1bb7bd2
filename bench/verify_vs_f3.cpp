// SPDX-License-Identifier: GPL-3.0-or-later
// Korvane's fill-and-verify check against f3write + f3read and against fio's sequential write and
// read (bs=4M, direct=1) over the same amount, on the same throttled exFAT drive (20 MB/s write,
// 30 MB/s read by default). Rounds alternate who goes first; medians are compared. Rows:
//   filled: an honest stick, one with a bad MiB, one whose first quarter writes fast (a cache)
//           before the flash's own speed shows
//   honest 2G: an honest stick of 2 GiB (or --large) whatever --size says (no fio there, to keep
//           the time); beside its share it prints the least a capacity check that saves what it
//           overwrites can cost there (a cache's worth of filler read once at the fill's read
//           speed), set against f3's run
//   fake:   counterfeit sticks (addresses wrap at half the size; writes past half vanish and read
//           as zeros). Korvane's capacity check refuses the fill; its refusal time is set against
//           f3write + f3read's whole run, each on a fresh drive.
//   RSS:    the check's peak resident memory on a sparse 64 GiB drive (uncapped) with the fill
//           limited, beside a 1 GiB drive with the same amount written: what grows with the
//           drive rather than with the fill shows as the difference.
// Printed:
//   verify write/fio:, verify read/fio:   the check's average speeds over fio's
//   verify/f3 time ratio:                  the check's whole run over f3write + f3read
//   verify refusal/f3 time ratio:          fake rows: the refusal over f3's whole run
//   verify verdicts: korvane N/N right, f3 M/N right
//   verify peak RSS (64 GiB drive, N MiB written): X MiB
//   estimate/real:                         filled rows: the fill-and-verify box's estimate (from
//                                          its trial, as the window makes it, before the capacity
//                                          check) over the real time of the check and the fill
//   time left error:                       the worst error of the time left the fill reports,
//                                          once a tenth is written, against the clock (the
//                                          last 2 s in seconds)
// Usage: bench_verify_vs_f3 [--size MiB] [--large MiB] [--rounds N] [--only WORD]   (WORD: part
// of a row name, or "rss")
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/capacity/capacity_check.h"
#include "engine/capacity/capacity_checker.h"
#include "engine/drive/work_file.h"
#include "engine/raw/raw_seam.h"
#include "engine/verify/fill_estimate.h"
#include "engine/verify/fill_verify.h"
#include "engine/verify/verify_seam.h"
#include "tests/support/test_drive.h"

using korvane::VerifyReport;
using korvane::testing::RunCommand;
using korvane::testing::SlowDrive;
using Fake = SlowDrive::Fake;
constexpr uint64_t kMiB = 1ull << 20;
constexpr double kWriteMBps = 20, kReadMBps = 30;
constexpr double kFastWriteMBps = 80;  // the cache in front of the fast-then-slow row's flash

struct Row {
  const char* name;
  bool lost;  // the right verdict: data lost (every fake row)
  Fake fake = Fake::kHonest;
  uint64_t realMiB = 0;  // fake rows: what the stick really stores
  std::vector<uint64_t> badMiBs = {};
  uint64_t fastMiB = 0;     // the first MiBs each writer writes pass at kFastWriteMBps
  uint64_t ownSizeMiB = 0;  // a size of its own rather than --size; fio is left out there
  bool isFake() const { return fake != Fake::kHonest; }
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class Quiet : public korvane::RawSink {
 public:
  void Line(const std::string&) override {}
  void Progress(const std::string&) override {}
};

// On a FUSE file system O_DIRECT reaches the daemon, which writes through the device's page
// cache: without a flush per write and the device's cache dropped before reading, fio and f3read
// measure memory (and f3read reads back what the stick dropped). Both get what the check does.
void DropCaches(const std::string& device) {
  RunCommand("sync; blockdev --flushbufs " + device + "; echo 3 > /proc/sys/vm/drop_caches");
}

// MB/s of one fio pass over `bytes` of `file`.
double Fio(const std::string& file, const std::string& device, uint64_t bytes, const char* rw) {
  std::string out;
  DropCaches(device);
  RunCommand("fio --name=row --filename=" + file + " --size=" + std::to_string(bytes) +
                 " --bs=4M --direct=1 --ioengine=psync --rw=" + rw +
                 (std::strcmp(rw, "write") == 0 ? " --fsync=1" : "") + " --output-format=json",
             &out);
  const std::regex io(
      std::string("\"") + rw +
      "\"\\s*:\\s*\\{[^}]*?\"io_bytes\"\\s*:\\s*(\\d+)[^}]*?\"runtime\"\\s*:\\s*(\\d+)");
  std::smatch m;
  if (!std::regex_search(out, m, io) || std::stod(m[2]) == 0) return 0;
  return std::stod(m[1]) / (std::stod(m[2]) * 1e3);
}

std::unique_ptr<SlowDrive> MakeDrive(const Row& row, uint64_t sizeMiB, double writeMBps,
                                     double readMBps) {
  SlowDrive::Options o;
  o.sizeBytes = sizeMiB * kMiB;
  o.fake = row.fake;
  o.realBytes = row.realMiB * kMiB;
  o.badMiBs = row.badMiBs;
  o.fsType = "exfat";
  o.writeMBps = writeMBps;
  o.readMBps = readMBps;
  std::string why;
  auto drive = SlowDrive::Make(o, &why);
  if (!drive) std::printf("%s: no drive: %s\n", row.name, why.c_str());
  return drive;
}

// f3write then f3read over `drive`'s file system: seconds, and whether f3read counted lost data.
struct F3Outcome {
  double seconds = 0;
  bool lost = false;
  std::string said;  // f3read's "Data LOST" figure, or what it said instead
};

F3Outcome RunF3(const SlowDrive& drive) {
  F3Outcome o;
  std::string w, r;
  const auto t0 = std::chrono::steady_clock::now();
  RunCommand("f3write " + drive.mountPoint(), &w);
  DropCaches(drive.device());
  RunCommand("f3read " + drive.mountPoint(), &r);
  o.seconds = Seconds(t0);
  std::smatch m;
  if (std::regex_search(r, m, std::regex("Data LOST:\\s*([0-9.]+)\\s*(\\w+)"))) {
    o.lost = std::stod(m[1]) > 0;
    o.said = "lost " + m[1].str() + " " + m[2].str();
  } else {
    // No summary: f3read found nothing it could read back (or the file system gave way).
    std::string last = r.empty() ? "(no output)" : r;
    while (!last.empty() && (last.back() == '\n' || last.back() == ' ')) last.pop_back();
    last = last.substr(last.find_last_of('\n') + 1);
    o.said = "no summary: " + last;
  }
  RunCommand("rm -f " + drive.mountPoint() + "/*.h2w");
  return o;
}

// What the fill-and-verify box would say on `mnt`: its trial, and the estimate from it.
struct BoxEstimate {
  korvane::FillPace pace;
  korvane::FillEstimate estimate;
  uint64_t planBytes = 0;
};

// The window's trial goes over its 32 MiB work file, made when it starts, long before the box:
// here it is made first, the cache refilled after it (`refill`), and removed after the trial,
// so that the fill has the space f3 and fio have.
BoxEstimate EstimateAsTheBox(const std::string& mnt, const std::function<void()>& refill) {
  BoxEstimate b;
  struct statvfs st {};
  if (::statvfs(mnt.c_str(), &st) != 0) return b;
  const uint64_t freeBytes = uint64_t(st.f_bavail) * st.f_frsize;
  const uint64_t total = uint64_t(st.f_blocks) * st.f_frsize;
  b.planBytes = korvane::PlanFillBytes(freeBytes, 0);
  const std::string work = mnt + "/.~DiverTestTemp$$$";
  {
    std::vector<char> zeros(korvane::kWorkFileSize);
    std::FILE* f = std::fopen(work.c_str(), "wb");
    if (f == nullptr) return b;
    const bool ok = std::fwrite(zeros.data(), 1, zeros.size(), f) == zeros.size() &&
                    std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    std::fclose(f);
    if (!ok) return b;
  }
  refill();
  const korvane::FillTrial trial = korvane::RunFillTrial(work, b.planBytes);
  std::filesystem::remove(work);
  b.pace = korvane::PaceOf(trial, {});
  b.estimate = korvane::EstimateFill(b.planBytes, b.planBytes, total, b.pace);
  return b;
}

// The times left a fill reported, against the clock: the worst error once a tenth is written.
class TimeLeftLog {
 public:
  void Start(uint64_t planned) {
    planned_ = planned;
    points_.clear();
    t0_ = std::chrono::steady_clock::now();
    korvane::verify_seam::SetTimeLeftHook([this](uint64_t written, double left) {
      points_.push_back({written, Seconds(t0_), left});
    });
  }
  // Call when the check has ended. The worst error in percent while at least kTail seconds are
  // left, and where it was (percent of the run); the error at the first report past a tenth;
  // and the most it was off, in seconds, over the last kTail seconds, where a fixed bit of end
  // work (deleting the fill files) makes a percentage of little left large.
  static constexpr double kTail = 2.0;
  void End(double* worstPct, double* atPct, double* firstPct, double* tailSeconds) {
    korvane::verify_seam::SetTimeLeftHook(nullptr);
    const double end = Seconds(t0_);
    *worstPct = *atPct = *firstPct = *tailSeconds = 0;
    bool first = true;
    for (const Point& p : points_) {
      if (p.written * 10 < planned_) continue;
      const double real = end - p.at;
      if (real < kTail) {
        *tailSeconds = std::max(*tailSeconds, std::fabs(p.left - real));
        continue;
      }
      const double err = (p.left / real - 1) * 100;
      if (first) *firstPct = err;
      first = false;
      if (std::fabs(err) > std::fabs(*worstPct)) {
        *worstPct = err;
        *atPct = p.at / end * 100;
      }
    }
  }

 private:
  struct Point {
    uint64_t written;
    double at, left;
  };
  uint64_t planned_ = 0;
  std::vector<Point> points_;
  std::chrono::steady_clock::time_point t0_;
};

const char* SourceWord(const korvane::FillPace& pace) {
  if (!pace.known()) return "no estimate";
  if (pace.rough) return "rough";
  return pace.cacheBytes > 0 ? "past the cache" : "steady";
}

const char* CapacityWord(const korvane::CapacityReport& c) {
  switch (c.kind) {
    case korvane::CapacityReport::Kind::kGood:
      return "good";
    case korvane::CapacityReport::Kind::kDamaged:
      return "damaged";
    case korvane::CapacityReport::Kind::kLimbo:
      return "limbo";
    case korvane::CapacityReport::Kind::kWraparound:
      return "wraparound";
  }
  return "?";
}

// The check in a fresh process (this program run again), so that its peak RSS is its own and
// owes nothing to what this one holds after the rows run in it.
struct RssOutcome {
  double rssMiB = 0, seconds = 0;
  uint64_t written = 0;
  bool completed = false;
};

constexpr const char* kChildFlag = "--verify-child";

int VerifyChildMain(const std::string& target, uint64_t limitBytes) {
  korvane::VerifyOptions options;
  options.limitBytes = limitBytes;
  Quiet quiet;
  const VerifyReport r = korvane::FillAndVerify(target, options, quiet);
  std::printf("%llu %d\n", static_cast<unsigned long long>(r.writtenBytes), r.ok() ? 1 : 0);
  return 0;
}

RssOutcome VerifyInChild(const std::string& target, uint64_t limitBytes) {
  RssOutcome o;
  int fds[2];
  if (::pipe(fds) != 0) return o;
  const std::string limit = std::to_string(limitBytes);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    const char* argv[] = {"bench_verify_vs_f3", kChildFlag, target.c_str(), limit.c_str(), nullptr};
    ::execv("/proc/self/exe", const_cast<char**>(argv));
    ::_exit(127);
  }
  ::close(fds[1]);
  char buf[64] = {};
  (void)!::read(fds[0], buf, sizeof buf - 1);
  ::close(fds[0]);
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  o.seconds = Seconds(t0);
  unsigned long long written = 0;
  int ok = 0;
  std::sscanf(buf, "%llu %d", &written, &ok);
  o.written = written;
  o.completed = ok == 1;
  o.rssMiB = ru.ru_maxrss / 1024.0;
  return o;
}

// Peak RSS of a limited fill on a sparse, uncapped drive of `driveMiB`.
void RssRow(uint64_t driveMiB, uint64_t writeMiB, const char* driveText) {
  const Row row{"rss", false};
  auto drive = MakeDrive(row, driveMiB, 0, 0);
  if (!drive) return;
  const RssOutcome o = VerifyInChild(drive->mountPoint(), writeMiB * kMiB);
  std::printf(
      "verify peak RSS (%s drive, %llu MiB written): %.1f MiB  [sparse image, uncapped, "
      "capacity check then a fill limited to %llu MiB, in a process of its own; %.1f s, %s]\n",
      driveText, static_cast<unsigned long long>(o.written / kMiB), o.rssMiB,
      static_cast<unsigned long long>(writeMiB), o.seconds,
      o.completed ? "passed" : "did NOT pass");
}

int main(int argc, char** argv) {
  korvane::raw_seam::SetRecordRoot("/var/tmp/korvane-bench-records");
  if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0)
    return VerifyChildMain(argv[2], std::stoull(argv[3]));
  uint64_t sizeMiB = 256, largeMiB = 2048;
  int rounds = 1;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size") == 0) sizeMiB = std::stoull(argv[i + 1]);
    if (std::strcmp(argv[i], "--large") == 0) largeMiB = std::stoull(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::stoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  const std::string largeName =
      "honest " + (largeMiB % 1024 == 0 ? std::to_string(largeMiB / 1024) + "G"
                                        : std::to_string(largeMiB) + "M");
  const Row rows[] = {
      {"honest", false},
      {"bad MiB", true, Fake::kHonest, 0, {sizeMiB / 2}},
      {"fast-slow", false, Fake::kHonest, 0, {}, sizeMiB / 4},
      {"wrap 1/2", true, Fake::kWrap, sizeMiB / 2},
      {"zeros 1/2", true, Fake::kDropZeros, sizeMiB / 2},
      // A stick of 2 GiB or more, where the capacity check's share of the whole counts.
      {largeName.c_str(), false, Fake::kHonest, 0, {}, 0, largeMiB},
  };
  int korvaneRight = 0, f3Right = 0, verdicts = 0;
  for (const Row& row : rows) {
    if (std::string(row.name).find(only) == std::string::npos) continue;
    if (row.isFake()) {
      // Each tool on a fresh stick: f3write leaves a wrapping stick's file system overwritten.
      std::vector<double> kTime, fTime;
      std::string kSaid, fSaid;
      int kRight = 0, fRight = 0;
      for (int round = 0; round < rounds; ++round) {
        auto korvane = [&] {
          auto drive = MakeDrive(row, sizeMiB, kWriteMBps, kReadMBps);
          if (!drive) return;
          Quiet sink;
          const auto t0 = std::chrono::steady_clock::now();
          const VerifyReport r = korvane::FillAndVerify(drive->mountPoint(), {}, sink);
          kTime.push_back(Seconds(t0));
          const bool right = r.end == VerifyReport::End::kNotStarted &&
                             r.refusal == VerifyReport::Refusal::kCounterfeit &&
                             r.writtenBytes == 0;
          kRight += right;
          char said[160];
          std::snprintf(said, sizeof said, "%s, capacity check: %s, real %llu MiB",
                        right ? "refused as counterfeit" : "NOT refused as counterfeit",
                        CapacityWord(r.capacity),
                        static_cast<unsigned long long>(r.capacity.realBytes / kMiB));
          kSaid = said;
        };
        auto f3 = [&] {
          auto drive = MakeDrive(row, sizeMiB, kWriteMBps, kReadMBps);
          if (!drive) return;
          const F3Outcome o = RunF3(*drive);
          fTime.push_back(o.seconds);
          fRight += o.lost == row.lost;
          fSaid = o.said;
        };
        if (round % 2 == 0) {
          korvane();
          f3();
        } else {
          f3();
          korvane();
        }
        ++verdicts;
      }
      korvaneRight += kRight;
      f3Right += fRight;
      std::printf("%-9s korvane %.1f s (%s; %d/%d right), f3 %.1f s (%s; %d/%d right)\n", row.name,
                  Median(kTime), kSaid.c_str(), kRight, rounds, Median(fTime), fSaid.c_str(),
                  fRight, rounds);
      std::printf("%-9s verify refusal/f3 time ratio: %.3f\n", row.name,
                  Median(kTime) / std::max(Median(fTime), 1e-9));
      std::fflush(stdout);
      continue;
    }
    std::vector<double> kTime, kCapacity, fTime, kWrite, kRead, fioWrite, fioRead;
    std::vector<double> kEstimate, leftWorst, leftAt, leftFirst, leftTail;
    BoxEstimate box;
    std::string edge;
    double capacityMiB = 0;
    const uint64_t rowMiB = row.ownSizeMiB != 0 ? row.ownSizeMiB : sizeMiB;
    for (int round = 0; round < rounds; ++round) {
      auto drive = MakeDrive(row, rowMiB, kWriteMBps, kReadMBps);
      if (!drive) return 1;
      const std::string mnt = drive->mountPoint();
      // Every writer meets the same cache: it is refilled before each.
      auto fastStart = [&] {
        if (row.fastMiB > 0)
          drive->SetRates(kWriteMBps, kReadMBps, row.fastMiB * kMiB, kFastWriteMBps);
      };
      auto korvane = [&] {
        Quiet sink;
        // The box comes first, with its trial on a stick whose cache is ready.
        box = EstimateAsTheBox(mnt, fastStart);
        kEstimate.push_back(box.estimate.total());
        // The capacity check the fill starts with runs apart, so that its time shows and the
        // cache is refilled after it for the fill.
        const auto t0 = std::chrono::steady_clock::now();
        const korvane::CapacityReport capacity = korvane::CheckCapacity(mnt, sink);
        kCapacity.push_back(Seconds(t0));
        capacityMiB = double(capacity.bytesWritten) / kMiB;
        fastStart();
        korvane::VerifyOptions options;
        options.capacity = &capacity;
        options.pace = box.pace;  // as the window passes it on
        TimeLeftLog log;
        log.Start(box.planBytes);
        const VerifyReport r = korvane::FillAndVerify(mnt, options, sink);
        kTime.push_back(Seconds(t0));
        double worst = 0, at = 0, first = 0, tail = 0;
        log.End(&worst, &at, &first, &tail);
        leftWorst.push_back(worst);
        leftAt.push_back(at);
        leftFirst.push_back(first);
        leftTail.push_back(tail);
        kWrite.push_back(r.writeMBps);
        kRead.push_back(r.readMBps);
        if ((r.end == VerifyReport::End::kCompleted) && (r.ok() != row.lost)) ++korvaneRight;
        if (row.fastMiB > 0) {
          char text[160] = "no cache edge found";
          if (r.cacheEdge)
            std::snprintf(text, sizeof text,
                          "cache edge at %.0f MiB of the fill (%.1f -> %.1f MB/s)",
                          double(r.cacheEdge->position) / kMiB, r.cacheEdge->beforeMBps,
                          r.cacheEdge->afterMBps);
          edge = text;
        }
        return r.writtenBytes;
      };
      auto f3 = [&] {
        fastStart();
        const F3Outcome o = RunF3(*drive);
        fTime.push_back(o.seconds);
        if (o.lost == row.lost) ++f3Right;
      };
      uint64_t amount = 0;
      if (round % 2 == 0) {
        amount = korvane();
        f3();
      } else {
        f3();
        amount = korvane();
      }
      ++verdicts;
      if (row.ownSizeMiB != 0) continue;
      // fio over the same amount, on the same drive.
      const std::string file = mnt + "/fio.bin";
      fastStart();
      fioWrite.push_back(Fio(file, drive->device(), amount, "write"));
      // The write pass can stop short of `amount` on a nearly full exFAT; a read pass asked for
      // more lays the file out anew (buffered, untimed) and reads it from memory.
      std::error_code ec;
      const uint64_t left = std::filesystem::file_size(file, ec);
      fioRead.push_back(Fio(file, drive->device(), ec ? amount : std::min(amount, left), "read"));
      std::filesystem::remove(file);
    }
    const double wr = Median(kWrite) / std::max(Median(fioWrite), 1e-9);
    const double rr = Median(kRead) / std::max(Median(fioRead), 1e-9);
    char fio[64] = "";
    if (row.ownSizeMiB == 0)
      std::snprintf(fio, sizeof fio, ", fio write %.1f, read %.1f MB/s", Median(fioWrite),
                    Median(fioRead));
    std::printf(
        "%-9s korvane %.1f s (capacity check %.1f s, %.0f MiB written; write %.1f, read %.1f "
        "MB/s), f3 %.1f s%s\n",
        row.name, Median(kTime), Median(kCapacity), capacityMiB, Median(kWrite), Median(kRead),
        Median(fTime), fio);
    if (row.ownSizeMiB == 0)
      std::printf(
          "%-9s verify write/fio: %.3f  verify read/fio: %.3f  verify/f3 time ratio: %.3f\n",
          row.name, wr, rr, Median(kTime) / std::max(Median(fTime), 1e-9));
    else
      std::printf("%-9s verify/f3 time ratio: %.3f\n", row.name,
                  Median(kTime) / std::max(Median(fTime), 1e-9));
    if (!edge.empty()) std::printf("%-9s korvane: %s\n", row.name, edge.c_str());
    const korvane::FillEstimate& e = box.estimate;
    std::printf(
        "%-9s box estimate %.1f s (capacity check %.1f, write %.1f, read %.1f; trial %s: write "
        "%.1f MB/s, first %.0f MB at %.1f, read %.1f), real %.1f s\n",
        row.name, Median(kEstimate), e.capacitySeconds, e.writeSeconds, e.readSeconds,
        SourceWord(box.pace), box.pace.writeMBps, double(box.pace.cacheBytes) / 1e6,
        box.pace.cacheMBps, box.pace.readMBps, Median(kTime));
    std::printf("%-9s verify estimate/real: %.3f  [goal 0.70 to 1.30]\n", row.name,
                Median(kEstimate) / std::max(Median(kTime), 1e-9));
    std::printf(
        "%-9s verify time left error once a tenth is written: worst %+.1f %% (at %.0f %% of the "
        "fill's run, %.0f s or more left), at a tenth %+.1f %%  [goal within +-15 %%]; the last "
        "%.0f s: off by %.2f s at most\n",
        row.name, Median(leftWorst), Median(leftAt), TimeLeftLog::kTail, Median(leftFirst),
        TimeLeftLog::kTail, Median(leftTail));
    if (row.ownSizeMiB != 0)
      std::printf(
          "%-9s capacity check share of the whole: %.3f (goal <= 0.10 on 2 GiB and more); "
          "verify/f3 time ratio goal <= 1.05\n",
          row.name, Median(kCapacity) / std::max(Median(kTime), 1e-9));
    if (row.ownSizeMiB != 0) {
      // Before a fill, the filler that empties a cache which ignores flushes has to be the
      // stick's own data: written anew anywhere, it could land through a wrap on the user's
      // files. So its reading is the least such a check costs, the grid and the top aside.
      const double least =
          double(korvane::capacity_internal::kCacheFiller) / (std::max(Median(kRead), 1e-9) * 1e6);
      std::printf(
          "%-9s least a saving capacity check costs here: %.1f s (its filler read once), "
          "%.3f of f3's run\n",
          row.name, least, least / std::max(Median(fTime), 1e-9));
    }
    std::fflush(stdout);
  }
  if (verdicts > 0)
    std::printf("verify verdicts: korvane %d/%d right, f3 %d/%d right\n", korvaneRight, verdicts,
                f3Right, verdicts);
  if (std::string("rss").find(only) != std::string::npos) {
    constexpr uint64_t kRssWriteMiB = 512;
    RssRow(1024, kRssWriteMiB, "1 GiB");
    RssRow(64 * 1024, kRssWriteMiB, "64 GiB");
  }
  return 0;
}
