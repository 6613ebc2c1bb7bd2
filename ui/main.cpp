// Korvane: tests the USB flash drive it is started from.
#include <QApplication>

#include "res/templates.h"
#include "ui/korvane_app.h"

int main(int argc, char* argv[]) {
  korvane::ui::CatchEndSignals();
  QApplication app(argc, argv);
  const auto& v = korvane::res::Version().productVersion;
  QApplication::setApplicationVersion(
      QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]));
  korvane::ui::ServeEndSignals();
  korvane::ui::theApp.InitInstance();
  return 0;
}
