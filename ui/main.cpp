// SPDX-License-Identifier: GPL-3.0-or-later
// Korvane: tests a USB flash drive — the one it is started from, the one given, or one chosen.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>

#include "engine/drive/udev_database.h"
#include "engine/i18n/language.h"
#include "res/templates.h"
#include "ui/language/language_setting.h"
#include "ui/language/qt_translation.h"
#include "ui/main/command_line.h"
#include "ui/main/drive_choice.h"
#include "ui/main/korvane_app.h"
#include "ui/main/relocation.h"
#include "ui/system/program_folder.h"
#include "ui/system/raw_helper.h"
#include "ui/system/udisks_drives.h"

namespace {

QStringList Arguments(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Before QApplication: --help needs no display, and Qt must look for its plugins in the
  // program's folder even when /proc/self/exe names the dynamic loader.
  korvane::ui::FindProgramPath(argc > 0 ? argv[0] : nullptr);
  // The language first: --help is answered in it.
  const std::string language = korvane::ui::StartLanguage();
  korvane::i18n::SetLanguage(language);
  const korvane::ui::CommandLineAnswer answer =
      korvane::ui::HandleCommandLine(Arguments(argc, argv));
  if (!answer.run) return answer.status;
  // udev's own reader for the stick's identity (the helper, linked statically, reads the files).
  korvane::UseDeviceDatabase(korvane::MakeUdevDeviceDatabase);
  // Started from a stick: from here on a copy in memory runs in this process's place.
  korvane::ui::MoveOffTheStick(argv);
  // The PATH as given, then out of a working folder that would keep the stick busy.
  const QString drivePath =
      answer.drivePath.isEmpty() ? QString() : QFileInfo(answer.drivePath).absoluteFilePath();
  korvane::ui::LeaveStickFolder();
  korvane::ui::SetRequestedDrivePath(drivePath.toLocal8Bit().toStdString());
  korvane::ui::SetStationRequested(answer.station);

  const QString folder = korvane::ui::ProgramFolder();
  // A portable folder brings its own plugins; the host's (another Qt, perhaps) stay out.
  if (!folder.isEmpty() && QFileInfo(folder + QStringLiteral("/plugins/platforms")).isDir())
    QCoreApplication::setLibraryPaths({folder + QStringLiteral("/plugins")});

  // The raw checks unmount and mount a stick the desktop manages through its own disk service.
  korvane::ui::SetDesktopDiskService({korvane::ui::UdisksUnmount, korvane::ui::UdisksMount});
  korvane::ui::CatchEndSignals();
  QApplication app(argc, argv);
  const auto& v = korvane::res::Version().productVersion;
  QApplication::setApplicationVersion(
      QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]));
  // The windows are drawn in WenQuanYi Micro Hei; the portable folder carries it, so Chinese
  // renders on a desktop with no CJK font installed.
  if (!folder.isEmpty()) {
    const QDir fonts(folder + QStringLiteral("/fonts"));
    for (const QString& file :
         fonts.entryList({QStringLiteral("*.ttc"), QStringLiteral("*.ttf")}, QDir::Files))
      QFontDatabase::addApplicationFont(fonts.filePath(file));
  }
  // Before the first box (the repair's, perhaps): in Chinese its button must read 确定, not OK.
  korvane::ui::InstallLanguage(language);
  korvane::ui::ServeEndSignals();
  korvane::ui::theApp.InitInstance();
  return korvane::ui::theApp.m_nExitCode;
}
