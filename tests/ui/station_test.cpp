// SPDX-License-Identifier: GPL-3.0-or-later
// The station window: its rows from drive lists, the helper's tagged lines into rows, the
// verdicts in colour and words, the refusals, --all, and one batch through a stand-in helper.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCheckBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/drive/services_seam.h"
#include "engine/run/stop_request.h"
#include "tests/ui/ui_test_support.h"
#include "ui/history/history_keeper.h"
#include "ui/layer/afx_app.h"
#include "ui/main/command_line.h"
#include "ui/main/drive_chooser.h"
#include "ui/map/map_grid.h"
#include "ui/station/station_window.h"
#include "ui/system/drive_watch.h"
#include "ui/system/raw_helper.h"

namespace korvane::ui {
namespace {

StationStick Stick(const std::string& port, const std::string& label,
                   const std::string& serial = {}) {
  StationStick s;
  s.drive.mountPoint = "/media/t/" + label;
  s.drive.device = "/dev/sd" + label;
  s.drive.label = label;
  s.drive.sizeBytes = 8ull << 30;
  s.drive.what = "Maker Model";
  s.facts.busPath = port;
  s.facts.serial = serial;
  s.facts.linkSpeed = "480";
  return s;
}

std::vector<std::string> Keys(const StationModel& m) {
  std::vector<std::string> keys;
  for (const auto& row : m.rows()) keys.push_back(row->key);
  return keys;
}

// A port keeps its row across lists; a new stick is appended; an idle row goes with its stick,
// a running one stays and says how far it got when it was pulled.
TEST(StationRows, FollowTheDriveListByPort) {
  StationModel m;
  auto appeared = m.SetSticks({Stick("1-1", "a"), Stick("1-2", "b"), Stick("1-3", "c")});
  EXPECT_EQ(appeared, (std::vector<std::string>{"usb:1-1", "usb:1-2", "usb:1-3"}));

  // The stick in 1-2 starts; a stick without a USB port is keyed by its device.
  ASSERT_TRUE(m.Begin({"usb:1-2"}, {RawCheck::kCapacity}));
  m.ApplyLine(0, "@0 F capacity 420");
  EXPECT_EQ(VerdictText(*m.Find("usb:1-2")), "黑块检测 42%");
  m.ApplyLine(0, "@0 P 黑块检测：测试u盘末端");
  EXPECT_EQ(VerdictText(*m.Find("usb:1-2")), "黑块检测：测试u盘末端");
  StationStick noPort = Stick("", "d");
  appeared = m.SetSticks({Stick("1-3", "c2"), noPort});
  EXPECT_EQ(appeared, (std::vector<std::string>{"dev:/dev/sdd"}));
  EXPECT_EQ(Keys(m), (std::vector<std::string>{"usb:1-2", "usb:1-3", "dev:/dev/sdd"}));
  EXPECT_EQ(m.Find("usb:1-3")->stick.drive.label, "c2");  // another stick in the same port

  const StationRow& pulled = *m.Find("usb:1-2");
  EXPECT_FALSE(pulled.present);
  EXPECT_TRUE(pulled.pulledMidRun);
  EXPECT_EQ(VerdictText(pulled), "检测中被拔出（已完成 42%）；插回后数据会被放回原处");
  // Its worker ends; the row still tells of the pull, and its stick coming back is announced.
  m.ApplyLine(0, "@0 X 5");
  EXPECT_EQ(ColourOf(pulled), RowColour::kRed);
  EXPECT_EQ(VerdictText(pulled), "检测中被拔出（已完成 42%）；插回后数据会被放回原处");
  EXPECT_FALSE(m.BeginRepair());  // not while it is away
  appeared = m.SetSticks({Stick("1-2", "b"), Stick("1-3", "c2"), noPort});
  EXPECT_EQ(appeared, (std::vector<std::string>{"usb:1-2"}));
  EXPECT_TRUE(m.Find("usb:1-2")->present);

  // Back: the helper's repair puts its data back, once; its lines go to the row.
  const auto repair = m.BeginRepair();
  ASSERT_TRUE(repair);
  EXPECT_EQ(repair->invocation, RepairInvocation());
  EXPECT_FALSE(m.BeginRepair());
  EXPECT_EQ(StationModel::WhyRefused(pulled), "不能测试：正在检测中");
  m.ApplyLine(repair->id, "L 已恢复 3 个区域");
  m.EndBatch(repair->id, raw::kExitOk, "");
  EXPECT_EQ(pulled.lines.back(), "已恢复 3 个区域");
  EXPECT_EQ(VerdictText(pulled), "检测中被拔出（已完成 42%）；数据已放回原处");
  EXPECT_EQ(ColourOf(pulled), RowColour::kYellow);
  EXPECT_EQ(pulled.status, raw::kExitNotRestored);  // the run's own end, kept
}

// One batch: the targets in row order, each stick's tagged lines into its own row only, an end
// for each, and the helper's end for those that did not say.
TEST(StationRows, TaggedLinesGoToTheirRows) {
  StationModel m;
  m.SetSticks({Stick("1-1", "a"), Stick("1-2", "b"), Stick("1-3", "c")});
  const auto batch =
      m.Begin({"usb:1-1", "usb:1-2", "usb:1-3"}, {RawCheck::kCapacity, RawCheck::kScan});
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->invocation.targets,
            (std::vector<std::string>{"/media/t/a", "/media/t/b", "/media/t/c"}));
  EXPECT_EQ(batch->invocation.checks, (raw::CheckSet{RawCheck::kCapacity, RawCheck::kScan}));

