// korvane-raw as the window's tests run it: the product's body, with its recovery records kept in
// the test's scratch folder (KORVANE_TEST_RECORD_ROOT) instead of the machine's /var/lib/korvane.
#include <cstdlib>

#include "engine/scan/helper/raw_main.h"
#include "engine/scan/scan_seam.h"

int main(int argc, char** argv) {
  if (const char* root = std::getenv("KORVANE_TEST_RECORD_ROOT"); root != nullptr && *root != '\0')
    korvane::scan_seam::SetRecordRoot(root);
  return korvane::raw::RawMain(argc, argv);
}
