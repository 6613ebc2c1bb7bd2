// SPDX-License-Identifier: GPL-3.0-or-later
// The 磁盘图 page in the real main window: the map a scan and a capacity check of a throttled
// stick that wraps at half its claim leave (filled while they run), its tooltips and what
// assistive technology reads, the saved report against the result lines, the sweep's bars, the
// large view, and where a report goes by default.
#include "ui/map/disk_map.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QToolTip>
#include <QXmlStreamReader>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/drive/work_file.h"
#include "engine/map/drive_map.h"
#include "engine/raw/raw_seam.h"
#include "engine/run/stop_request.h"
#include "engine/scan/scan_words.h"
#include "engine/test_page_state.h"
#include "res/resource.h"
#include "tests/support/test_drive.h"
#include "tests/ui/ui_test_support.h"
#include "ui/layer/afx_app.h"
#include "ui/main/korvane_app.h"
#include "ui/main/korvane_dlg.h"
#include "ui/system/raw_helper.h"

namespace korvane::ui {
namespace {

using testing::ClickIndicator;
using testing::CloseModalsDuring;
constexpr uint64_t kMiB = 1ull << 20;

bool WaitForWorkers() {
  return QTest::qWaitFor([] { return AfxGetRunningThreadCount() == 0; }, 180'000);
}

// The window over a throwaway drive; its pages, as a user reaches them.
class MapWindow : public testing::DriveTest {
 protected:
  void SetUp() override {
    testing::DriveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ClearStopRequest();
    theApp.m_pMainWnd = &dlg_;
    ASSERT_TRUE(dlg_.Create(IDD_KORVANE_DIALOG));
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
    testing::DriveTest::TearDown();
  }
  void Tab(int index) {
    QTabBar* bar = dlg_.m_tabCtrl.TabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
  }
  QWidget* CheckItem(int id) { return dlg_.m_pageCheck.GetDlgItem(id)->GetSafeHwnd(); }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < dlg_.m_pageCheck.m_listResult.GetCount(); ++i)
      lines.push_back(dlg_.m_pageCheck.m_listResult.GetText(i));
    return lines;
  }
  // The first stretch of the grid that starts at or after `offset`.
  int CellFrom(uint64_t offset) {
    const auto& cells = dlg_.m_pageMap.Panel()->grid()->cells();
    for (std::size_t i = 0; i < cells.size(); ++i)
      if (cells[i].offset >= offset) return static_cast<int>(i);
    return -1;
  }

  CKorvaneDlg dlg_;
};

// A stick of 64 MiB that holds 32 and wraps, at 40 MB/s write and 60 read: the scan and the
// black-block check through korvane-raw, as a user starts them.
class MapOfAFakeStick : public MapWindow {
 protected:
  void SetUp() override {
    MapWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string why;
    korvane::testing::SlowDrive::Options o;
    o.sizeBytes = 64 * kMiB;
    o.realBytes = 32 * kMiB;
    o.fake = korvane::testing::SlowDrive::Fake::kWrap;
    o.writeMBps = 40;
    o.readMBps = 60;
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
    MapWindow::TearDown();
    stick_.reset();
  }
  // Ticks both raw checks and runs them; true once the map held part of the scan while it ran.
  bool RunBothChecks() {
    Tab(1);
    ClickIndicator(qobject_cast<QCheckBox*>(CheckItem(IDC_CHK_BADBLOCK)));
    ClickIndicator(qobject_cast<QCheckBox*>(CheckItem(IDC_CHK_BLACKBLOCK)));
    QTest::mouseClick(CheckItem(IDC_BTN_RUN), Qt::LeftButton);
    Tab(2);
    bool sawPart = false;
    const map::DriveMap& model = dlg_.m_pageMap.m_map;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          const uint64_t good = model.totals(RawCheck::kScan).goodBytes;
          sawPart = sawPart || (good > 0 && good < 64 * kMiB && AfxGetRunningThreadCount() > 0);
          return AfxGetRunningThreadCount() == 0;
        },
        180'000));
    // The last batch arrives within one refresh.
    QTest::qWait(CDiskMap::kRefreshMs * 3);
    return sawPart;
  }

