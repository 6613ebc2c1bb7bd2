// SPDX-License-Identifier: GPL-3.0-or-later
// Which drive the start takes: the PATH given (or why not), the stick Korvane lies on, the only
// offered drive, the chooser's choice, the first drive plugged in while the waiting box shows;
// the chooser's list; and what UDisks2's objects offer.
#include "ui/main/drive_choice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <iostream>
#include <memory>

#include "engine/drive/volume_services.h"
#include "engine/drive/work_file.h"
#include "engine/run/stop_request.h"
#include "tests/support/drive_printers.h"
#include "tests/support/test_drive.h"
#include "ui/main/disk_info.h"
#include "ui/main/korvane_app.h"
#include "ui/system/udisks_drives.h"

namespace korvane::ui {
namespace {

using korvane::testing::TestDrive;

// Runs `action`; each modal window that opens meanwhile goes to `onModal` once, which must end it.
void WithModals(const std::function<void()>& action, const std::function<void(QWidget*)>& onModal) {
  // The window handed to `onModal` last. Later ticks find it still active while it closes, or
  // while the test leaves it open, and must not hand it over a second time.
  QWidget* last = nullptr;
  QTimer watcher;
  // The timer ticks inside the modal window's own event loop, which is how `onModal` gets its turn
  // while `action` is still blocked in that window.
  watcher.setInterval(10);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == last || !modal->isVisible()) return;
    last = modal;
    onModal(modal);
  });
  watcher.start();
  action();
  watcher.stop();
}

// What a message box said, then closed with Esc.
QString CloseBox(QWidget* modal) {
  QString text;
  // A dialog that is no message box gives an empty text but is still rejected, so the blocked call
  // behind it returns.
  if (auto* box = qobject_cast<QMessageBox*>(modal)) text = box->text();
  if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  return text;
}

class DriveChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = korvane::testing::WhyNoDrives();
    if (!why.empty()) GTEST_SKIP() << "needs throwaway drives: " << why;
    TestDrive::Options o;
    o.sizeBytes = 64ull << 20;
    a_ = TestDrive::Make(o, &why);
    if (a_) b_ = TestDrive::Make(o, &why);
    if (!a_ || !b_) GTEST_SKIP() << "no throwaway drive could be made: " << why;
    // The path and the stop request are process-wide and outlive a test, so they are cleared
    // before each one and again after it.
    SetTestDrivePath({});
    ClearStopRequest();
  }
  void TearDown() override {
    SetTestDrivePath({});
    ClearStopRequest();
  }

  static OfferedDrive Offer(const TestDrive& d, const std::string& label) {
    return {d.mountPoint(), d.device(), label, "ext4", 64ull << 20, "回环设备"};
  }
  // Korvane's file on the system disk (or on no disk at all): the start offers drives.
  DriveChoice Choose(const std::string& requested = {}) {
    // The listing function reads `offered_` afresh at each call, so a test can plug a drive in
    // while a window is open; `listings_` counts how often it was asked.
    return ChooseTestDrive({requested, "/proc/self/status", [this] {
                              ++listings_;
                              return offered_;
                            }});
  }

  std::unique_ptr<TestDrive> a_, b_;
  std::vector<OfferedDrive> offered_;
  int listings_ = 0;
};

TEST_F(DriveChoiceTest, TheOnlyOfferedDriveIsTakenWithoutAWindow) {
  offered_ = {Offer(*a_, "A")};
  int windows = 0;
  DriveChoice choice;
  WithModals([&] { choice = Choose(); },
             [&](QWidget* m) {
               // No window is expected here. Should one open, closing it lets Choose return, and
               // the count below reports it instead of the test hanging.
               ++windows;
               CloseBox(m);
             });
  EXPECT_TRUE(choice.go);
  EXPECT_EQ(windows, 0);
  EXPECT_EQ(GetTestDrivePath(), a_->mountPoint());
  EXPECT_EQ(GetWorkFilePath(), a_->mountPoint() + "/" + kWorkFileName);
}

