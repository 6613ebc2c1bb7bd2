// The counterfeit-capacity check over simulated drives: a table of geometries like the ones sold,
// each checked for the verdict, the real size, and every MiB of what the drive really holds.
#include "engine/scan/capacity_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "engine/test_page_state.h"
#include "tests/support/recorder.h"
#include "tests/support/test_drive.h"

namespace korvane {
namespace {

using testing::SlowDrive;
using Kind = CapacityReport::Kind;
constexpr uint64_t kMiB = 1ull << 20;

// Data of our own in the real store: a random MiB at its start and end, and the first 64 KiB of
// every 16th MiB, so a region put back with the wrong bytes shows in the hashes.
void Populate(const std::string& store, uint64_t realBytes) {
  const int fd = ::open(store.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::mt19937_64 rng(realBytes);
  std::vector<uint64_t> data(kMiB / 8);
  auto put = [&](uint64_t pos, uint64_t len) {
    for (auto& w : data) w = rng();
    ASSERT_EQ(::pwrite(fd, data.data(), len, static_cast<off_t>(pos)), static_cast<ssize_t>(len));
  };
  put(0, kMiB);
  put(realBytes - kMiB, kMiB);
  for (uint64_t m = 16; m * kMiB < realBytes; m += 16) put(m * kMiB, 64 << 10);
  ::fsync(fd);
  ::close(fd);
}

struct Row {
  const char* name;
  uint64_t claimedMiB, realMiB;
  SlowDrive::Fake fake;
  uint64_t cacheMiB;
  std::vector<uint64_t> badMiBs;
  uint32_t sector;
  Kind expect;
};

std::unique_ptr<SlowDrive> MakeDrive(const Row& row, std::string* why) {
  SlowDrive::Options o;
  o.sizeBytes = row.claimedMiB * kMiB;
  o.realBytes = row.realMiB * kMiB;
  o.fake = row.fake;
  o.cacheBytes = row.cacheMiB * kMiB;
  o.badMiBs = row.badMiBs;
  o.sectorBytes = row.sector;
  o.writeMBps = o.readMBps = 0;  // unthrottled: this is about verdicts, not speed
  o.fsType = "";
  return SlowDrive::Make(o, why);
}

class CapacityTable : public ::testing::TestWithParam<Row> {};

TEST_P(CapacityTable, VerdictRealSizeAndEveryByteBack) {
  const Row& row = GetParam();
  std::string why;
  auto drive = MakeDrive(row, &why);
  if (!drive) GTEST_SKIP() << "no simulated drive: " << why;
  Populate(drive->realStore(), row.realMiB * kMiB);
  const auto before = drive->HashPerMiB();

  testing::RecordingWindow list, progress;
  const CapacityReport r = RunCapacityCheckOn(drive->device(), &list, &progress);

  EXPECT_EQ(r.end, CapacityReport::End::kCompleted);
  EXPECT_EQ(r.kind, row.expect) << "real size found: " << r.realBytes / kMiB << "M";
  EXPECT_EQ(r.announcedBytes, row.claimedMiB * kMiB);
  const uint64_t real = row.expect == Kind::kDamaged ? row.claimedMiB : row.realMiB;
  EXPECT_LE(r.realBytes, real * kMiB);
  EXPECT_GE(r.realBytes + kMiB, real * kMiB);
  if (row.expect == Kind::kDamaged) {
    EXPECT_GT(r.badBlocks, 0u);
  }
  EXPECT_TRUE(list.lines().empty()) << list.lines().front();
  const auto after = drive->HashPerMiB();
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t m = 0; m < before.size(); ++m)
    ASSERT_EQ(before[m], after[m]) << "MiB " << m << " of the real store changed";
  std::cerr << "  " << row.name << ": " << r.seconds << " s, written " << r.bytesWritten / kMiB
            << " MiB, real " << r.realBytes / kMiB << "M\n";
}

using F = SlowDrive::Fake;
INSTANTIATE_TEST_SUITE_P(
    Drives, CapacityTable,
    ::testing::Values(
        Row{"honest_512M", 512, 512, F::kHonest, 0, {}, 512, Kind::kGood},
        Row{"honest_4k_sectors_cache16", 512, 512, F::kHonest, 16, {}, 4096, Kind::kGood},
        Row{"damaged_bad_mibs_at_top", 512, 512, F::kHonest, 0, {510, 300}, 512, Kind::kDamaged},
        Row{"wrap_half", 1024, 512, F::kWrap, 0, {}, 512, Kind::kWraparound},
        Row{"wrap_eighth_cache16", 2048, 256, F::kWrap, 16, {}, 512, Kind::kWraparound},
        Row{"wrap_64th_cache256", 2048, 32, F::kWrap, 256, {}, 4096, Kind::kWraparound},
        Row{"wrap_odd_size", 1024, 300, F::kWrap, 0, {}, 512, Kind::kWraparound},
        Row{"wrap_odd_size_4k_cache16", 1000, 333, F::kWrap, 16, {}, 4096, Kind::kWraparound},
        Row{"drop_zeros", 2048, 256, F::kDropZeros, 0, {}, 512, Kind::kLimbo},
        Row{"drop_zeros_cache16_odd", 1024, 437, F::kDropZeros, 16, {}, 4096, Kind::kLimbo},
        Row{"drop_garbage", 1024, 700, F::kDropGarbage, 0, {}, 512, Kind::kLimbo},
        Row{"drop_garbage_cache256", 1024, 96, F::kDropGarbage, 256, {}, 512, Kind::kLimbo},
        Row{"drop_zeros_bad_mib_below_edge", 512, 200, F::kDropZeros, 0, {120}, 512, Kind::kLimbo}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A progress window that asks for a stop when the check reaches a given stage.
class StopAt : public testing::RecordingWindow {
 public:
  explicit StopAt(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetWindowText(const std::string& text) override {
    RecordingWindow::SetWindowText(text);
    if (!prefix_.empty() && text.rfind(prefix_, 0) == 0) RequestStop();
  }

 private:
  std::string prefix_;
};

// Stopped while the cache filler runs (an honest drive) and during the edge search (a fake): the
// step in hand is put back, no verdict is given.
TEST(CapacityCheck, StopInTheMiddleLeavesEveryByteAndNoVerdict) {
  const Row rows[] = {
      {"honest", 512, 512, F::kHonest, 0, {}, 512, Kind::kGood},
      {"limbo", 1024, 300, F::kDropGarbage, 0, {}, 512, Kind::kLimbo},
  };
  const char* stages[] = {"黑块检测：排除u盘缓存的干扰（7M）",
                          "黑块检测：寻找真实容量的边界（第2轮）"};
  for (int i = 0; i < 2; ++i) {
    std::string why;
    auto drive = MakeDrive(rows[i], &why);
    if (!drive) GTEST_SKIP() << "no simulated drive: " << why;
    Populate(drive->realStore(), rows[i].realMiB * kMiB);
    const auto before = drive->HashPerMiB();
    testing::RecordingWindow list;
    StopAt progress(stages[i]);
    const CapacityReport r = RunCapacityCheckOn(drive->device(), &list, &progress);
    ClearStopRequest();
    EXPECT_EQ(r.end, CapacityReport::End::kStopped) << rows[i].name;
    ASSERT_EQ(CapacityVerdictLines(r).size(), 1u);
    EXPECT_EQ(CapacityVerdictLines(r)[0].rfind("检测已中止", 0), 0u);
    EXPECT_EQ(before, drive->HashPerMiB()) << rows[i].name;
  }
}

}  // namespace
}  // namespace korvane