  std::unique_ptr<korvane::testing::SlowDrive> stick_;
};

TEST_F(MapOfAFakeStick, CounterfeitAboveHalfGoodBelowTooltipsAndWhatIsRead) {
  EXPECT_TRUE(RunBothChecks()) << "the map filled only at the end, not while the scan ran";
  const auto lines = Lines();
  // The check first, then the scan over the real 32M only: nothing calls the 64M whole, not
  // the list and not the map's summary.
  ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[2].find("实际容量约32M"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[4], ScanOfRealCapacityLine(32 * kMiB, 64 * kMiB));
  EXPECT_EQ(lines[5].rfind("完好的磁盘容量32M（", 0), 0u) << lines[5];
  const std::string summary = dlg_.m_pageMap.Panel()->summary()->text().toStdString();
  EXPECT_EQ(summary.find("完好的磁盘容量64M"), std::string::npos) << summary;
  EXPECT_NE(summary.find("完好的磁盘容量32M（"), std::string::npos) << summary;
  EXPECT_NE(summary.find("真实容量只有约 32 MiB"), std::string::npos) << summary;

  MapGrid* grid = dlg_.m_pageMap.Panel()->grid();
  ASSERT_TRUE(grid->isVisible());
  const QImage picture = grid->grab().toImage();
  // What is on the screen, after a run of repaints of only the cells that changed, is what a
  // full repaint draws.
  const QPoint origin = grid->mapTo(grid->window(), QPoint(0, 0));
  const QImage onScreen = grid->screen()
                              ->grabWindow(grid->window()->winId(), origin.x(), origin.y(),
                                           grid->width(), grid->height())
                              .toImage()
                              .convertToFormat(picture.format());
  EXPECT_EQ(onScreen, picture);
  const int upper = CellFrom(48 * kMiB), lower = CellFrom(16 * kMiB);
  ASSERT_GE(upper, 0);
  ASSERT_GE(lower, 0);
  const QColor counterfeit = ClassColour(map::CellClass::kCounterfeit);
  const QColor seenUpper =
      picture.pixelColor(grid->CellRect(upper).center() * picture.devicePixelRatio());
  const QColor seenLower =
      picture.pixelColor(grid->CellRect(lower).center() * picture.devicePixelRatio());
  EXPECT_EQ(seenUpper, counterfeit) << seenUpper.name().toStdString();
  // Kept its data, at whatever speed the machine's load allowed (slow is a speed, not a fault).
  std::vector<QColor> good;
  for (auto cls : {map::CellClass::kGood1, map::CellClass::kGood2, map::CellClass::kGood3,
                   map::CellClass::kGood4, map::CellClass::kSlow})
    good.push_back(ClassColour(cls));
  EXPECT_NE(std::find(good.begin(), good.end(), seenLower), good.end())
      << seenLower.name().toStdString();

  // Hovering: the cell's range, speeds and findings.
  const QString upperText = grid->CellText(upper), lowerText = grid->CellText(lower);
  EXPECT_TRUE(upperText.contains(QStringLiteral("虚标：超出真实容量"))) << upperText.toStdString();
  EXPECT_TRUE(upperText.contains(QStringLiteral("黑块检测：地址回绕"))) << upperText.toStdString();
  EXPECT_TRUE(lowerText.contains(QStringLiteral("写入 "))) << lowerText.toStdString();
  EXPECT_TRUE(lowerText.contains(QStringLiteral("坏块检测：完好"))) << lowerText.toStdString();
  const std::regex range("^[0-9]+–[0-9]+ MiB：");
  EXPECT_TRUE(std::regex_search(lowerText.toStdString(), range)) << lowerText.toStdString();
  const QPoint at = grid->CellRect(upper).center();
  QHelpEvent hover(QEvent::ToolTip, at, grid->mapToGlobal(at));
  QApplication::sendEvent(grid, &hover);
  EXPECT_EQ(QToolTip::text(), upperText);

  // What assistive technology reads: the name, the summary whole as the description, and the
  // cell the keyboard moves to as the value.
  QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(grid);
  ASSERT_NE(a11y, nullptr);
  EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("磁盘图"));
  const QString description = a11y->text(QAccessible::Description);
  EXPECT_EQ(description, dlg_.m_pageMap.Panel()->summary()->text());
  for (std::size_t i = 2; i < lines.size(); ++i)
    EXPECT_TRUE(description.contains(QString::fromStdString(lines[i]))) << lines[i];
  // The keyboard reaches the map from the page's buttons, and arrows move over its cells.
  QWidget* save = dlg_.m_pageMap.GetDlgItem(IDC_BTN_SAVE_REPORT)->GetSafeHwnd();
  save->setFocus();
  for (int i = 0; i < 6 && !grid->hasFocus(); ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(grid->hasFocus());
  QTest::keyClick(grid, Qt::Key_End);
  QTest::keyClick(grid, Qt::Key_Left);
  EXPECT_EQ(grid->focusCell(), static_cast<int>(grid->cells().size()) - 2);
  EXPECT_EQ(a11y->text(QAccessible::Value), grid->CellText(grid->focusCell()));
  EXPECT_EQ(QToolTip::text(), grid->CellText(grid->focusCell()));

  // The speed curve marks the real capacity; the summary names it.
  EXPECT_TRUE(dlg_.m_pageMap.Panel()->curve()->isVisible());
  EXPECT_EQ(dlg_.m_pageMap.m_map.RealCapacity(), 32 * kMiB);
}

