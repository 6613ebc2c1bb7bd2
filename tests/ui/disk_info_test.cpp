// SPDX-License-Identifier: GPL-3.0-or-later
// The drive page: sizes as text, the link's hit test and click rule, the facts it shows.
#include "ui/main/disk_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>
#include <cerrno>
#include <cstring>

#include "res/resource.h"
#include "tests/ui/ui_test_support.h"

namespace korvane::ui {
namespace {

// The page's sizes in binary units: one decimal unless whole, the next unit once a figure would
// round to 1024.
TEST(SizeText, GivesTheLargestBinaryUnitThatReachesOne) {
  constexpr uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024, TiB = GiB * 1024;
  // The cases sit on both sides of the rounding. 8,000,000,000 bytes are 7.45 GiB and give 7.5;
  // 1,025 bytes are 1.001 KiB, which rounds to a whole number and loses its decimal. TiB - 1 would
  // read 1024 GiB, so it moves up to 1 TiB, while MiB - 60 KiB is exactly 964 KiB and stays.
  // UINT64_MAX stops at 16384 PiB because there is no larger unit to move to.
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {8'000'000'000ull, "7.5 GiB"},
      {3 * GiB, "3 GiB"},
      {1'000'000'000ull, "953.7 MiB"},
      {2'000'000ull, "1.9 MiB"},
      {500'000ull, "488.3 KiB"},
      {1'025ull, "1 KiB"},
      {TiB - 1, "1 TiB"},
      {MiB - 1, "1 MiB"},
      {MiB - 60 * KiB, "964 KiB"},
      {KiB, "1 KiB"},
      {MiB, "1 MiB"},
      {GiB, "1 GiB"},
      {TiB, "1 TiB"},
      {TiB + GiB, "1 TiB"},
      {5 * TiB / 2, "2.5 TiB"},
      {1'000ull, "1000 B"},
      {100ull, "100 B"},
      {0ull, "0 B"},
      {UINT64_MAX, "16384 PiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(SizeText(bytes), text) << bytes;
}

// One set of facts is changed step by step, so the order matters: the expectations up to the speed
// change need the 480 link.
TEST(DeviceRow, NamesTheDriveAndTheLinksCap) {
  DriveFacts usb;
  usb.kind = DriveKind::kUsb;
  usb.vendor = "SanDisk";
  usb.model = "Cruzer Blade";
  usb.vidPid = "0781:5567";
  usb.serial = "4C5300";
  // The leading space is deliberate: the details must still read "USB 3.0", trimmed and with one
  // decimal.
  usb.usbVersion = " 3.00";
  // A drive that supports USB 3 on a 480 Mb/s link is the case where the details add the hint
  // about a USB 3 port. The cap follows the link, not the version the drive supports.
  usb.linkSpeed = "480";
  usb.busPath = "1-2.3";
  usb.blockDevice = "/dev/sdb1";
  usb.disk = "/dev/sdb";
  EXPECT_EQ(DeviceRowText(usb, "vfat"),
            "SanDisk Cruzer Blade (0781:5567)\nUSB 2.0 连接，上限约 38 MiB/s");
  EXPECT_EQ(DeviceRowDetails(usb),
            "设备：SanDisk Cruzer Blade (0781:5567)\n类型：USB 存储设备\n厂商：SanDisk\n"
            "型号：Cruzer Blade\nVID:PID：0781:5567\n序列号：4C5300\n支持的 USB 版本：USB 3.0\n"
            "连接速度：480 Mb/s（USB 2.0 高速）\n"
            "速度上限：当前以 USB 2.0 连接，速度上限约 38 MiB/s；插到 USB 3 接口可更快\n"
            "USB 总线路径：1-2.3\n块设备：/dev/sdb1\n整个设备：/dev/sdb");
  // At 5000 the row has no cap line, so the text ends after the IDs with no trailing newline.
  usb.linkSpeed = "5000";
  EXPECT_EQ(DeviceRowText(usb, "vfat"), "SanDisk Cruzer Blade (0781:5567)");
  // A file system on no device says so; with nothing known the row stays empty.
  EXPECT_EQ(DeviceRowText(std::nullopt, "tmpfs"), "不是磁盘设备（tmpfs）");
  EXPECT_EQ(DeviceRowText(std::nullopt, ""), "");
  EXPECT_EQ(DeviceRowDetails(std::nullopt), "");
}

// The comparison is strict on four sides. For 40..192 by 270..290 the hits are x 41 to 191 and y
// 271 to 289, so a point on the left or top edge misses too, unlike the usual half-open rectangle.
TEST(LinkHit, EdgesAreOutside) {
  const CRect r{40, 270, 192, 290};
  const std::vector<std::pair<CPoint, bool>> cases = {
      {{41, 271}, true},   {{191, 289}, true},  {{100, 280}, true},  {{40, 280}, false},
      {{192, 280}, false}, {{100, 270}, false}, {{100, 290}, false}, {{39, 280}, false},
      {{100, 291}, false}, {{-5, -5}, false},
  };
  for (const auto& [p, inside] : cases) EXPECT_EQ(LinkHit(r, p), inside) << p.x << "," << p.y;
}

// Records the addresses the desktop is asked to open.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> opened;
 public slots:
  // Qt calls this slot by its name, given as "open" when the handler is registered, so renaming it
  // here alone would stop the recording.
  void open(const QUrl& url) { opened.push_back(url); }
};

class DrivePage : public testing::DriveTest {};

// Delivers one event synchronously, so the caller can check its effect on the next line. `button`
// is the one that changed and `buttons` those held after the event: a move has no `button`, and a
// left release has no `buttons`. `p` is in the widget's own coordinates.
void SendMouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, buttons, modifiers);
  QApplication::sendEvent(w, &e);
}

TEST_F(DrivePage, ShowsTheDrivesFactsAndCreatesTheWorkFile) {
  struct statvfs before {};
  ASSERT_EQ(statvfs(drive_->mountPoint().c_str(), &before), 0);
  struct stat st {};
  // The stat has to fail here; otherwise the file found after Create could be a leftover and prove
  // nothing about the page.
  ASSERT_NE(stat(WorkFile().c_str(), &st), 0) << "no work file before the page";

  CDiskInfo page;
  ASSERT_TRUE(page.Create(IDD_DISKINFO, nullptr));
  ASSERT_EQ(stat(WorkFile().c_str(), &st), 0);
  EXPECT_GE(st.st_size, 32 << 20);

  // The label row: this file system has none, and says so; the mount point is its tooltip.
  EXPECT_EQ(page.GetDlgItem(IDC_DRIVE)->GetWindowText(), "（无卷标）");
  EXPECT_EQ(page.GetDlgItem(IDC_DRIVE)->GetSafeHwnd()->toolTip().toStdString(),
            drive_->mountPoint());
  EXPECT_EQ(page.GetDlgItem(IDC_FILESYSTEM)->GetWindowText(), "ext4");
  // Taken before the work file was written.
  EXPECT_EQ(page.GetDlgItem(IDC_AVAILABLE)->GetWindowText(),
            SizeText(uint64_t(before.f_bavail) * before.f_frsize));
  // statvfs counts blocks in units of f_frsize, not f_bsize. The cast comes before the
  // multiplication so that the product is computed in 64 bits.
  EXPECT_EQ(page.GetDlgItem(IDC_CAPACITY)->GetWindowText(),
            SizeText(uint64_t(before.f_blocks) * before.f_frsize));
  // Which drive this is: the row names the loop device and its image; the tooltip and the
  // accessible description give the facts.
  const std::string loop = drive_->device().substr(5);
  // The template position and the control ID must lead to the same item object, hence the
  // comparison of pointers.
  EXPECT_EQ(page.GetTemplateItem(11), page.GetDlgItem(IDC_DEVICE));
  EXPECT_EQ(page.GetDlgItem(IDC_DEVICE)->GetWindowText(),
            "回环设备 " + loop + "（映像 drive.img）");
  const QWidget* row = page.GetDlgItem(IDC_DEVICE)->GetSafeHwnd();
  const std::string tip = row->toolTip().toStdString();
  // The tooltip holds further lines, so the test searches for this one instead of comparing the
  // whole text.
  EXPECT_NE(tip.find("块设备：" + drive_->device()), std::string::npos) << tip;
  EXPECT_NE(tip.find("映像文件：" + drive_->image()), std::string::npos) << tip;
  EXPECT_EQ(row->accessibleDescription(), row->toolTip());
  EXPECT_EQ(page.GetTemplateItem(12)->GetWindowText(), "单击以上网址进入\nHalvorin首页");
  EXPECT_EQ(page.GetDlgItem(IDC_LINK)->GetWindowText(), KORVANE_MAKER_TEXT);

  const QRect link = page.GetDlgItem(IDC_LINK)->GetSafeHwnd()->geometry();
  // CRect's right and bottom lie one past the last pixel, while QRect::right() is left + width -
  // 1. Adding the width gives the right value: left 40 and width 152 make 192, where right() would
  // give 191.
  EXPECT_EQ(page.LinkRect(), (CRect{link.left(), link.top(), link.left() + link.width(),
                                    link.top() + link.height()}));
}

// The label row shows the file system's own label, not where it is mounted.
TEST_F(DrivePage, TheLabelRowShowsTheVolumeLabel) {
  const int fd = ::open(drive_->mountPoint().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The ioctl takes a buffer of FSLABEL_MAX bytes, so the array has that full size and the
  // initializer fills the rest with zeros.
  char label[FSLABEL_MAX] = "KORVANE 1";
  const int set = ::ioctl(fd, FS_IOC_SETFSLABEL, label);
  ::close(fd);
  // Setting a label depends on the kernel, the file system and the privileges of the run, so a
  // refusal skips the test instead of failing it.
  if (set != 0) GTEST_SKIP() << "cannot label the test drive here: " << std::strerror(errno);
  CDiskInfo page;
  ASSERT_TRUE(page.Create(IDD_DISKINFO, nullptr));
  EXPECT_EQ(page.GetDlgItem(IDC_DRIVE)->GetWindowText(), "KORVANE 1");
  EXPECT_EQ(page.GetDlgItem(IDC_DRIVE)->GetSafeHwnd()->toolTip().toStdString(),
            drive_->mountPoint());
}

// However long the names, the row shows whole lines only: the maker's name goes first, then the
// middle of the title; the link's cap stays.
TEST_F(DrivePage, TheRowFitsLongNames) {
  CDiskInfo page;
  ASSERT_TRUE(page.Create(IDD_DISKINFO, nullptr));
  auto* row = qobject_cast<QLabel*>(page.GetDlgItem(IDC_DEVICE)->GetSafeHwnd());
  ASSERT_NE(row, nullptr);
  const auto fits = [row] {
    // Measures the text wrapped at the label's width. The result is not clipped to the given
    // rectangle: too many lines show up as excess height, and a word too long to wrap as excess
    // width, so both are compared.
    const QRect needed = row->fontMetrics().boundingRect(
        QRect(0, 0, row->width(), row->height()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
        row->text());
    return needed.height() <= row->height() && needed.width() <= row->width();
  };
  DriveFacts reader;
  reader.kind = DriveKind::kUsbCardReader;
  reader.vendor = "Realtek Semiconductor Corp.";
  reader.model = "USB2.0-CRW";
  reader.vidPid = "0bda:0158";
  reader.usbVersion = "2.00";
  reader.linkSpeed = "12";
  struct Case {
    std::string name;
    std::string model;
    std::vector<std::string> shown;  // pieces the row still shows
  };
  // The first case loses only the maker's name and keeps model and IDs whole. The second has no
  // place to wrap, so its title must be cut with an ellipsis. The newline that starts the cap
  // piece checks that the cap still has a line of its own.
  const std::vector<Case> cases = {
      {"a reader", "USB2.0-CRW", {"USB2.0-CRW (0bda:0158)", "\nUSB 1.1 连接，上限约 1 MiB/s"}},
      {"a model of 120 letters", std::string(120, 'M'), {"…", "\nUSB 1.1 连接，上限约 1 MiB/s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reader.model = c.model;
    // The same label serves both cases, so the call must replace the text left by the previous
    // one.
    FitDeviceRow(row, reader, "vfat");
    EXPECT_TRUE(fits()) << row->text().toStdString();
    for (const std::string& piece : c.shown)
      EXPECT_NE(row->text().toStdString().find(piece), std::string::npos)
          << row->text().toStdString();
  }
}

TEST_F(DrivePage, LinkShowsTheHandAndOpensOnAPlainLeftClick) {
  CDiskInfo page;
  ASSERT_TRUE(page.Create(IDD_DISKINFO, nullptr));
  QWidget* w = page.GetSafeHwnd();
  w->show();
  UrlRecorder recorder;
  // Both schemes are caught, so the maker's address reaches the recorder whichever it uses and no
  // browser starts.
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
  QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");

  const CRect r = page.LinkRect();
  const QPoint mid((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  // The corner points lie one pixel inside, and the edge points keep the other coordinate central,
  // so a miss can come only from the edge being tested.
  const std::vector<std::pair<QPoint, bool>> points = {
      {mid, true},
      {QPoint(r.left + 1, r.top + 1), true},
      {QPoint(r.right - 1, r.bottom - 1), true},
      {QPoint(r.left, mid.y()), false},
      {QPoint(mid.x(), r.top), false},
      {QPoint(r.right, mid.y()), false},
      {QPoint(mid.x(), r.bottom), false},
  };
  for (const auto& [p, inside] : points) {
    SCOPED_TRACE(std::to_string(p.x()) + "," + std::to_string(p.y()));
    SendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // cursor() also returns a shape inherited from a parent, so WA_SetCursor is checked to prove
    // that the page set the hand itself. Outside the link the hand from an earlier point must be
    // gone.
    EXPECT_EQ(w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor,
              inside);
    recorder.opened.clear();
    SendMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    SendMouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // Counted after the release, so a page that opened on both press and release would give 2 and
    // fail.
    EXPECT_EQ(recorder.opened.size(), inside ? 1u : 0u);
  }
  recorder.opened.clear();
  // A press with no release shows that the link opens on the press. The size is asserted first
  // because the next line reads element 0.
  SendMouse(w, QEvent::MouseButtonPress, mid, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  ASSERT_EQ(recorder.opened.size(), 1u);
  EXPECT_EQ(recorder.opened[0], QUrl(QStringLiteral(KORVANE_MAKER_URL)));

  // Anything but the left button alone opens nothing, though the hand shows.
  struct Extra {
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
  };
  const std::vector<Extra> extras = {
      {Qt::LeftButton, Qt::ShiftModifier},
      {Qt::LeftButton, Qt::ControlModifier},
      {Qt::LeftButton | Qt::RightButton, Qt::NoModifier},
      {Qt::LeftButton | Qt::MiddleButton, Qt::NoModifier},
  };
  for (const Extra& e : extras) {
    recorder.opened.clear();
    // Clears the hand left by earlier events, so the shape checked below must come from this
    // press.
    w->unsetCursor();
    // The changed button is the left one in every case; only the held buttons or the modifiers
    // differ, so a page that looked at `button` alone would open the link.
    SendMouse(w, QEvent::MouseButtonPress, mid, Qt::LeftButton, e.buttons, e.modifiers);
    EXPECT_TRUE(recorder.opened.empty());
    EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor);
  }
  // Handlers are registered for the whole process, so they are removed while the recorder still
  // exists.
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

}  // namespace
}  // namespace korvane::ui

#include "disk_info_test.moc"
