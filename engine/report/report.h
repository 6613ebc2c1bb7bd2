// SPDX-License-Identifier: GPL-3.0-or-later
// The drive report: the summary, every result line, the figures, the map and the curves, as JSON
// for scripts and as one HTML file a person can keep or show the seller (its pictures are inline
// SVG, drawn here without Qt, so korvane-raw writes the same file the window does).
#pragma once

#include <string>
#include <vector>

#include "engine/map/drive_map.h"

namespace korvane::map {

struct ReportData {
  const DriveMap* map = nullptr;
  std::string version;             // Korvane's, "1.0.0.1"
  std::string date;                // as written into the report (see NowText)
  std::vector<std::string> lines;  // every result line, in order
  uint64_t omittedLines = 0;       // lines left out between the first and the last ones kept
};

// The local time now, "2025-03-01 14:05:09 +0100".
std::string NowText();

// Stretches of the drive a report lists and draws: enough to see a stretch of a few MiB on a
// stick, few enough to keep the file small.
inline constexpr std::size_t kReportCells = 1024;

std::string ReportJson(const ReportData& data);
std::string ReportHtml(const ReportData& data);

// The pictures, as <svg> elements (with the SVG namespace, so they stand in HTML and XHTML).
std::string MapSvg(const DriveMap& map);
std::string CurveSvg(const DriveMap& map);
std::string SweepSvg(const DriveMap& map);

// Text made safe for HTML and XML: & < > " ' as entities, control characters and invalid UTF-8
// replaced.
std::string EscapeHtml(const std::string& text);
// A JSON string literal, quotes included; < > & as \u escapes, so it may stand inside HTML.
std::string JsonString(const std::string& text);

// Where the report's files go for `path`: the JSON always (path itself, or beside an .html path
// with .json in place of .html), and the HTML when `path` ends in ".html" or ".htm".
struct ReportPaths {
  std::string json;
  std::string html;  // empty: none
};
ReportPaths PathsFor(const std::string& path);

// Writes `bytes` to `path`: a regular file, created (0644) or replaced in place; never through a
// symlink, never onto a device, FIFO or directory. 0, or the errno that stopped it.
int WriteReportFile(const std::string& path, const std::string& bytes);

}  // namespace korvane::map