TEST_F(DriveChoiceTest, SeveralOpenTheChooserAndTheChosenOneIsTested) {
  offered_ = {Offer(*a_, "A"), Offer(*b_, "B")};
  std::vector<QStringList> rows;
  DriveChoice choice;
  WithModals([&] { choice = Choose(); },
             [&](QWidget* modal) {
               ASSERT_EQ(modal->objectName(), "driveChooser");
               EXPECT_EQ(modal->windowTitle(), "Korvane - Choose a USB Drive");
               auto* list = modal->findChild<QTreeWidget*>(QStringLiteral("drives"));
               ASSERT_NE(list, nullptr);
               for (int r = 0; r < list->topLevelItemCount(); ++r) {
                 QStringList row;
                 for (int c = 0; c < list->columnCount(); ++c)
                   row << list->topLevelItem(r)->text(c);
                 rows.push_back(row);
               }
               // As a user does: the second row, then Enter.
               QTest::keyClick(list, Qt::Key_Down);
               // The first row is current when the chooser opens, so a single Down has reached B,
               // and Return accepts it.
               QTest::keyClick(list, Qt::Key_Return);
             });
  ASSERT_TRUE(choice.go);
  EXPECT_EQ(GetTestDrivePath(), b_->mountPoint());
  const std::vector<QStringList> want = {
      {"A", "64 MiB", "ext4", "回环设备", QString::fromStdString(a_->mountPoint())},
      {"B", "64 MiB", "ext4", "回环设备", QString::fromStdString(b_->mountPoint())},
  };
  EXPECT_EQ(rows, want);
}