  for (const char* line :
       {"@0 L 第一个", "@1 L 第二个", "@1 D capacity 1073741824 512",
        "@1 R capacity 0 1048576 0 0 good", "@0 F scan 500", "@1 V capacity 容量属实",
        "@2 F capacity 10", "L 不属于任何一个", "@7 L 没有这个 U 盘", "@1 X 0", "垃圾"})
    m.ApplyLine(batch->id, line);
  const StationRow& a = *m.Find("usb:1-1");
  const StationRow& b = *m.Find("usb:1-2");
  const StationRow& c = *m.Find("usb:1-3");
  // An untagged message in a batch of several goes to every running row.
  EXPECT_EQ(a.lines, (std::vector<std::string>{"第一个", "不属于任何一个"}));
  EXPECT_EQ(b.lines, (std::vector<std::string>{"第二个", "不属于任何一个"}));
  EXPECT_EQ(a.current, RawCheck::kScan);
  EXPECT_EQ(a.permille, 500u);
  EXPECT_EQ(RowPermille(a), 750u);  // the capacity check before the scan counts whole
  EXPECT_EQ(b.map->deviceBytes(), 1ull << 30);
  EXPECT_EQ(b.map->totals(RawCheck::kCapacity).goodBytes, 1ull << 20);
  EXPECT_EQ(b.state, RowState::kEnded);
  EXPECT_EQ(VerdictText(b), "通过：容量属实");
  EXPECT_EQ(a.map->deviceBytes(), 0u);
  const auto ended = m.TakeEnded();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].key, "usb:1-2");
  EXPECT_EQ(ended[0].checks, 0b11u);  // scan and capacity
  EXPECT_EQ(ended[0].status, raw::kExitOk);

  m.EndBatch(batch->id, raw::kExitStopped, "");
  EXPECT_EQ(a.state, RowState::kEnded);
  EXPECT_EQ(a.status, raw::kExitStopped);
  EXPECT_EQ(c.status, raw::kExitStopped);
  EXPECT_EQ(b.status, raw::kExitOk);  // ended on its own before
  EXPECT_FALSE(m.Running());
}

