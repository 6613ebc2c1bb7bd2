// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/drive_choice.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/drive/device_identity.h"
#include "engine/drive/volume_services.h"
#include "engine/test_page_state.h"
#include "ui/afx_app.h"

namespace korvane::ui {

namespace {

std::string g_requestedPath;

std::string UserName(uid_t uid) {
  if (const passwd* pw = ::getpwuid(uid)) return pw->pw_name;
  return std::to_string(uid);
}

std::string Permissions(mode_t mode) {
  std::string text;
  for (int shift = 6; shift >= 0; shift -= 3) {
    text += (mode >> shift) & 4 ? 'r' : '-';
    text += (mode >> shift) & 2 ? 'w' : '-';
    text += (mode >> shift) & 1 ? 'x' : '-';
  }
  return text;
}

// A box for the reason, and the same words on standard error for a terminal.
void Say(const std::string& text) {
  std::fprintf(stderr, "Korvane: %s\n", text.c_str());
  std::fflush(stderr);
  AfxMessageBox(text);
}

// "U 盘 /media/anna/STICK（SanDisk Ultra (0781:5581)）"
std::string NameOfDrive(const std::string& mountPoint, const std::string& device) {
  std::string what;
  if (const auto facts = ReadDriveFacts(device)) what = DriveTitle(*facts);
  return "U 盘 " + mountPoint + (what.empty() ? "" : "（" + what + "）");
}

// Takes the drive at `mountPoint` when the work file can be made there.
DriveChoice Take(const std::string& path, const std::string& mountPoint,
                 const std::string& device) {
  const std::string why = WhyNoWorkFileThere(mountPoint);
  if (!why.empty()) {
    Say("无法在" + NameOfDrive(mountPoint, device) + "的根目录里建立测试用的工作文件：" + why +
        "。\n请换一个 U 盘，或者由能写入它的用户运行 Korvane。");
    return {false, 1};
  }
  SetTestDrivePath(path);
  return {true, 0};
}

// The drive of a PATH from the command line: never the system disk, never a file system
// without a device.
DriveChoice FromRequestedPath(const std::string& given) {
  std::string path = given;
  // A stick's device stands for the stick, where it is mounted.
  struct stat st {};
  if (::stat(given.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
    const auto mount = FindMountOfDevice(given);
    if (!mount) {
      Say(given + " 没有挂载。请先挂载它（例如在文件管理器里打开它），再启动 Korvane。");
      return {false, 2};
    }
    path = mount->mountPoint;
  }
  const PathPlace place = PlaceOfPath(path, *MakeSystemDeviceDatabase());
  switch (place.kind) {
    case PathPlace::Kind::kNotFound:
      Say("找不到“" + path + "”（" + std::strerror(place.error != 0 ? place.error : ENOENT) +
          "）。");
      return {false, 2};
    case PathPlace::Kind::kSystemDisk:
      Say("“" + path + "”在系统盘（" + place.systemDisk +
          "）上。\nKorvane 只测试 U 盘，不在系统盘上做测试。请给出 U 盘上的一个文件夹（例如它的"
          "挂载点），或者不带参数启动 Korvane，从插入的 U 盘中选择。");
      return {false, 2};
    case PathPlace::Kind::kNoDevice:
      Say("“" + path + "”不在磁盘上（" + place.fileSystem +
          " 文件系统没有磁盘设备），无法测试。请给出 U 盘上的一个文件夹。");
      return {false, 2};
    case PathPlace::Kind::kDrive:
      break;
  }
  return Take(path, place.mountPoint, place.device);
}

// One of the offered drives: the only one, the chosen one, or the first plugged in.
DriveChoice FromOfferedDrives(const DriveLister& lister) {
  std::vector<OfferedDrive> drives = lister();
  if (drives.empty()) {
    CWaitForDrive wait(lister);
    if (wait.exec() != QDialog::Accepted || StopRequested()) return {false, 0};
    drives = wait.Drives();
  }
  OfferedDrive chosen = drives.front();
  if (drives.size() > 1) {
    CDriveChooser chooser(lister, drives);
    if (chooser.exec() != QDialog::Accepted || StopRequested()) return {false, 0};
    chosen = chooser.Chosen();
  }
  // What was offered a moment ago may be gone, or (through UDisks2) not what it seemed.
  const PathPlace place = PlaceOfPath(chosen.mountPoint, *MakeSystemDeviceDatabase());
  if (place.kind != PathPlace::Kind::kDrive || place.mountPoint != chosen.mountPoint) {
    Say(place.kind == PathPlace::Kind::kSystemDisk
            ? chosen.mountPoint + " 在系统盘上，Korvane 不测试系统盘。"
            : "U 盘 " + chosen.mountPoint + " 已经不在了（可能已拔出）。");
    return {false, 2};
  }
  return Take(chosen.mountPoint, chosen.mountPoint, place.device);
}

}  // namespace

void SetRequestedDrivePath(const std::string& path) {
  g_requestedPath = path;
}

std::string RequestedDrivePath() {
  return g_requestedPath;
}

std::string WhyNoWorkFileThere(const std::string& mountPoint) {
  struct statvfs vfs {};
  if (::statvfs(mountPoint.c_str(), &vfs) != 0) return std::strerror(errno);
  if (vfs.f_flag & ST_RDONLY) return "它是只读挂载的";
  if (::faccessat(AT_FDCWD, mountPoint.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
  const int err = errno;
  if (err == EROFS) return "它是只读的";
  struct stat st {};
  if ((err == EACCES || err == EPERM) && ::stat(mountPoint.c_str(), &st) == 0)
    return "用户 " + UserName(::geteuid()) + " 没有在那里写文件的权限（根目录属于 " +
           UserName(st.st_uid) + "，权限 " + Permissions(st.st_mode) + "）";
  return std::strerror(err);
}

DriveChoice ChooseTestDrive(const DriveChoiceInputs& inputs) {
  if (!inputs.requestedPath.empty()) return FromRequestedPath(inputs.requestedPath);
  // Started from a stick: that stick, exactly as always.
  const PathPlace own = PlaceOfPath(inputs.programPath, *MakeSystemDeviceDatabase());
  if (own.kind == PathPlace::Kind::kDrive) {
    SetTestDrivePath({});
    return {true, 0};
  }
  return FromOfferedDrives(inputs.offeredDrives);
}

}  // namespace korvane::ui
