// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/command_line.h"

#include <sys/stat.h>

#include <QCommandLineParser>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/licence_notice.h"
#include "res/templates.h"
#include "ui/ui_words.h"

namespace korvane::ui {

namespace {

// Turns the argument list into a decision: end at once with an exit status, or go on with a path
// or the --all flag. HandleCommandLine registers its own options and Qt's, parses, and then checks
// in a fixed order: parse errors, surplus paths, help, version, --all, and last whether the path
// exists. Refusals go to stderr with status 2, help and version to stdout with status 0. Nothing
// is kept between calls.
QString VersionText() {
  return QStringLiteral(KORVANE_VERSION);
}

// The text is written by its byte count and not as a format, so a % in a path comes out as it
// stands. The flush puts it out before the caller ends the process.
void Print(FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

// The options QGuiApplication and QApplication take themselves (with or without a value). They
// are known here only so that they are not refused; Qt acts on them.
void AddQtOptions(QCommandLineParser& parser) {
  // An option belongs here if it takes a value: were "platform" a flag, the xcb of "-platform xcb"
  // would be left over and read as PATH.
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
  // The reverse holds for these: given a value, "-reverse /media/stick" would swallow the path.
  static const char* const kFlags[] = {"reverse", "widgetcount", "nograb",
                                       "dograb",  "sync",        "testability"};
  for (const char* name : kWithValue) {
    QCommandLineOption option(QString::fromLatin1(name));
    // Naming the value is what makes the parser expect one after the option.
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
  parser.setApplicationDescription(QString::fromStdString(words::HelpDescription()));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QString::fromStdString(words::HelpOptionHelp()));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QString::fromStdString(words::HelpOptionVersion()));
  const QCommandLineOption all(QStringLiteral("all"),
                               QString::fromStdString(words::HelpOptionAll()));
  parser.addOption(help);
  parser.addOption(version);
  parser.addOption(all);
  parser.addPositionalArgument(QStringLiteral("PATH"), QString::fromStdString(words::HelpPath()),
                               QStringLiteral("[PATH]"));
  AddQtOptions(parser);

  const QString program = QStringLiteral("Korvane");
  // parse() only reports; process() would print and exit by itself and work with the application
  // object, which does not exist yet.
  if (!parser.parse(arguments)) {
    Print(stderr, QString::fromStdString(words::BadOption()).arg(program, parser.errorText()));
    return {false, 2, {}};
  }
  const QStringList paths = parser.positionalArguments();
  // Checked before help and version, so "--help a b" is refused too. The message names the second
  // path.
  if (paths.size() > 1) {
    Print(stderr, QString::fromStdString(words::OnePathOnly()).arg(program, paths.at(1)));
    return {false, 2, {}};
  }
  // Help comes before version, --all and the path check, so "--help /nowhere" still prints the
  // help and ends with 0.
  if (parser.isSet(help)) {
    QString text = parser.helpText();
    // Without an application object the parser does not know the program's name.
    text.replace(QStringLiteral("<executable_name>"), program);
    Print(stdout, text);
    return {false, 0, {}};
  }
  if (parser.isSet(version)) {
    Print(
        stdout,
        QStringLiteral("%1 %2\n%3").arg(program, VersionText(), QString::fromUtf8(kLicenceNotice)));
    return {false, 0, {}};
  }
  CommandLineAnswer answer;
  if (parser.isSet(all)) {
    // --all means every stick and PATH means one, so the two together are refused.
    if (!paths.isEmpty()) {
      Print(stderr, QString::fromStdString(words::AllWithPath()).arg(program));
      return {false, 2, {}};
    }
    answer.station = true;
    return answer;
  }
  if (!paths.isEmpty()) {
    // The system call needs the path in the local encoding. stat follows links, so a dangling link
    // is refused, while a file, a folder or a device node passes.
    const QByteArray local = paths.constFirst().toLocal8Bit();
    struct stat st {};
    if (::stat(local.constData(), &st) != 0) {
      Print(stderr,
            QString::fromStdString(words::NoSuchPath())
                .arg(program, paths.constFirst(), QString::fromLocal8Bit(std::strerror(errno))));
      return {false, 2, {}};
    }
    // Kept as typed, perhaps relative; the caller makes it absolute before it leaves the working
    // folder.
    answer.drivePath = paths.constFirst();
  }
  return answer;
}

}  // namespace korvane::ui