TEST_F(DriveChoiceTest, CancelInTheChooserOrTheWaitingBoxEndsCleanly) {
  struct Case {
    std::string name;
    std::vector<OfferedDrive> offered;
    QString window;
  };
  // Two drives lead to the chooser and none to the waiting box; both have a button named "cancel",
  // so one handler serves both cases.
  const std::vector<Case> cases = {
      {"chooser", {Offer(*a_, "A"), Offer(*b_, "B")}, "driveChooser"},
      {"waiting box", {}, "waitForDrive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offered_ = c.offered;
    QString seen;
    // Start values that a cancel must overwrite: if Choose left the result untouched, both
    // expectations on it below would fail.
    DriveChoice choice{true, -1};
    WithModals([&] { choice = Choose(); },
               [&](QWidget* modal) {
                 seen = modal->objectName();
                 auto* cancel = modal->findChild<QAbstractButton*>(QStringLiteral("cancel"));
                 ASSERT_NE(cancel, nullptr);
                 QTest::mouseClick(cancel, Qt::LeftButton);
               });
    EXPECT_EQ(seen, c.window);
    EXPECT_FALSE(choice.go);
    EXPECT_EQ(choice.exitStatus, 0);
    // With no path set, GetTestDrivePath() falls back to the program's own file, so equality with
    // it shows that cancelling chose nothing.
    EXPECT_EQ(GetTestDrivePath(), GetModuleFileName()) << "no drive was set";
  }
}

TEST_F(DriveChoiceTest, TheWaitingBoxTakesTheFirstDrivePluggedIn) {
  QString prompt;
  DriveChoice choice;
  WithModals([&] { choice = Choose(); },
             [&](QWidget* modal) {
               EXPECT_EQ(modal->objectName(), "waitForDrive");
               EXPECT_EQ(modal->windowTitle(), "Korvane - Insert a USB Drive");
               if (auto* label = modal->findChild<QLabel*>(QStringLiteral("prompt")))
                 prompt = label->text();
               // Plugged in a moment later: the box, asking again each second, sees it and ends.
               QTimer::singleShot(1500, [this] { offered_ = {Offer(*a_, "A")}; });
             });
  EXPECT_EQ(prompt, "请插入要测试的 U 盘");
  ASSERT_TRUE(choice.go);
  EXPECT_EQ(GetTestDrivePath(), a_->mountPoint());
  // One listing finds nothing and leads to the box, and at least one more, made while the box
  // waits, finds the drive.
  EXPECT_GE(listings_, 2);
}

TEST_F(DriveChoiceTest, AnEndSignalClosesTheWaitingBox) {
  DriveChoice choice{true, -1};
  // The handler closes no window itself, so Choose returning at all shows that the box ended on
  // the signal.
  WithModals([&] { choice = Choose(); }, [](QWidget*) { EndOnSignal(); });
  EXPECT_FALSE(choice.go);
  EXPECT_EQ(choice.exitStatus, 0);
}

TEST_F(DriveChoiceTest, StartedFromAStickItTestsThatStickWithoutAsking) {
  const std::string program = a_->mountPoint() + "/Korvane";
  ASSERT_EQ(std::system(("touch '" + program + "'").c_str()), 0);
  // B is a decoy. If the start asked for the offered drives, it would take this one and
  // `listings_` would no longer be zero.
  offered_ = {Offer(*b_, "B")};
  const DriveChoice choice = ChooseTestDrive({{}, program, [this] {
                                                ++listings_;
                                                return offered_;
                                              }});
  EXPECT_TRUE(choice.go);
  EXPECT_EQ(listings_, 0);
  // The program's stick, also where the program runs from elsewhere (a copy in memory).
  EXPECT_EQ(GetTestDrivePath(), program);
}

TEST_F(DriveChoiceTest, APathIsTestedOrRefusedWithTheReason) {
  std::string why;
  TestDrive::Options ro;
  ro.sizeBytes = 64ull << 20;
  ro.mountOptions = "ro";
  const auto readOnly = TestDrive::Make(ro, &why);
  ASSERT_TRUE(readOnly) << why;
  const std::string folder = a_->mountPoint() + "/photos";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);

  struct Case {
    std::string path;
    bool go;
    // In these cases 0 goes with a drive taken, 2 with a path that leads to no drive to test, and
    // 1 with a drive that is found but mounted read-only.
    int status;
    std::vector<std::string> said;  // pieces of the box's text
    std::string tested;             // GetTestDrivePath() after a go
  };
  std::vector<Case> cases = {
      {folder, true, 0, {}, folder},
      // The stick's device stands for the stick where it is mounted.
      {a_->device(), true, 0, {}, a_->mountPoint()},
      {"/proc/self", false, 2, {"“/proc/self”不在磁盘上（proc 文件系统没有磁盘设备）"}, {}},
      {a_->mountPoint() + "/missing", false, 2, {"找不到“" + a_->mountPoint() + "/missing”"}, {}},
      {readOnly->mountPoint(),
       false,
       1,
       {"U 盘 " + readOnly->mountPoint() + "（回环设备 ", "它是只读挂载的"},
       {}},
  };
  // What "/" lies on depends on the machine; in a container it may be an overlay without a block
  // device. The system-disk case is added just where it can hold.
  const PathPlace root = PlaceOfPath("/", *MakeSystemDeviceDatabase());
  if (root.kind == PathPlace::Kind::kSystemDisk)
    cases.push_back({"/", false, 2, {"“/”在系统盘（" + root.systemDisk + "）上"}, {}});
  else
    std::cout << "(the root file system is on no block device here: no system-disk case)\n";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Without this a refused path would still show the drive of an earlier case, such as `a_`, and
    // the last check of the loop would fail.
    SetTestDrivePath({});
    std::vector<QString> boxes;
    DriveChoice choice;
    WithModals([&] { choice = Choose(c.path); },
               [&](QWidget* modal) { boxes.push_back(CloseBox(modal)); });
    EXPECT_EQ(choice.go, c.go);
    EXPECT_EQ(choice.exitStatus, c.status);
    EXPECT_EQ(listings_, 0) << "a PATH is never a reason to list drives";
    if (c.go) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(GetTestDrivePath(), c.tested);
      // A folder is tested under its own path, yet the work file goes to the root of its drive:
      // for ".../photos" it lies beside that folder, not in it.
      EXPECT_EQ(GetWorkFilePath(), a_->mountPoint() + "/" + kWorkFileName);
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    // Pieces are searched for, not the whole text, because the text holds parts that differ from
    // run to run, like the loop device's name.
    for (const std::string& piece : c.said)
      EXPECT_NE(boxes[0].toStdString().find(piece), std::string::npos) << boxes[0].toStdString();
    EXPECT_EQ(GetTestDrivePath(), GetModuleFileName());
  }
}

