// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/drive_choice.h"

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
#include "engine/i18n/tr.h"
#include "engine/run/stop_request.h"
#include "ui/layer/afx_app.h"
#include "ui/ui_words.h"

namespace korvane::ui {

namespace {

std::string g_requestedPath;
bool g_station = false;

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
  return what.empty() ? FillIn(words::DriveName(), {mountPoint})
                      : FillIn(words::DriveNameWithWhat(), {mountPoint, what});
}

// Takes the drive at `mountPoint` when the work file can be made there.
DriveChoice Take(const std::string& path, const std::string& mountPoint,
                 const std::string& device) {
  const std::string why = WhyNoWorkFileThere(mountPoint);
  if (!why.empty()) {
    Say(FillIn(words::NoWorkFile(), {NameOfDrive(mountPoint, device), why}));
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
      Say(FillIn(words::DeviceNotMounted(), {given}));
      return {false, 2};
    }
    path = mount->mountPoint;
  }
  const PathPlace place = PlaceOfPath(path, *MakeSystemDeviceDatabase());
  switch (place.kind) {
    case PathPlace::Kind::kNotFound:
      Say(FillIn(words::PathNotFound(),
                 {path, std::strerror(place.error != 0 ? place.error : ENOENT)}));
      return {false, 2};
    case PathPlace::Kind::kSystemDisk:
      Say(FillIn(words::PathOnSystemDisk(), {path, place.systemDisk}));
      return {false, 2};
    case PathPlace::Kind::kNoDevice:
      Say(FillIn(words::PathWithoutDevice(), {path, place.fileSystem}));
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
    const int answer = chooser.exec();
    if (StopRequested()) return {false, 0};
    if (answer == CDriveChooser::kStationChosen) return {false, 0, true};
    if (answer != QDialog::Accepted) return {false, 0};
    chosen = chooser.Chosen();
  }
  // What was offered a moment ago may be gone, or (through UDisks2) not what it seemed.
  const PathPlace place = PlaceOfPath(chosen.mountPoint, *MakeSystemDeviceDatabase());
  if (place.kind != PathPlace::Kind::kDrive || place.mountPoint != chosen.mountPoint) {
    Say(place.kind == PathPlace::Kind::kSystemDisk
            ? FillIn(words::ChosenOnSystemDisk(), {chosen.mountPoint})
            : FillIn(words::ChosenGone(), {chosen.mountPoint}));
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

void SetStationRequested(bool station) {
  g_station = station;
}

bool StationRequested() {
  return g_station;
}

std::string WhyNoWorkFileThere(const std::string& mountPoint) {
  struct statvfs vfs {};
  if (::statvfs(mountPoint.c_str(), &vfs) != 0) return std::strerror(errno);
  if (vfs.f_flag & ST_RDONLY) return words::MountedReadOnly();
  if (::faccessat(AT_FDCWD, mountPoint.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
  const int err = errno;
  if (err == EROFS) return words::DriveReadOnly();
  struct stat st {};
  if ((err == EACCES || err == EPERM) && ::stat(mountPoint.c_str(), &st) == 0)
    return FillIn(words::NoWritePermission(),
                  {UserName(::geteuid()), UserName(st.st_uid), Permissions(st.st_mode)});
  return std::strerror(err);
}

DriveChoice ChooseTestDrive(const DriveChoiceInputs& inputs) {
  if (!inputs.requestedPath.empty()) return FromRequestedPath(inputs.requestedPath);
  // Started from a stick: that stick, exactly as always.
  const PathPlace own = PlaceOfPath(inputs.programPath, *MakeSystemDeviceDatabase());
  if (own.kind == PathPlace::Kind::kDrive) {
    // A copy of Korvane running in memory still tests the stick it was started from.
    SetTestDrivePath(inputs.programPath != GetModuleFileName() ? inputs.programPath
                                                               : std::string());
    return {true, 0};
  }
  return FromOfferedDrives(inputs.offeredDrives);
}

}  // namespace korvane::ui
