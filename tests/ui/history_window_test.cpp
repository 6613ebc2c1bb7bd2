// SPDX-License-Identifier: GPL-3.0-or-later
// The history in the window: the history window over a small history (filter, sort, a stick's
// runs, export, delete), the map page telling a job's end with the map as the job left it, and
// the whole way from a check a user starts to its run in the history, the drive page's row, the
// last run's curve behind the next one's, and the line that says a history could not be kept.
#include "ui/history/history_window.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/history/history_record.h"
#include "engine/history/history_store.h"
#include "engine/history/history_words.h"
#include "engine/map/map_feed.h"
#include "engine/raw/raw_seam.h"
#include "engine/run/stop_request.h"
#include "engine/test_page_state.h"
#include "res/resource.h"
#include "tests/engine/scratch_dir.h"
#include "tests/support/test_drive.h"
#include "tests/ui/ui_test_support.h"
#include "ui/history/history_keeper.h"
#include "ui/layer/afx_app.h"
#include "ui/main/korvane_app.h"
#include "ui/main/korvane_dlg.h"
#include "ui/map/disk_map.h"
#include "ui/system/raw_helper.h"

namespace korvane::ui {
namespace {

using korvane::testing::ScratchDir;
constexpr uint64_t kMiB = 1ull << 20;

history::RunRecord Sample(const std::string& serial, const std::string& model, int64_t when,
                          double writeMBps) {
  history::RunRecord r;
  r.serial = serial;
  r.vidPid = "0781:5567";
  r.vendor = "SanDisk";
  r.model = model;
  r.claimedBytes = 16ull << 30;
  r.when = when;
  r.check = "scan";
  r.verdict = history::kVerdictOk;
  r.verdictWords = "坏块扫描完成";
  r.writeMBps = writeMBps;
  r.readMBps = writeMBps * 2;
  return r;
}

// The keeper on a file of the test's own, closed again afterwards.
class WithHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    path_ = dir_ / "history.sqlite3";
    HistoryKeeper::Instance().SetPath(path_);
  }
  void TearDown() override { HistoryKeeper::Instance().SetPath({}); }
  ScratchDir dir_;
  std::string path_;
};

