// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-raw as the tests run it: the same body, with the seams set from the environment first
// (the product's main has no way to set them). Never installed.
//   KORVANE_TEST_RECORD_ROOT   where records and markers live
//   KORVANE_TEST_RAW_VOLUME    the device written instead of the mounted one (an unmounted view)
//   KORVANE_TEST_RESCUE_DIR    where unrestorable steps are kept
//   KORVANE_TEST_VERIFY_RESTORE=0  no read-back after a restore that nothing was amiss with
//   KORVANE_TEST_DIE_AT        "point:step": at that point of that step the helper dies by SIGKILL
//                              and takes its guardian with it (a power cut); point is saved,
//                              durable, pattern or restored. "point:step:helper" kills the helper
//                              only, so the guardian acts.
//   KORVANE_TEST_VERIFY_KILL_AT  fill bytes after which the fill-and-verify check dies by SIGKILL
//   KORVANE_TEST_VERIFY_GUARD_BYTES  fill bytes between two records of how far the fill got
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/drive/services_seam.h"
#include "engine/helper/raw_main.h"
#include "engine/raw/guardian.h"
#include "engine/raw/raw_seam.h"
#include "engine/scan/scan_seam.h"
#include "engine/verify/verify_seam.h"

namespace {

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  using korvane::raw_seam::StepPoint;
  if (const char* root = Env("KORVANE_TEST_RECORD_ROOT")) korvane::raw_seam::SetRecordRoot(root);
  if (const char* raw = Env("KORVANE_TEST_RAW_VOLUME")) korvane::seam::SetRawVolumePath(raw);
  if (const char* dir = Env("KORVANE_TEST_RESCUE_DIR")) korvane::scan_seam::SetRescueDirectory(dir);
  korvane::scan_seam::SetRestorePauseMs(1);
  if (const char* v = Env("KORVANE_TEST_VERIFY_RESTORE"); v != nullptr && std::string(v) == "0")
    korvane::scan_seam::SetVerifyEveryRestore(false);
  if (const char* die = Env("KORVANE_TEST_DIE_AT")) {
    const std::string dieAt = die;
    const auto colon = dieAt.find(':');
    const std::string name = dieAt.substr(0, colon);
    const uint64_t step = std::stoull(dieAt.substr(colon + 1));
    const bool helperOnly = dieAt.find(":helper") != std::string::npos;
    const StepPoint point = name == "saved"     ? StepPoint::kSaved
                            : name == "durable" ? StepPoint::kRecordDurable
                            : name == "pattern" ? StepPoint::kPatternOnDevice
                                                : StepPoint::kRestored;
    korvane::raw_seam::SetStepHook(
        [=](uint64_t s, StepPoint p) {
          if (s != step || p != point) return;
          if (!helperOnly && korvane::guardian::Pid() > 0)
            ::kill(korvane::guardian::Pid(), SIGKILL);
          ::kill(::getpid(), SIGKILL);
        },
        true);
  }
  if (const char* guard = Env("KORVANE_TEST_VERIFY_GUARD_BYTES"))
    korvane::verify_seam::SetGuardBytes(std::stoull(guard));
  if (const char* kill = Env("KORVANE_TEST_VERIFY_KILL_AT")) {
    const uint64_t at = std::stoull(kill);
    korvane::verify_seam::SetWriteHook([at](uint64_t written) {
      if (written < at) return;
      if (korvane::guardian::Pid() > 0) ::kill(korvane::guardian::Pid(), SIGKILL);
      ::kill(::getpid(), SIGKILL);
    });
  }
  return korvane::raw::RawMain(argc, argv);
}
