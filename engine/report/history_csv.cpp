// SPDX-License-Identifier: GPL-3.0-or-later
// The history as text: CSV for a spreadsheet (RFC 4180), and the times it shows.
#include <charconv>
#include <ctime>
#include <string>
#include <vector>

#include "engine/history/history_store.h"
#include "engine/history/history_words.h"

namespace korvane::history {

std::string CsvField(const std::string& text, bool isText) {
  std::string value = text;
  if (isText && !value.empty() &&
      (value[0] == '=' || value[0] == '+' || value[0] == '-' || value[0] == '@'))
    value.insert(value.begin(), '\'');
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

namespace {

// '.' whatever locale the window runs in: a comma would split the field.
std::string Number(double v) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 1);
  return std::string(text, end.ptr);
}

std::string CsvRow(const std::vector<std::string>& fields) {
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? "," : "") + fields[i];
  return row + "\r\n";
}

}  // namespace

Outcome ExportCsv(Store& store, const std::vector<std::string>& keys, std::string* csv,
                  std::size_t* runCount) {
  if (runCount != nullptr) *runCount = 0;
  std::vector<std::string> wanted = keys;
  if (wanted.empty()) {
    std::vector<StickRow> sticks;
    if (Outcome o = store.Sticks(&sticks); !o.ok()) return o;
    for (const StickRow& s : sticks) wanted.push_back(s.key);
  }
  std::vector<std::string> header;
  for (const char* name : CsvRunHeader()) header.push_back(CsvField(name));
  *csv = CsvRow(header);
  for (const std::string& key : wanted) {
    std::vector<RunRecord> runs;
    if (Outcome o = store.Runs(key, &runs); !o.ok()) return o;
    if (runCount != nullptr) *runCount += runs.size();
    for (const RunRecord& r : runs) {
      *csv += CsvRow({UtcTimeText(r.when), CsvField(r.serial), CsvField(r.vidPid),
                      CsvField(r.vendor), CsvField(r.model), std::to_string(r.claimedBytes),
                      std::to_string(r.realBytes), CsvField(r.fileSystem), CsvField(r.port),
                      CsvField(r.check), CsvField(r.verdict), CsvField(r.verdictWords),
                      Number(r.writeMBps), Number(r.readMBps), Number(r.sustainedWriteMBps),
                      Number(r.sustainedReadMBps), std::to_string(r.badMiB)});
    }
  }
  return {};
}

std::string SticksCsv(const std::vector<StickRow>& sticks) {
  std::vector<std::string> header;
  for (const char* name : CsvStickHeader()) header.push_back(CsvField(name));
  std::string csv = CsvRow(header);
  for (const StickRow& s : sticks)
    csv += CsvRow({CsvField(s.serial), CsvField(s.vidPid), CsvField(s.vendor), CsvField(s.model),
                   std::to_string(s.claimedBytes), std::to_string(s.realBytes),
                   std::to_string(s.runs), UtcTimeText(s.lastRun), CsvField(s.lastVerdict)});
  return csv;
}

namespace {

std::string TimeText(int64_t when, bool local, const char* format) {
  const std::time_t t = static_cast<std::time_t>(when);
  std::tm tm{};
  if (local)
    localtime_r(&t, &tm);
  else
    gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

}  // namespace

std::string LocalTimeText(int64_t when) {
  return TimeText(when, true, "%Y-%m-%d %H:%M");
}

std::string UtcTimeText(int64_t when) {
  return TimeText(when, false, "%Y-%m-%dT%H:%M:%SZ");
}

}  // namespace korvane::history