// The saved report, read by Qt's own parsers: the figures the lines give, every line, and the
// HTML well formed with its pictures and the same data inside.
TEST_F(MapOfAFakeStick, TheSavedReportHoldsTheFiguresOfTheLines) {
  RunBothChecks();
  const auto lines = Lines();
  ASSERT_GE(lines.size(), 4u);
  const std::string folder = drive_->mountPoint() + "/../report";
  std::filesystem::create_directories(folder);
  const CDiskMap::Saved saved = dlg_.m_pageMap.SaveReport(folder + "/r.html");
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_NE(saved.text.find(folder + "/r.json"), std::string::npos) << saved.text;

  QFile jsonFile(QString::fromStdString(folder + "/r.json"));
  ASSERT_TRUE(jsonFile.open(QIODevice::ReadOnly));
  const QByteArray jsonBytes = jsonFile.readAll();
  QJsonParseError error;
  const QJsonObject json = QJsonDocument::fromJson(jsonBytes, &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  // "完好的磁盘容量32M（…）" and "实际容量约32M，标称64M".
  std::smatch m;
  ASSERT_TRUE(std::regex_search(lines[5], m, std::regex("容量([0-9]+)M")));
  EXPECT_EQ(json["checks"]["scan"]["goodMiB"].toInteger(), std::stoll(m[1]));
  ASSERT_TRUE(std::regex_search(lines[2], m, std::regex("实际容量约([0-9]+)M，标称([0-9]+)M")));
  EXPECT_EQ(json["drive"]["realCapacityMiB"].toInteger(), std::stoll(m[1]));
  EXPECT_EQ(json["drive"]["bytes"].toInteger(), std::stoll(m[2]) * static_cast<long long>(kMiB));
  EXPECT_EQ(json["version"].toString(), QStringLiteral(KORVANE_VERSION));
  std::vector<std::string> saidLines;
  for (const QJsonValue& v : json["lines"].toArray())
    saidLines.push_back(v.toString().toStdString());
  EXPECT_EQ(saidLines, lines);
  const QJsonArray cells = json["cells"].toArray();
  ASSERT_FALSE(cells.isEmpty());
  EXPECT_EQ(cells.last()["class"].toString(), QStringLiteral("counterfeit"));
  EXPECT_TRUE(cells.first()["class"].toString().startsWith(QStringLiteral("good-")));
  long long covered = 0;
  for (const QJsonValue& c : cells) covered += c["length"].toInteger();
  EXPECT_EQ(covered, 64ll * static_cast<long long>(kMiB));

  QFile htmlFile(QString::fromStdString(folder + "/r.html"));
  ASSERT_TRUE(htmlFile.open(QIODevice::ReadOnly));
  QXmlStreamReader html(&htmlFile);
  int svgs = 0, items = 0;
  QString inside;
  while (!html.atEnd()) {
    if (!html.readNext() || !html.isStartElement()) continue;
    if (html.name() == QLatin1String("svg")) ++svgs;
    if (html.name() == QLatin1String("li") && html.attributes().isEmpty()) ++items;
    if (html.name() == QLatin1String("script")) inside = html.readElementText();
  }
  ASSERT_FALSE(html.hasError()) << html.errorString().toStdString() << " at line "
                                << html.lineNumber();
  EXPECT_EQ(svgs, 2) << "the map and the speed curve (no sweep ran)";
  EXPECT_GE(items, static_cast<int>(lines.size()));
  EXPECT_EQ(QJsonDocument::fromJson(inside.toUtf8()).object(), json);
}

// The detailed file test's eleven rows reach the bars as the figures its lines were printed
// from; its lines stay as they were.
TEST_F(MapWindow, TheSweepFeedsTheBarsWithTheFiguresOfItsLines) {
  CreateWorkFile(nullptr);
  Tab(1);
  QTest::mouseClick(CheckItem(IDC_BTN_DETAIL), Qt::LeftButton);
  ASSERT_TRUE(WaitForWorkers());
  QTest::qWait(CDiskMap::kRefreshMs * 3);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 12u);
  const auto& rows = dlg_.m_pageMap.m_map.sweep();
  ASSERT_EQ(rows.size(), 11u);
  const std::regex pattern("^([0-9]+)kFiles:WriteFile-([0-9.]+)M/s-ReadFile-([0-9.]+)M/s$");
  // The rows keep KiB/s; the lines say MiB/s with one decimal.
  auto mibps = [](double kbps) {
    char buf[64];
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, kbps / 1024, std::chars_format::fixed, 1);
    return std::string(buf, end);
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(lines[i + 1]);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i + 1], m, pattern));
    EXPECT_EQ(rows[i].blockBytes, 1024u << i);
    EXPECT_EQ(mibps(rows[i].writeKBps), m[2].str());
    EXPECT_EQ(mibps(rows[i].readKBps), m[3].str());
  }
  Tab(2);
  EXPECT_TRUE(dlg_.m_pageMap.Panel()->bars()->isVisible());
  EXPECT_FALSE(dlg_.m_pageMap.Panel()->curve()->isVisible()) << "no position was timed";
  EXPECT_NE(dlg_.m_pageMap.Panel()->summary()->text().indexOf(QStringLiteral("详细文件测试　写入")),
            -1);
}