// With several sticks one run fills them all, each stick after its own capacity check, which
// its row shows too (the helper never fills a counterfeit). One stick alone runs what was ticked.
TEST(StationRows, OneRunFillsEveryStickAfterItsOwnCheck) {
  StationModel m;
  m.SetSticks({Stick("1-1", "a"), Stick("1-2", "b")});
  const auto alone = m.Begin({"usb:1-1"}, {RawCheck::kVerify});
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->invocation.checks, raw::CheckSet{RawCheck::kVerify});
  m.EndBatch(alone->id, raw::kExitOk, "");

  const auto batch = m.Begin({"usb:1-1", "usb:1-2"}, {RawCheck::kScan, RawCheck::kVerify});
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->invocation.checks,
            (raw::CheckSet{RawCheck::kCapacity, RawCheck::kScan, RawCheck::kVerify}));
  EXPECT_EQ(batch->invocation.targets, (std::vector<std::string>{"/media/t/a", "/media/t/b"}));
  const StationRow& a = *m.Find("usb:1-1");
  EXPECT_EQ(a.checks, (raw::CheckSet{RawCheck::kCapacity, RawCheck::kScan, RawCheck::kVerify}));
  m.ApplyLine(batch->id, "@0 F verify 500");
  EXPECT_EQ(a.current, RawCheck::kVerify);
  m.ApplyLine(batch->id, "@1 X 1");
  EXPECT_EQ(m.Find("usb:1-2")->status, raw::kExitDriveFaults);
  EXPECT_EQ(a.state, RowState::kRunning);
  m.ApplyLine(batch->id, "@0 X 0");
  m.EndBatch(batch->id, raw::kExitDriveFaults, "");
  EXPECT_EQ(a.state, RowState::kEnded);
  EXPECT_EQ(a.status, raw::kExitOk);
  EXPECT_TRUE(m.TakeFollowUps().empty());
}

// The block-size sweep follows the raw checks on each stick that passed them, as a part of its
// own (kept apart in the history); alone it starts at once, with no helper.
TEST(StationRows, SweepAfterTheRawChecks) {
  StationModel m;
  m.SetSticks({Stick("1-1", "a"), Stick("1-2", "b")});
  const auto batch = m.Begin({"usb:1-1", "usb:1-2"}, {RawCheck::kCapacity}, true);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->invocation.checks, raw::CheckSet{RawCheck::kCapacity});
  m.ApplyLine(batch->id, "@0 X 0");
  m.ApplyLine(batch->id, "@1 X 1");  // a counterfeit is not swept: its file system lies
  const auto sweeps = m.TakeFollowUps();
  ASSERT_EQ(sweeps.size(), 1u);
  EXPECT_TRUE(sweeps[0].sweep);
  EXPECT_EQ(sweeps[0].keys, std::vector<std::string>{"usb:1-1"});
  const StationRow& a = *m.Find("usb:1-1");
  for (uint32_t kb = 1; kb <= 1024; kb *= 2) m.ApplySweepRow(sweeps[0].id, {kb << 10, 900, 1200});
  EXPECT_EQ(RowPermille(a), 1000u);
  EXPECT_EQ(a.map->sweep().size(), 11u);
  m.ApplyLine(sweeps[0].id, "L 写入 900 KB/s");
  m.EndBatch(sweeps[0].id, raw::kExitOk, "");
  EXPECT_EQ(a.state, RowState::kEnded);
  EXPECT_EQ(a.lines.back(), "写入 900 KB/s");
  std::vector<std::pair<std::string, bool>> parts;
  for (const EndedPart& p : m.TakeEnded()) parts.emplace_back(p.key, p.sweep);
  EXPECT_EQ(parts, (std::vector<std::pair<std::string, bool>>{
                       {"usb:1-1", false}, {"usb:1-2", false}, {"usb:1-1", true}}));

  EXPECT_FALSE(m.Begin({"usb:1-2"}, {}, true));  // no helper run
  ASSERT_EQ(m.TakeFollowUps().size(), 1u);
  EXPECT_EQ(m.Find("usb:1-2")->state, RowState::kRunning);
}