TEST_F(WithHistory, WindowFiltersSortsShowsRunsExportsAndDeletes) {
  {
    history::Store store;
    ASSERT_TRUE(store.Open(path_).ok());
    ASSERT_TRUE(store.Add(Sample("A1", "Cruzer", 100, 20)).ok());
    ASSERT_TRUE(store.Add(Sample("B2", "Netac U903", 200, 30)).ok());
    ASSERT_TRUE(store.Add(Sample("B2", "Netac U903", 300, 18)).ok());
    ASSERT_TRUE(store.Add(Sample("<b>C3</b>", "Ultra", 50, 25)).ok());
  }
  const std::string b2 = history::StickKey(Sample("B2", "", 0, 0));
  bool changed = false;
  HistoryWindow window(b2, nullptr);
  window.changed = [&] { changed = true; };
  window.resize(900, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // The stick asked for is selected, its runs newest first, both in the chart.
  EXPECT_EQ(window.proxy()->rowCount(), 3);
  EXPECT_EQ(window.SelectedKey(), b2);
  ASSERT_EQ(window.runsTable()->rowCount(), 2);
  EXPECT_EQ(window.runsTable()->item(0, 3)->text(), QStringLiteral("18.0"));

  // The filter looks in serials and models, whatever the case.
  QTest::keyClicks(window.filter(), QStringLiteral("netac"));
  EXPECT_EQ(window.proxy()->rowCount(), 1);
  window.filter()->clear();
  EXPECT_EQ(window.proxy()->rowCount(), 3);

  // Sorting by the run count takes numbers, not their text.
  window.sticksView()->sortByColumn(5, Qt::DescendingOrder);
  EXPECT_EQ(window.proxy()->index(0, 0).data().toString(), QStringLiteral("B2"));
  // A stick's text is shown as text, never as markup.
  window.sticksView()->sortByColumn(0, Qt::AscendingOrder);
  EXPECT_EQ(window.proxy()->index(0, 0).data().toString(), QStringLiteral("<b>C3</b>"));

  // Export takes the sticks the filter shows.
  QTest::keyClicks(window.filter(), QStringLiteral("B2"));
  std::string message;
  const std::string csv = dir_ / "out.csv";
  ASSERT_TRUE(window.ExportTo(csv, &message)) << message;
  std::ifstream in(csv, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 3u);  // the header and B2's two runs
  EXPECT_EQ(text.find("A1"), std::string::npos);
  EXPECT_NE(message.find("2 次"), std::string::npos) << message;

  // Deleting forgets the stick, here and in the file.
  window.Select(b2);
  ASSERT_TRUE(window.DeleteSelected(/*ask=*/false));
  EXPECT_TRUE(changed);
  window.filter()->clear();
  EXPECT_EQ(window.proxy()->rowCount(), 2);
  std::vector<history::RunRecord> runs;
  ASSERT_TRUE(HistoryKeeper::Instance().store().Runs(b2, &runs).ok());
  EXPECT_TRUE(runs.empty());
}

// A damaged file found when the window first reads it: moved aside, and said so in the history
// window and once in the result list with the next run; the runs' checks shown by their names.
TEST_F(WithHistory, DamagedFileIsSaidAndChecksAreNamed) {
  {
    std::ofstream garbage(path_, std::ios::binary);
    garbage << std::string(4096, 'x');
  }
  const history::Outcome opened = HistoryKeeper::Instance().Ensure();
  ASSERT_TRUE(opened.ok());
  ASSERT_FALSE(opened.movedAside.empty());
  EXPECT_EQ(HistoryKeeper::Instance().MovedAside(), opened.movedAside);

  map::DriveMap m;
  m.Device(RawCheck::kScan, 8 * kMiB, 512);
  for (uint64_t i = 0; i < 8; ++i)
    m.Region({RawCheck::kScan, i * kMiB, kMiB, 50'000'000, 0, RegionVerdict::kGood});
  DriveFacts facts;
  facts.serial = "MA1";
  facts.sizeBytes = 8 * kMiB;
  map::MapEvent end;
  end.kind = map::MapEvent::Kind::kChecksEnded;
  end.checks = 1u << static_cast<unsigned>(RawCheck::kScan);
  end.status = 0;
  const HistoryKeeper::Recorded first = HistoryKeeper::Instance().RecordFinished(m, facts, "", end);
  ASSERT_TRUE(first.recorded);
  EXPECT_NE(history::OutcomeLine(first.outcome).find(opened.movedAside), std::string::npos)
      << history::OutcomeLine(first.outcome);
  const HistoryKeeper::Recorded second =
      HistoryKeeper::Instance().RecordFinished(m, facts, "", end);
  EXPECT_EQ(history::OutcomeLine(second.outcome), "");

  const std::string key = history::StickKey(history::StickOf(facts, ""));
  for (const char* check : {"scan+capacity", "sweep", "verify", "read-scan"}) {
    history::RunRecord r = history::StickOf(facts, "");
    r.when = 1000;
    r.check = check;
    r.verdict = history::kVerdictOk;
    ASSERT_TRUE(HistoryKeeper::Instance().store().Add(r).ok());
  }
  HistoryWindow window(key, nullptr);
  window.resize(900, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(window.notice()->isHidden());
  EXPECT_TRUE(window.notice()->text().contains(QString::fromStdString(opened.movedAside)))
      << window.notice()->text().toStdString();
  EXPECT_TRUE(window.status()->text().contains(QStringLiteral("共 1 个 U 盘")))
      << window.status()->text().toStdString();
  QStringList checks;
  for (int row = 0; row < window.runsTable()->rowCount(); ++row)
    checks << window.runsTable()->item(row, 1)->text();
  // Newest first: the two scans kept now, then those of second 1000 in the order kept.
  EXPECT_EQ(checks,
            (QStringList{QStringLiteral("坏块检测"), QStringLiteral("坏块检测"),
                         QStringLiteral("只读扫描"), QStringLiteral("全盘写满校验"),
                         QStringLiteral("块大小测速"), QStringLiteral("坏块检测和黑块检测")}));
}

TEST_F(WithHistory, MapPageTellsAJobsEndWithTheMapAsThatJobLeftIt) {
  CDiskMap page;
  ASSERT_TRUE(page.Create(IDD_DISKMAP, nullptr));
  std::vector<std::pair<uint64_t, bool>> seen;  // scan regions, capacity started, at each end
  int status = -2;
  page.SetChecksEnded([&](const map::MapEvent& end) {
    seen.emplace_back(page.m_map.totals(RawCheck::kScan).regions,
                      page.m_map.totals(RawCheck::kCapacity).started);
    status = end.status;
    EXPECT_EQ(end.checks, 1u << static_cast<unsigned>(RawCheck::kScan));
  });
  raw::Message device;
  device.kind = raw::MessageKind::kDevice;
  device.check = RawCheck::kScan;
  device.deviceBytes = 8 * kMiB;
  device.sectorBytes = 512;
  page.m_feed.PostMessage(device);
  for (uint64_t i = 0; i < 8; ++i) {
    raw::Message region;
    region.kind = raw::MessageKind::kRegion;
    region.region = {RawCheck::kScan, i * kMiB, kMiB, 1000, 1000, RegionVerdict::kGood};
    page.m_feed.PostMessage(region);
  }
  page.m_feed.PostChecksEnded(1u << static_cast<unsigned>(RawCheck::kScan), false, 0);
  // The next job's first message came in the same batch: not yet part of the ended job's map.
  device.check = RawCheck::kCapacity;
  page.m_feed.PostMessage(device);
  page.TakeFeed();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 8u);
  EXPECT_FALSE(seen[0].second);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(page.m_map.totals(RawCheck::kCapacity).started);
}

// The real window over a throwaway drive; a stick of 64 MiB that holds 32, checked through
// korvane-raw as a user starts it.
class HistoryOfAFakeStick : public testing::DriveTest {
 protected:
  void SetUp() override {
    testing::DriveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(dir_.ok());
    path_ = dir_ / "history.sqlite3";
    HistoryKeeper::Instance().SetPath(path_);
    ClearStopRequest();
    theApp.m_pMainWnd = &dlg_;
    ASSERT_TRUE(dlg_.Create(IDD_KORVANE_DIALOG));
    std::string why;
    korvane::testing::SlowDrive::Options o;
    o.sizeBytes = 64 * kMiB;
    o.realBytes = 32 * kMiB;
    o.fake = korvane::testing::SlowDrive::Fake::kWrap;
    o.writeMBps = 80;
    o.readMBps = 120;
    o.fsType = "";
    stick_ = korvane::testing::SlowDrive::Make(o, &why);
    ASSERT_TRUE(stick_) << why;
    const std::string helper = drive_->mountPoint() + "/tools/korvane-raw";
    std::filesystem::copy_file(KORVANE_TEST_RAW_HELPER, helper,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(helper, std::filesystem::perms(0755));
    helper_seam::SetTarget(stick_->device());
  }
  void TearDown() override {
    if (AfxGetRunningThreadCount() > 0) {
      RequestStop();
      AfxWaitForThreadsServingEvents();
    }
    ClearStopRequest();
    helper_seam::Reset();
    korvane::raw_seam::Reset();
    if (const char* root = std::getenv("KORVANE_TEST_RECORD_ROOT"))
      korvane::raw_seam::SetRecordRoot(root);
    theApp.m_pMainWnd = nullptr;
    theTestControls = TestControls{};
    HistoryKeeper::Instance().SetPath({});
    testing::DriveTest::TearDown();
    stick_.reset();
  }
  void Tab(int index) {
    QTabBar* bar = dlg_.m_tabCtrl.TabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
  }
  QWidget* CheckItem(int id) { return dlg_.m_pageCheck.GetDlgItem(id)->GetSafeHwnd(); }
  void RunScanAndCapacity(bool tick) {
    Tab(1);
    if (tick) {
      testing::ClickIndicator(qobject_cast<QCheckBox*>(CheckItem(IDC_CHK_BADBLOCK)));
      testing::ClickIndicator(qobject_cast<QCheckBox*>(CheckItem(IDC_CHK_BLACKBLOCK)));
    }
    QTest::mouseClick(CheckItem(IDC_BTN_RUN), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return AfxGetRunningThreadCount() == 0; }, 180'000));
    QTest::qWait(CDiskMap::kRefreshMs * 3);  // the job's end comes with the feed's last batch
  }
  std::string LastLine() {
    const int n = dlg_.m_pageCheck.m_listResult.GetCount();
    return n > 0 ? dlg_.m_pageCheck.m_listResult.GetText(n - 1) : std::string();
  }
  QString HistoryRow() {
    return qobject_cast<QLabel*>(dlg_.m_pageInfo.GetDlgItem(IDC_HISTORY)->GetSafeHwnd())->text();
  }

  ScratchDir dir_;
  std::string path_;
  CKorvaneDlg dlg_;
  std::unique_ptr<korvane::testing::SlowDrive> stick_;
};

TEST_F(HistoryOfAFakeStick, EachCheckAddsARunAndAFailingHistoryIsOneLine) {
  ASSERT_TRUE(dlg_.m_pageInfo.DriveFactsNow()) << "the throwaway drive is a block device";
  const std::string key = history::StickKey(history::StickOf(*dlg_.m_pageInfo.DriveFactsNow(), {}));
  EXPECT_TRUE(HistoryRow().contains(QStringLiteral("从未测试过"))) << HistoryRow().toStdString();

  RunScanAndCapacity(true);
  std::vector<history::RunRecord> runs;
  ASSERT_TRUE(HistoryKeeper::Instance().store().Runs(key, &runs).ok());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].check, "scan+capacity");
  EXPECT_EQ(runs[0].verdict, history::kVerdictCounterfeit);
  EXPECT_EQ(runs[0].realBytes, 32 * kMiB);
  EXPECT_GT(runs[0].writeMBps, 0);
  EXPECT_TRUE(history::DecodeMapSummary(runs[0].mapSummary));
  EXPECT_TRUE(HistoryRow().contains(QStringLiteral("已测试 1 次"))) << HistoryRow().toStdString();
  EXPECT_EQ(LastLine().find("历史"), std::string::npos) << LastLine();

  // The second run: the first one's curve goes behind it.
  RunScanAndCapacity(false);
  ASSERT_TRUE(HistoryKeeper::Instance().store().Runs(key, &runs).ok());
  EXPECT_EQ(runs.size(), 2u);
  EXPECT_TRUE(HistoryRow().contains(QStringLiteral("已测试 2 次")));
  const QImage withEarlier = dlg_.m_pageMap.Panel()->curve()->grab().toImage();
  dlg_.m_pageMap.SetEarlierCurve({});
  EXPECT_NE(withEarlier, dlg_.m_pageMap.Panel()->curve()->grab().toImage())
      << "no earlier curve was drawn";

  // A history written by a newer Korvane: the check still shows, one line says why no run.
  HistoryKeeper::Instance().store().Close();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  RunScanAndCapacity(false);
  bool verdictShown = false;
  for (int i = 0; i + 1 < dlg_.m_pageCheck.m_listResult.GetCount(); ++i)
    verdictShown = verdictShown || dlg_.m_pageCheck.m_listResult.GetText(i).find("实际容量约32M") !=
                                       std::string::npos;
  EXPECT_TRUE(verdictShown) << "the check's own result must still show";
  EXPECT_EQ(LastLine().rfind("历史记录未能保存：", 0), 0u) << LastLine();
  EXPECT_NE(LastLine().find("更新版本"), std::string::npos) << LastLine();
}

}  // namespace
}  // namespace korvane::ui