TEST(DriveChooser, KeepsItsListCurrentAndTheChoiceWhereItWas) {
  // Shared with the chooser's listing function, so what the test changes here appears at the
  // chooser's next listing.
  auto offered = std::make_shared<std::vector<OfferedDrive>>(std::vector<OfferedDrive>{
      {"/media/anna/A", "/dev/sdb1", "A", "FAT32", 8ull << 30, "SanDisk Ultra (0781:5581)"},
      {"/media/anna/B", "/dev/sdc1", "B", "exFAT", 64ull << 30, "Kingston DataTraveler"}});
  CDriveChooser chooser([offered] { return *offered; }, *offered);
  chooser.show();
  auto* list = chooser.findChild<QTreeWidget*>(QStringLiteral("drives"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->currentItem()->text(0), "A") << "the first is chosen at first";
  list->setCurrentItem(list->topLevelItem(1));
  // Inserted in front, so B moves from row 1 to row 2. A choice remembered by row number would now
  // point at A.
  offered->insert(offered->begin(), {"/media/anna/0", "/dev/sdd1", "0", "NTFS", 1ull << 40, "x"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return chooser.RowCount() == 3; }, 3000));
  EXPECT_EQ(list->currentItem()->text(0), "B");
  EXPECT_EQ(list->topLevelItem(0)->text(1), "1 TiB");
  offered->erase(offered->begin() + 2);  // B is pulled
  ASSERT_TRUE(QTest::qWaitFor([&] { return chooser.RowCount() == 2; }, 3000));
  // With the chosen drive gone, the choice falls back to the first row instead of leaving none.
  EXPECT_EQ(list->currentItem()->text(0), "0");
  chooser.accept();
  EXPECT_EQ(chooser.Chosen().mountPoint, "/media/anna/0");
}

TEST(UdisksOffer, MountedDrivesThatAreNotTheSystemsNorHidden) {
  const UdisksDrive stick{"/org/freedesktop/UDisks2/drives/SanDisk_Ultra_1", "SanDisk", "Ultra"};
  const UdisksDrive disk{"/org/freedesktop/UDisks2/drives/WDC_1", "WDC", "WD10"};
  auto block = [](std::string device, std::vector<std::string> mounts, bool system,
                  std::string drive) {
    UdisksBlock b;
    b.objectPath = "/org/freedesktop/UDisks2/block_devices/" + device.substr(5);
    b.device = device;
    b.mountPoints = std::move(mounts);
    b.hintSystem = system;
    b.size = 16ull << 30;
    b.idType = "vfat";
    b.idVersion = "FAT32";
    b.drivePath = std::move(drive);
    return b;
  };
  std::vector<UdisksBlock> blocks = {
      block("/dev/sdb1", {"/run/media/anna/ULTRA"}, false, stick.objectPath),
      block("/dev/sdb2", {}, false, stick.objectPath),                    // not mounted
      block("/dev/sda1", {"/mnt/data"}, true, disk.objectPath),           // the system's
      block("/dev/sdc1", {"/run/media/anna/SYSTEM-ON-USB"}, false, "/"),  // our own check
      block("/dev/loop3", {"/run/media/anna/IMG"}, false, "/"),           // a user's image
      block("/dev/sdd1", {"/run/media/anna/HIDDEN"}, false, stick.objectPath),
  };
  // The indexes follow the order above: 0 is sdb1, 4 the loop device and 5 the hidden sdd1. The
  // image gets no label, and "IMG" in the result matches the last part of its mount point.
  blocks[0].idLabel = "ULTRA";
  blocks[4].loopBacking = "/home/anna/stick.img";
  blocks[4].idType = "exfat";
  blocks[4].idVersion = "1.0";
  blocks[5].hintIgnore = true;

  // sdc1 carries no system hint, so it is this function, answering true for it, that keeps it out;
  // sda1 is kept out by its hint.
  const auto offered = OfferedFromUdisks(
      blocks, {stick, disk}, [](const std::string& device) { return device == "/dev/sdc1"; });
  // The loop device comes first here though it stands after sdb1 in `blocks`, so the offer has an
  // order of its own.
  const std::vector<OfferedDrive> want = {
      {"/run/media/anna/IMG", "/dev/loop3", "IMG", "exFAT", 16ull << 30,
       "回环设备 loop3（映像 stick.img）"},
      {"/run/media/anna/ULTRA", "/dev/sdb1", "ULTRA", "FAT32", 16ull << 30, "SanDisk Ultra"},
  };
  EXPECT_EQ(offered, want);
}

}  // namespace
}  // namespace korvane::ui