TEST(StationRows, ColourAndWordsFromStatus) {
  struct Case {
    int status;
    std::vector<std::string> verdicts;
    RowColour colour;
    std::string text;
  } cases[] = {
      {raw::kExitOk, {"容量属实", "没有坏块"}, RowColour::kGreen, "通过：没有坏块"},
      {raw::kExitDriveFaults,
       {"假容量：实际只有 1 GB", "没有坏块"},
       RowColour::kRed,
       "有问题：假容量：实际只有 1 GB"},
      {raw::kExitNotRestored, {}, RowColour::kRed, "数据未恢复"},
      {raw::kExitStopped, {}, RowColour::kYellow, "已停止"},
      {raw::kExitCannotRun, {"不是 root"}, RowColour::kYellow, "未能检测：不是 root"},
      {raw::kExitUsage, {}, RowColour::kYellow, "未能检测"},
      {77, {}, RowColour::kYellow, "结束（状态 77）"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.status);
    StationModel m;
    m.SetSticks({Stick("1-1", "a")});
    ASSERT_TRUE(m.Begin({"usb:1-1"}, {RawCheck::kCapacity}));
    const StationRow& row = *m.rows().front();
    EXPECT_EQ(ColourOf(row), RowColour::kNone);
    EXPECT_EQ(VerdictText(row), "等待开始");
    for (const std::string& v : k.verdicts) m.ApplyLine(0, "@0 V capacity " + v);
    m.ApplyLine(0, "@0 X " + std::to_string(k.status));
    EXPECT_EQ(ColourOf(row), k.colour);
    EXPECT_EQ(VerdictText(row), k.text);
  }
}

TEST(StationRows, SameSerialIsMarked) {
  StationModel m;
  m.SetSticks({Stick("1-1", "a", "0123456789"), Stick("1-2", "b", "0123456789"),
               Stick("1-3", "c", "AA55"), Stick("1-4", "d"), Stick("1-5", "e")});
  std::vector<bool> marked;
  for (const auto& row : m.rows()) marked.push_back(row->duplicateSerial);
  EXPECT_EQ(marked, (std::vector<bool>{true, true, false, false, false}));
  // One of the pair pulled: the other is alone again.
  m.SetSticks({Stick("1-1", "a", "0123456789"), Stick("1-3", "c", "AA55")});
  EXPECT_FALSE(m.Find("usb:1-1")->duplicateSerial);
}

// The system disk, a read-only stick and one that runs already are refused in their rows; the
// others start.
TEST(StationRows, RefusalsSayWhy) {
  StationModel m;
  StationStick system = Stick("1-1", "sys"), readOnly = Stick("1-2", "ro");
  system.onSystemDisk = true;
  readOnly.readOnly = true;
  m.SetSticks({system, readOnly, Stick("1-3", "ok")});
  EXPECT_FALSE(m.Begin({"usb:1-1", "usb:1-2"}, {RawCheck::kCapacity}));
  EXPECT_EQ(VerdictText(*m.Find("usb:1-1")), "不能测试：这是系统盘");
  EXPECT_EQ(VerdictText(*m.Find("usb:1-2")), "不能测试：U 盘是只读的");
  EXPECT_EQ(ColourOf(*m.Find("usb:1-2")), RowColour::kYellow);
  const auto first = m.Begin({"usb:1-3"}, {RawCheck::kCapacity});
  ASSERT_TRUE(first);
  EXPECT_EQ(StationModel::WhyRefused(*m.Find("usb:1-3")), "不能测试：正在检测中");
  // Started again while it runs: not in the new batch, and its row keeps showing its run.
  EXPECT_FALSE(m.Begin({"usb:1-3"}, {RawCheck::kScan}));
  EXPECT_EQ(m.Find("usb:1-3")->batch, first->id);
  EXPECT_EQ(m.Find("usb:1-3")->state, RowState::kRunning);
  // No check chosen: nothing starts.
  m.ApplyLine(first->id, "@0 X 0");
  EXPECT_FALSE(m.Begin({"usb:1-3"}, {}));
}

TEST(StationCommandLine, AllOpensTheStation) {
  struct Case {
    QStringList args;
    bool run;
    int status;
    bool station;
  } cases[] = {
      {{"Korvane", "--all"}, true, 0, true},
      {{"Korvane", "-all"}, true, 0, true},
      {{"Korvane"}, true, 0, false},
      {{"Korvane", "--all", "/"}, false, 2, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args.join(' ').toStdString());
    const CommandLineAnswer a = HandleCommandLine(k.args);
    EXPECT_EQ(a.run, k.run);
    EXPECT_EQ(a.status, k.status);
    EXPECT_EQ(a.station, k.station);
  }
}

