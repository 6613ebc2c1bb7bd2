/*
 * Answers the command line before any application object is needed: the caller learns whether to
 * go on or to end, and with which exit code. HandleCommandLine declares the program's own options
 * and Qt's, parses once, then checks in a fixed order: a parse error, a stray argument, help,
 * version. Refusals go to standard error with code 2, help and version to standard output with
 * code 0. When none of these applies, a default answer goes back.
 */
#include "ui/command_line.h"

#include <QCommandLineParser>
#include <cstdio>

#include "engine/licence_notice.h"
#include "res/templates.h"

namespace korvane::ui {

namespace {

QString VersionText() {
  const auto& v = res::Version().productVersion;
  return QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
}

// Writes in the locale's encoding so that a terminal can show the Chinese text, and flushes at
// once because the process may end right after.
void Print(FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

// The options QGuiApplication and QApplication take themselves (with or without a value). They
// are known here only so that they are not refused; Qt acts on them.
void AddQtOptions(QCommandLineParser& parser) {
  static const char* const kWithValue[] = {"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "qwindowgeometry",
                                           "geometry",
                                           "qwindowicon",
                                           "icon",
                                           "qwindowtitle",
                                           "title",
                                           "display",
                                           "session",
                                           "style",
                                           "stylesheet",
                                           "name",
                                           "visual"};
  static const char* const kFlags[] = {"reverse", "widgetcount", "nograb",
                                       "dograb",  "sync",        "testability"};
  // The value name makes the parser take the next argument as the value. Without it, "-platform
  // xcb" would leave "xcb" as a positional argument, which is refused further down.
  for (const char* name : kWithValue) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setValueName(QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : kFlags) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

}  // namespace

CommandLineAnswer HandleCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  // Qt's options are written with one dash (-platform xcb); so are ours, or with two.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(QStringLiteral(
      "测试 Korvane 所在的 U 盘：驱动器信息、四种日常文件操作的速度、块大小测速和坏块扫描。\n"
      "Korvane tests the USB flash drive it is started from; copy it onto the stick and start "
      "it there.\n"
      "Qt 的选项照常可用 (Qt's own options work as usual), e.g. -platform xcb|wayland, "
      "-display :0."));
  // Kept as an object because isSet() is asked with it later. parse() neither prints help nor ends
  // the process by itself, as process() would.
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("显示此帮助并退出 (show this help and end)"));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("显示版本并退出 (show the version and end)"));
  parser.addOption(help);
  parser.addOption(version);
  AddQtOptions(parser);

  const QString program = QStringLiteral("Korvane");
  // Errors come before help, so "--help --bogus" is refused with code 2 and shows no help.
  if (!parser.parse(arguments)) {
    // Both texts go into one arg() call: they are put in together, so a "%1" typed by the user is
    // not taken for a place marker.
    Print(stderr, QStringLiteral("%1: %2\n用 “%1 --help” 查看可用的选项 (see %1 --help).\n")
                      .arg(program, parser.errorText()));
    return {false, 2};
  }
  if (!parser.positionalArguments().isEmpty()) {
    Print(stderr, QStringLiteral("%1: 不需要参数 (unexpected argument) '%2'.\n用 “%1 --help” "
                                 "查看可用的选项 (see %1 --help).\n")
                      .arg(program, parser.positionalArguments().constFirst()));
    return {false, 2};
  }
  // Help is asked first and wins when both help and version are given.
  if (parser.isSet(help)) {
    QString text = parser.helpText();
    // Without an application object the parser does not know the program's name.
    text.replace(QStringLiteral("<executable_name>"), program);
    Print(stdout, text);
    return {false, 0};
  }
  if (parser.isSet(version)) {
    Print(
        stdout,
        QStringLiteral("%1 %2\n%3").arg(program, VersionText(), QString::fromUtf8(kLicenceNotice)));
    return {false, 0};
  }
  return {};
}

}  // namespace korvane::ui
