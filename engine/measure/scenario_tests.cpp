// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/measure/scenario_tests.h"

#include "engine/drive/volume_services.h"
#include "engine/measure/measure_words.h"
#include "engine/measure/speed_number.h"
#include "engine/measure/throughput_probe.h"

namespace korvane {

namespace {

struct Scenario {
  uint32_t nBlockSize;
  uint32_t nBlockCount;
  const char* szKey;
  double dDefault;
  const char* (*szBelow)();  // write speed strictly below the threshold
  const char* (*szAtOrAbove)();
};

namespace w = measure_words;

// The large-media row reads the tiny-file key on purpose: one value judges both.
constexpr Scenario kScenarios[] = {
    {1024, 200, "szGMiniFiles", 100.0, w::TinyFilesSlow, w::TinyFilesFine},
    {4096, 120, "szGSmallFiles", 1000.0, w::ApplicationsSlow, w::ApplicationsFine},
    {524288, 50, "szGMFiles", 3000.0, w::OrdinaryFilesSlow, w::OrdinaryFilesFine},
    {1048576, 32, "szGMiniFiles", 5000.0, w::LargeMediaSlow, w::LargeMediaFine},
};

constexpr std::size_t kValueCapacity = 1024;

}  // namespace

void RunScenarioTest(DiskCheckState* page, int bit) {
  if (page == nullptr || bit < 0 || bit >= static_cast<int>(std::size(kScenarios))) return;
  const Scenario& row = kScenarios[bit];

  page->BeginWaitCursor();
  const BlockPlan plan{row.nBlockSize, row.nBlockCount};
  ThroughputResult result;
  RunThroughputProbe(page, &plan, &result);
  // Read anew for every test, so an edited profile counts at the next run.
  const double threshold =
      ReadSpeedThreshold(kProfileFileName, kProfileSection, row.szKey, row.dDefault);
  std::string verdict = result.dWriteSpeed < threshold ? row.szBelow() : row.szAtOrAbove();
  // A slow stick on a slow link: the link may be all that is wrong.
  if (result.dWriteSpeed < threshold && page->m_linkCap)
    verdict += LinkCapVerdictNote(*page->m_linkCap);
  page->ResultList().AddString(verdict);
  page->EndWaitCursor();
}

double ReadSpeedThreshold(const std::string& fileName, const std::string& section,
                          const std::string& key, double defaultValue) {
  double threshold = defaultValue;
  if (section.empty() || key.empty()) return threshold;
  const std::string value = GetPrivateProfileString(section, key, "", kValueCapacity, fileName);
  if (!value.empty()) threshold = ParseSpeedNumber(value);
  return threshold;
}

}  // namespace korvane
