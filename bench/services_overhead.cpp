// SPDX-License-Identifier: GPL-3.0-or-later
// What the services layer adds to a transfer: raw write(2) against WriteFile, with the test seam
// idle and with a fault armed on another path. Prints nanoseconds per call (medians of rounds).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/drive/services_seam.h"
#include "engine/drive/volume_services.h"

namespace {

constexpr int kCalls = 200000;
constexpr int kRounds = 9;
// Every write sends this same zero-filled 4 KiB block, so the three measurements differ only in
// the path taken to the kernel.
char g_block[4096];

// The body is a template parameter, not a std::function, so no indirect call is added to the time.
// The two clock reads are spread over kCalls calls.
template <typename Body>
double NanosPerCall(Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) body();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / kCalls;
}

// Sorts its own copy; v must not be empty. With nine rounds it picks index 4, the true middle.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  using namespace korvane;
  // /dev/null discards what it is given, so no device time hides the per-call cost.
  Handle h = CreateFile("/dev/null", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
  if (!h.valid()) {
    std::printf("cannot open /dev/null: errno %d\n", GetLastError());
    return 0;
  }
  std::vector<double> raw, idle, armed;
  uint32_t done = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Ends the fault armed in the previous round, which would otherwise still be there for the
    // idle timing.
    seam::Reset();
    // The ! uses the result, since GCC can warn about an ignored write even under a void cast.
    raw.push_back(NanosPerCall([&] { (void)!write(h.fd, g_block, sizeof g_block); }));
    idle.push_back(NanosPerCall([&] { WriteFile(h, g_block, sizeof g_block, &done); }));
    // "elsewhere" does not occur in /dev/null, so the fault never matches these writes.
    seam::AddFault({.op = seam::Op::kWrite, .pathContains = "elsewhere"});
    armed.push_back(NanosPerCall([&] { WriteFile(h, g_block, sizeof g_block, &done); }));
  }
  seam::Reset();
  CloseHandle(h);
  const double r = Median(raw), i = Median(idle), a = Median(armed);
  std::printf("4 KiB writes to /dev/null, ns per call (median of %d rounds of %d)\n", kRounds,
              kCalls);
  std::printf("  write(2)                 %8.1f\n", r);
  std::printf("  WriteFile, seam idle     %8.1f  (+%.1f ns, ratio %.3f)\n", i, i - r, i / r);
  std::printf("  WriteFile, fault armed   %8.1f  (+%.1f ns, ratio %.3f)\n", a, a - r, a / r);
  return 0;
}
