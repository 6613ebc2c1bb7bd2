// SPDX-License-Identifier: GPL-3.0-or-later
// The batch report: one row per stick, as HTML (its map as a picture, sortable by any column),
// CSV for a spreadsheet (RFC 4180, '.' decimals) and JSON (language-neutral keys and verdict
// codes). Sticks that report the same serial number are marked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/history/history_store.h"
#include "engine/station/batch_run.h"
#include "engine/station/stick.h"

namespace korvane::station {

struct BatchRow {
  std::size_t place = 0;
  std::string device;      // "/dev/sdb"
  std::string label;       // StickLabel
  history::RunRecord run;  // serial, ids, port, sizes, verdict, speeds, bad MiBs
  int status = 0;          // the worker's RawExit
  uint32_t permille = 0;   // how far it got
  std::string lastLine;    // what it said last
  std::string mapSvg;      // the map as <svg>; empty: nothing measured
  std::string report;      // the stick's own report, relative to the batch's; empty: none
  std::vector<std::size_t> sameSerialAs;  // places of the other sticks with its serial
};

// A stick's row from what its worker said. `report` as in BatchRow.
BatchRow RowOf(const Stick& stick, const StickEnd& end, const std::string& report, int64_t when);
// Fills every row's sameSerialAs.
void MarkSharedSerials(std::vector<BatchRow>& rows);

std::string BatchHtml(const std::vector<BatchRow>& rows, const std::string& version,
                      const std::string& date);
std::string BatchCsv(const std::vector<BatchRow>& rows);
std::string BatchJson(const std::vector<BatchRow>& rows, const std::string& version,
                      const std::string& date);

// The files of a batch in the folder `dir`: batch.html, batch.csv and batch.json, and each
// stick's own report there ("1-sdb.html", its JSON beside it).
std::string BatchFile(const std::string& dir, const char* extension);
std::string InFolder(const std::string& dir, const std::string& name);
std::string StickReportName(const Stick& stick);

}  // namespace korvane::station
