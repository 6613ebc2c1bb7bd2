// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/history_csv.h"

#include "engine/history/history_words.h"
#include "engine/report/csv_writer.h"

namespace korvane::history {

namespace {

// Builds two CSV exports with the shared CsvWriter: one record per run, read from the store stick
// by stick, and one per stick from rows the caller already holds. Header writes and ends the row
// of names, so the data rows must follow the same column order.
void Header(report::CsvWriter& w, const std::vector<const char*>& names) {
  for (const char* name : names) w.Text(name);
  w.EndRow();
}

}  // namespace

Outcome ExportCsv(Store& store, const std::vector<std::string>& keys, std::string* csv,
                  std::size_t* runCount) {
  if (runCount != nullptr) *runCount = 0;
  std::vector<std::string> wanted = keys;
  // No keys means every stick: the store's own list supplies them.
  if (wanted.empty()) {
    std::vector<StickRow> sticks;
    if (Outcome o = store.Sticks(&sticks); !o.ok()) return o;
    for (const StickRow& s : sticks) wanted.push_back(s.key);
  }
  report::CsvWriter w;
  Header(w, CsvRunHeader());
  for (const std::string& key : wanted) {
    std::vector<RunRecord> runs;
    // A failed read returns at once; csv is assigned only after every key has succeeded, so the
    // caller's text stays untouched.
    if (Outcome o = store.Runs(key, &runs); !o.ok()) return o;
    if (runCount != nullptr) *runCount += runs.size();
    for (const RunRecord& r : runs) {
      w.Text(UtcTimeText(r.when)).Text(r.serial).Text(r.vidPid).Text(r.vendor).Text(r.model);
      w.Int(r.claimedBytes).Int(r.realBytes).Text(r.fileSystem).Text(r.port).Text(r.check);
      w.Text(r.verdict).Text(r.verdictWords).Decimal(r.writeMBps).Decimal(r.readMBps);
      w.Decimal(r.sustainedWriteMBps).Decimal(r.sustainedReadMBps).Int(r.badMiB);
      w.EndRow();
    }
  }
  *csv = w.text();
  return {};
}

std::string SticksCsv(const std::vector<StickRow>& sticks) {
  report::CsvWriter w;
  Header(w, CsvStickHeader());
  for (const StickRow& s : sticks) {
    w.Text(s.serial).Text(s.vidPid).Text(s.vendor).Text(s.model).Int(s.claimedBytes);
    w.Int(s.realBytes).Int(s.runs).Text(UtcTimeText(s.lastRun)).Text(s.lastVerdict);
    w.EndRow();
  }
  return w.text();
}

}  // namespace korvane::history