TEST(StationChooser, OffersTheStationForSeveralSticks) {
  OfferedDrive one{"/media/t/a", "/dev/sda1", "a", "FAT32", 1 << 30, "x"};
  OfferedDrive two{"/media/t/b", "/dev/sdb1", "b", "FAT32", 1 << 30, "y"};
  CDriveChooser single({}, {one});
  EXPECT_TRUE(single.stationButton()->isHidden());
  CDriveChooser several({}, {one, two});
  EXPECT_FALSE(several.stationButton()->isHidden());
  QTimer::singleShot(0, &several, [&] { several.stationButton()->click(); });
  EXPECT_EQ(several.exec(), CDriveChooser::kStationChosen);
}

// A folder with a stand-in korvane-raw beside a stand-in program: it writes its arguments to a
// file and prints the lines of another, as a helper over several sticks does.
class StationWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/korvane-station-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    korvane::seam::SetModulePath(dir_ + "/Korvane");
    std::ofstream(dir_ + "/Korvane") << "";
    std::ofstream helper(dir_ + "/korvane-raw");
    helper << "#!/bin/sh\necho \"$@\" >> '" << dir_ << "/args'\ncat '" << dir_
           << "/lines'\nexit 1\n";
    helper.close();
    std::filesystem::permissions(dir_ + "/korvane-raw", std::filesystem::perms(0755));
    HistoryKeeper::Instance().SetPath(dir_ + "/history.db");
    ClearStopRequest();
  }
  void TearDown() override {
    EXPECT_TRUE(QTest::qWaitFor([] { return AfxGetRunningThreadCount() == 0; }, 20'000));
    HistoryKeeper::Instance().SetPath({});
    korvane::seam::Reset();
    std::filesystem::remove_all(dir_);
  }
  void Lines(const std::string& text) { std::ofstream(dir_ + "/lines") << text; }
  std::string Args() const {
    std::ifstream in(dir_ + "/args");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

TEST_F(StationWindowTest, OneHelperRunForTheTickedSticks) {
  if (::geteuid() != 0) GTEST_SKIP() << "as a user the helper goes through pkexec";
  Lines(
      "@0 D capacity 134217728 512\n@0 F capacity 1000\n@0 V capacity 容量属实\n@0 X 0\n"
      "@1 V capacity 假容量\n@1 X 1\n"
      "@2 L 已停止\n@2 X 4\n");
  std::vector<StationStick> sticks = {Stick("1-1", "a", "S1"), Stick("1-2", "b", "S1"),
                                      Stick("1-3", "c", "S3"), Stick("1-4", "d")};
  CStationWindow w([&] { return sticks; });
  w.show();
  QTableWidget* table = w.table();
  ASSERT_EQ(table->rowCount(), 4);
  EXPECT_TRUE(table->item(0, 3)->text().startsWith(QStringLiteral("⚠")));
  EXPECT_FALSE(table->item(2, 3)->text().startsWith(QStringLiteral("⚠")));
  auto* start = w.findChild<QPushButton*>(QStringLiteral("start"));
  EXPECT_FALSE(start->isEnabled());
  EXPECT_EQ(table->cellWidget(0, 8), nullptr);  // no map before its stick's first check
  for (int r = 0; r < 3; ++r) table->item(r, 0)->setCheckState(Qt::Checked);
  ASSERT_TRUE(start->isEnabled());
  start->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model().Running(); }, 20'000));
  // One run with the three ticked sticks' mount points after the check.
  const std::string args = Args();
  EXPECT_NE(args.find("capacity /media/t/a /media/t/b /media/t/c\n"), std::string::npos) << args;
  EXPECT_EQ(std::count(args.begin(), args.end(), '\n'), 1);
  QTest::qWait(CStationWindow::kRefreshMs * 2);
  const QString verdicts[] = {"通过：容量属实", "有问题：假容量", "已停止"};
  const QColor colours[] = {QColor(0xc6, 0xef, 0xc6), QColor(0xf6, 0xbc, 0xbc),
                            QColor(0xff, 0xee, 0xa8)};
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(table->item(r, 7)->text(), verdicts[r]);
    EXPECT_EQ(table->item(r, 7)->background().color(), colours[r]);
  }
  EXPECT_EQ(qobject_cast<QProgressBar*>(table->cellWidget(0, 6))->value(), 1000);
  EXPECT_NE(qobject_cast<MapGrid*>(table->cellWidget(0, 8)), nullptr);  // its stick has a size now
  EXPECT_EQ(table->cellWidget(3, 8), nullptr);                          // not started
  EXPECT_TRUE(table->item(3, 7)->text().isEmpty());                     // not ticked, not started

  // A stick plugged in with 插入即测 on starts by itself; the double-click opens its window.
  w.autoStart()->setChecked(true);
  Lines("@0 X 0\n");
  sticks.push_back(Stick("2-1", "e"));
  w.Relist();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model().Running(); }, 20'000));
  EXPECT_NE(Args().find("capacity /media/t/e\n"), std::string::npos) << Args();
  QWidget* stickWindow = w.OpenStick("usb:1-2");
  ASSERT_NE(stickWindow, nullptr);
  EXPECT_TRUE(stickWindow->windowTitle().startsWith(QStringLiteral("b")));
}

