// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-raw: the program that does every raw-device write of Korvane. No options reach its
// seams: where records live and which device is written are never the caller's to choose.
#include "engine/helper/raw_main.h"

int main(int argc, char** argv) {
  return korvane::raw::RawMain(argc, argv);
}
