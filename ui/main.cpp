// Korvane: tests the USB flash drive it is started from.
#include <QApplication>

#include "ui/korvane_app.h"

int main(int argc, char* argv[]) {
  korvane::ui::CatchEndSignals();
  QApplication app(argc, argv);
  korvane::ui::ServeEndSignals();
  korvane::ui::theApp.InitInstance();
  return 0;
}