// The read-only scan has its box among the checks; its findings reach the row's verdict and map.
TEST_F(StationWindowTest, TheReadOnlyScanHasItsBoxAndItsFindingsReachTheRow) {
  if (::geteuid() != 0) GTEST_SKIP() << "as a user the helper goes through pkexec";
  Lines(
      "@0 D read-scan 4194304 512\n@0 R read-scan 0 1048576 0 5000000 good\n"
      "@0 R read-scan 1048576 1048576 0 0 unreadable\n"
      "@0 R read-scan 2097152 1048576 0 5000000 good\n@0 R read-scan 3145728 1048576 0 90000000 "
      "good\n"
      "@0 R read-scan 3145728 1048576 0 0 slow-read\n@0 V read-scan 4 MiB 中有 1 MiB 读不出\n"
      "@0 X 1\n");
  std::vector<StationStick> sticks = {Stick("1-1", "a")};
  CStationWindow w([&] { return sticks; });
  auto* readScan = w.findChild<QCheckBox*>(QStringLiteral("read-scan"));
  ASSERT_NE(readScan, nullptr);
  EXPECT_EQ(readScan->text(), QStringLiteral("只读扫描"));
  readScan->setChecked(true);
  w.findChild<QCheckBox*>(QStringLiteral("capacity"))->setChecked(false);
  w.table()->item(0, 0)->setCheckState(Qt::Checked);
  w.StartTicked();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model().Running(); }, 20'000));
  EXPECT_NE(Args().find("read-scan /media/t/a\n"), std::string::npos) << Args();
  QTest::qWait(CStationWindow::kRefreshMs * 2);
  EXPECT_EQ(w.table()->item(0, 7)->text(), QStringLiteral("有问题：4 MiB 中有 1 MiB 读不出"));
  const StationRow* row = w.model().Find("usb:1-1");
  ASSERT_NE(row, nullptr);
  const auto cells = row->map->Cells(4);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[1].cls, map::CellClass::kBad);
  EXPECT_EQ(cells[3].cls, map::CellClass::kSlow);
  EXPECT_GE(cells[0].cls, map::CellClass::kGood1);
}