// The large view: a window of its own that can be resized, drawing more cells of a drive that
// has them; Esc closes it and the page stays.
TEST_F(MapWindow, TheLargeViewIsAResizableWindowWithMoreCells) {
  map::DriveMap& model = dlg_.m_pageMap.m_map;
  model.Device(RawCheck::kScan, 64ull << 30, 512);
  for (uint64_t at = 0; at < (64ull << 30); at += 64 * kMiB)
    model.Region(
        {RawCheck::kScan, at, 64 * kMiB, 3'000'000'000, 2'000'000'000, RegionVerdict::kGood});
  Tab(2);
  dlg_.m_pageMap.TakeFeed();
  QTest::mouseClick(dlg_.m_pageMap.GetDlgItem(IDC_BTN_MAP_LARGE)->GetSafeHwnd(), Qt::LeftButton);
  QWidget* large = dlg_.m_pageMap.LargeWindow();
  ASSERT_NE(large, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(large));
  EXPECT_TRUE(large->isWindow());
  EXPECT_EQ(large->windowTitle(), QStringLiteral("Korvane Drive Map"));
  EXPECT_LT(large->minimumSize().width(), large->maximumSize().width());
  large->resize(1400, 900);
  QTest::qWait(50);
  const std::size_t small = dlg_.m_pageMap.Panel()->grid()->cells().size();
  MapGrid* bigGrid = dlg_.m_pageMap.LargePanel()->grid();
  bigGrid->grab();  // laid out on its first paint
  EXPECT_GT(bigGrid->cells().size(), small);
  EXPECT_LE(bigGrid->cells().size(), map::kMostGridCells);
  QTest::keyClick(large, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return dlg_.m_pageMap.LargeWindow() == nullptr; }, 2000));
  EXPECT_TRUE(dlg_.m_pageMap.IsWindowVisible());
}

