// SPDX-License-Identifier: GPL-3.0-or-later
// Korvane's fill-and-verify check against f3write + f3read and against fio's sequential write and
// read (bs=4M, direct=1) over the same amount, on the same throttled exFAT drive (20 MB/s write,
// 30 MB/s read by default). Rounds alternate who goes first; medians are compared. Printed:
//   verify write/fio:, verify read/fio:   the check's average speeds over fio's
//   verify/f3 time ratio:                  the check's whole run over f3write + f3read
//   verify verdicts: korvane N/N right, f3 M/N right
// Usage: bench_verify_vs_f3 [--size MiB] [--rounds N]
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/raw/raw_seam.h"
#include "engine/verify/fill_verify.h"
#include "tests/support/test_drive.h"

using korvane::testing::RunCommand;
using korvane::testing::SlowDrive;
constexpr uint64_t kMiB = 1ull << 20;

struct Row {
  const char* name;
  std::vector<uint64_t> badMiBs;
  bool lost;  // the right verdict: data lost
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

int main(int argc, char** argv) {
  uint64_t sizeMiB = 1024;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size") == 0) sizeMiB = std::stoull(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::stoi(argv[i + 1]);
  }
  korvane::raw_seam::SetRecordRoot("/var/tmp/korvane-bench-records");
  const Row rows[] = {{"honest", {}, false}, {"bad MiB", {sizeMiB / 2}, true}};
  int korvaneRight = 0, f3Right = 0, verdicts = 0;
  std::vector<double> writeRatio, readRatio;
  for (const Row& row : rows) {
    std::vector<double> kTime, fTime, kWrite, kRead, fioWrite, fioRead;
    for (int round = 0; round < rounds; ++round) {
      SlowDrive::Options o;
      o.sizeBytes = sizeMiB * kMiB;
      o.badMiBs = row.badMiBs;
      o.fsType = "exfat";
      std::string why;
      auto drive = SlowDrive::Make(o, &why);
      if (!drive) {
        std::printf("no drive: %s\n", why.c_str());
        return 1;
      }
      const std::string mnt = drive->mountPoint();
      auto korvane = [&] {
        Quiet sink;
        const auto t0 = std::chrono::steady_clock::now();
        const korvane::VerifyReport r = korvane::FillAndVerify(mnt, {}, sink);
        kTime.push_back(Seconds(t0));
        kWrite.push_back(r.writeMBps);
        kRead.push_back(r.readMBps);
        ++verdicts;
        if ((r.end == korvane::VerifyReport::End::kCompleted) && (r.ok() != row.lost))
          ++korvaneRight;
        return r.writtenBytes;
      };
      auto f3 = [&] {
        std::string w, r;
        const auto t0 = std::chrono::steady_clock::now();
        RunCommand("f3write " + mnt, &w);
        DropCaches(drive->device());
        RunCommand("f3read " + mnt, &r);
        fTime.push_back(Seconds(t0));
        std::smatch m;
        const bool lost =
            std::regex_search(r, m, std::regex("Data LOST:\\s*([0-9.]+)")) && std::stod(m[1]) > 0;
        if (lost == row.lost) ++f3Right;
        RunCommand("rm -f " + mnt + "/*.h2w");
      };
      uint64_t amount = 0;
      if (round % 2 == 0) {
        amount = korvane();
        f3();
      } else {
        f3();
        amount = korvane();
      }
      // fio over the same amount, on the same drive.
      const std::string file = mnt + "/fio.bin";
      fioWrite.push_back(Fio(file, drive->device(), amount, "write"));
      fioRead.push_back(Fio(file, drive->device(), amount, "read"));
      std::filesystem::remove(file);
    }
    const double wr = Median(kWrite) / std::max(Median(fioWrite), 1e-9);
    const double rr = Median(kRead) / std::max(Median(fioRead), 1e-9);
    writeRatio.push_back(wr);
    readRatio.push_back(rr);
    std::printf(
        "%-8s korvane %.1f s (write %.1f, read %.1f MB/s), f3 %.1f s, fio write %.1f, read %.1f "
        "MB/s\n",
        row.name, Median(kTime), Median(kWrite), Median(kRead), Median(fTime), Median(fioWrite),
        Median(fioRead));
    std::printf("%-8s verify write/fio: %.3f  verify read/fio: %.3f  verify/f3 time ratio: %.3f\n",
                row.name, wr, rr, Median(kTime) / std::max(Median(fTime), 1e-9));
  }
  std::printf("verify verdicts: korvane %d/%d right, f3 %d/%d right\n", korvaneRight, verdicts,
              f3Right, verdicts);
  return 0;
}