// A stop from one row's menu reaches the helper as "stop <n>" while the others go on; a stick
// that runs alone gets a plain stop.
TEST_F(StationWindowTest, StopOneStick) {
  if (::geteuid() != 0) GTEST_SKIP() << "as a user the helper goes through pkexec";
  std::ofstream helper(dir_ + "/korvane-raw");
  helper << "#!/bin/sh\necho '@0 F capacity 100'\nread stop\necho \"$stop\" >> '" << dir_
         << "/stops'\necho '@1 X 4'\necho '@0 X 0'\n";
  helper.close();
  std::vector<StationStick> sticks = {Stick("1-1", "a"), Stick("1-2", "b")};
  CStationWindow w([&] { return sticks; });
  for (int r = 0; r < 2; ++r) w.table()->item(r, 0)->setCheckState(Qt::Checked);
  w.StartTicked();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.model().Find("usb:1-1")->permille == 100; }, 10'000));
  const auto stop = w.model().StopOf("usb:1-2");
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->second, (raw::StopRequest{false, 1}));
  w.StopRow("usb:1-2");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model().Running(); }, 10'000));
  std::ifstream stops(dir_ + "/stops");
  std::string line;
  std::getline(stops, line);
  EXPECT_EQ(line, "stop 1");
  EXPECT_EQ(w.model().Find("usb:1-2")->status, raw::kExitStopped);
  EXPECT_EQ(w.model().Find("usb:1-1")->status, raw::kExitOk);
  EXPECT_FALSE(w.model().StopOf("usb:1-1"));  // ended
  StationModel alone;
  alone.SetSticks({Stick("1-1", "a")});
  ASSERT_TRUE(alone.Begin({"usb:1-1"}, {RawCheck::kScan}));
  EXPECT_EQ(alone.StopOf("usb:1-1")->second, raw::StopRequest{});
}

// The sweep through the window on a real drive: its work file made in the stick's root, the
// eleven rows measured into the row's map and lines, the file gone after.
class StationSweepOnADrive : public testing::DriveTest {};

TEST_F(StationSweepOnADrive, MeasuresTheStickAndRemovesItsWorkFile) {
  StationStick stick = Stick("1-1", "a");
  stick.drive.mountPoint = drive_->mountPoint();
  CStationWindow w([&] { return std::vector<StationStick>{stick}; });
  w.findChild<QCheckBox*>(QStringLiteral("capacity"))->setChecked(false);
  w.findChild<QCheckBox*>(QStringLiteral("sweep"))->setChecked(true);
  w.table()->item(0, 0)->setCheckState(Qt::Checked);
  w.StartTicked();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model().Running(); }, 120'000));
  const StationRow& row = *w.model().Find("usb:1-1");
  EXPECT_EQ(row.status, raw::kExitOk) << VerdictDetail(row);
  EXPECT_EQ(row.map->sweep().size(), 11u);
  EXPECT_EQ(row.lines.size(), 12u);  // the sweep's first line and one a row
  for (const map::SweepRow& r : row.map->sweep()) EXPECT_GT(r.writeKBps, 0) << r.blockBytes;
  EXPECT_FALSE(std::filesystem::exists(WorkFile()));
  EXPECT_EQ(ColourOf(row), RowColour::kGreen);
}

// A mount anywhere in the namespace watched wakes the watch (poll()'s POLLPRI on mountinfo): here
// the mountinfo of a shell in a private mount namespace of its own, which mounts a tmpfs when told.
TEST(StationDriveWatch, AMountWakesIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  char dir[] = "/tmp/korvane-watch-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  QProcess shell;
  shell.start(QStringLiteral("unshare"),
              {QStringLiteral("--mount"), QStringLiteral("--propagation"),
               QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
               QStringLiteral("echo ready; read go; mount -t tmpfs tmpfs '%1' && echo mounted; "
                              "read end")
                   .arg(QString::fromLatin1(dir))});
  ASSERT_TRUE(shell.waitForReadyRead(5000)) << "unshare did not start";
  ASSERT_EQ(shell.readLine().trimmed(), "ready");
  int changes = 0;
  DriveWatch watch([&] { ++changes; });
  watch.WatchMountInfo(QStringLiteral("/proc/%1/mountinfo").arg(shell.processId()));
  // No claim that nothing wakes it before: another test removing a folder it had mounted on
  // detaches that mount's copy in this namespace too, which is a change here as well.
  shell.write("go\n");
  EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 5000));
  shell.write("end\n");
  shell.waitForFinished(5000);
  ::rmdir(dir);
}

}  // namespace
}  // namespace korvane::ui