// While a check runs only the cells that changed are painted again; the screen must still show
// what a full repaint draws.
TEST(MapGridRepaint, TheScreenMatchesAFullRepaintAfterPartialOnes) {
  map::DriveMap model;
  model.Device(RawCheck::kScan, 256 * kMiB, 512);
  MapGrid grid(model, nullptr);
  grid.resize(300, 160);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  auto screen = [&] {
    return grid.screen()
        ->grabWindow(grid.winId(), 0, 0, grid.width(), grid.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  for (uint64_t mib = 0; mib < 256; mib += 37) {
    for (uint64_t m = mib; m < std::min<uint64_t>(mib + 37, 256); ++m)
      model.Region({RawCheck::kScan, m * kMiB, kMiB, 20'000'000 + m * 100'000, 10'000'000,
                    m % 50 == 3 ? RegionVerdict::kBad : RegionVerdict::kGood});
    const int64_t paints = grid.paintCount();
    grid.Refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.paintCount() > paints; }, 2000));
    EXPECT_EQ(screen(), grid.grab().toImage().convertToFormat(QImage::Format_RGB32))
        << "after MiB " << mib;
  }
}

// A report goes off the stick under test by default; the user may still pick the stick.
TEST_F(MapWindow, TheDefaultReportFolderIsNotTheStick) {
  const char* home = std::getenv("HOME");
  const std::string savedHome = home != nullptr ? home : "";
  const std::string onStick = drive_->mountPoint() + "/home";
  std::filesystem::create_directories(onStick + "/Documents");
  setenv("HOME", onStick.c_str(), 1);
  const std::string fromStick = dlg_.m_pageMap.DefaultReportPath();
  const std::string offStick = drive_->mountPoint() + "/../home";
  std::filesystem::create_directories(offStick);
  setenv("HOME", offStick.c_str(), 1);
  const std::string fromElsewhere = dlg_.m_pageMap.DefaultReportPath();
  setenv("HOME", savedHome.c_str(), 1);

  const std::regex name("/Korvane-report-[0-9]{8}-[0-9]{4}\\.html$");
  EXPECT_TRUE(std::regex_search(fromStick, name)) << fromStick;
  EXPECT_EQ(fromStick.rfind(drive_->mountPoint(), 0), std::string::npos) << fromStick;
  EXPECT_EQ(std::filesystem::path(fromStick).parent_path(), QDir::tempPath().toStdString());
  EXPECT_EQ(std::filesystem::path(fromElsewhere).parent_path(),
            std::filesystem::weakly_canonical(offStick));
  // Saved where the user picks, the stick included.
  EXPECT_TRUE(dlg_.m_pageMap.SaveReport(drive_->mountPoint() + "/r.json").ok);
  EXPECT_TRUE(std::filesystem::exists(drive_->mountPoint() + "/r.json"));
}

}  // namespace
}  // namespace korvane::ui
