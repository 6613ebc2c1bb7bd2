// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/batch_report.h"

#include <algorithm>
#include <cctype>

#include "engine/history/history_record.h"
#include "engine/history/history_words.h"
#include "engine/i18n/language.h"
#include "engine/i18n/tr.h"
#include "engine/report/csv_writer.h"
#include "engine/report/json_writer.h"
#include "engine/report/report.h"
#include "engine/station/station_words.h"

namespace korvane::station {

namespace {

// Turns what each stick's worker reported into one row, then writes a whole batch of rows as HTML,
// CSV or JSON. RowOf builds a row from the stick's facts and its drive map; MarkSharedSerials then
// needs the full list, because it compares serials across rows, and the three writers only read
// the result. Places count from 0 inside the rows and in the JSON, and from 1 in the CSV, the HTML
// and the report file names. HTML and CSV take their headings from BatchColumns, whose order the
// cells must follow.
std::string SizeOrEmpty(uint64_t bytes) {
  return bytes > 0 ? SizeText(bytes) : std::string();
}

// The devices of the rows at `places`, for a person: "/dev/sdc /dev/sdd".
std::string Devices(const std::vector<BatchRow>& rows, const std::vector<std::size_t>& places) {
  // places holds place values, not indexes into rows, so each one is searched for; a place with no
  // row adds nothing.
  std::string s;
  for (std::size_t p : places)
    for (const BatchRow& r : rows)
      if (r.place == p) s += (s.empty() ? "" : " ") + r.device;
  return s;
}

std::string Column(std::size_t i) {
  return i18n::Tr("station", BatchColumns()[i]);
}

// A file name's safe part: letters, digits, '.', '-', '_' (a device name never needs more).
std::string SafeName(const std::string& name) {
  // Every other character turns into one '_', so "a b" gives "a_b". The cast matters because
  // isalnum is undefined for negative char values.
  std::string out;
  for (char c : name)
    out +=
        (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
  // An empty name, or one starting with a dot, gets a '_' in front: ".x" becomes "_.x".
  return out.empty() || out[0] == '.' ? "_" + out : out;
}

}  // namespace

BatchRow RowOf(const Stick& stick, const StickEnd& end, const std::string& report, int64_t when) {
  BatchRow row;
  row.place = stick.place;
  row.device = stick.device.empty() ? stick.target : stick.device;
  row.label = StickLabel(stick);
  // Without a map the run keeps its defaults, and lastLine and mapSvg stay empty.
  if (end.map) {
    // The facts as read when the batch began: a stick pulled since is still named.
    row.run = history::FromDriveMap(*end.map, stick.known ? &stick.facts : nullptr,
                                    stick.fileSystem, end.status, when);
    // What it said last of its checks: the report's and the history's lines come after.
    const auto lines = end.map->Lines();
    row.lastLine = !end.lastWords.empty() ? end.lastWords : lines.empty() ? "" : lines.back();
    row.mapSvg = map::MapSvg(*end.map);
  }
  // FromDriveMap got no facts for such a stick, so the identity fields are copied here, after the
  // assignment above that would have overwritten them.
  if (!stick.known) {
    row.run.serial = stick.facts.serial;
    row.run.vidPid = stick.facts.vidPid;
    row.run.port = stick.facts.busPath;
  }
  row.status = end.status;
  row.permille = end.permille;
  row.report = report;
  return row;
}

void MarkSharedSerials(std::vector<BatchRow>& rows) {
  std::vector<std::string> serials;
  for (const BatchRow& r : rows) serials.push_back(r.run.serial);
  const auto shared = SharedSerials(serials);
  // shared runs parallel to rows by index, but what is stored is the place, so the marks stay
  // right even if rows are not in place order.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Cleared first, so marking the same rows again does not list a place twice.
    rows[i].sameSerialAs.clear();
    for (std::size_t j : shared[i]) rows[i].sameSerialAs.push_back(rows[j].place);
  }
}

std::string BatchCsv(const std::vector<BatchRow>& rows) {
  report::CsvWriter w;
  // The last column is the map picture, which the CSV leaves out; its slot carries the
  // shared-serial mark instead. Writing i + 1 < size avoids the unsigned wrap that size() - 1
  // would give on an empty list.
  for (std::size_t i = 0; i + 1 < BatchColumns().size(); ++i) w.Text(Column(i));
  w.Text(SharedSerialMark());
  w.EndRow();
  for (const BatchRow& r : rows) {
    const std::string vendorModel = r.run.vendor + (r.run.vendor.empty() ? "" : " ") + r.run.model;
    w.Int(r.place + 1).Text(r.device).Text(r.run.serial).Text(r.run.vidPid).Text(r.run.port);
    w.Text(vendorModel).Int(r.run.claimedBytes).Int(r.run.realBytes).Text(r.run.verdict);
    // permille / 10.0 gives percent: 456 is written as 45.6.
    w.Decimal(r.permille / 10.0).Decimal(r.run.writeMBps).Decimal(r.run.readMBps);
    w.Int(r.run.badMiB).Int(r.status).Text(r.lastLine).Text(Devices(rows, r.sameSerialAs));
    w.EndRow();
  }
  return w.text();
}

std::string BatchJson(const std::vector<BatchRow>& rows, const std::string& version,
                      const std::string& date) {
  map::JsonWriter w;
  w.BeginObject();
  w.Break().Key("program").String("Korvane");
  w.Break().Key("format").Int(1);
  w.Break().Key("kind").String("batch");
  w.Break().Key("version").String(version);
  w.Break().Key("date").String(date);
  w.Break().Key("sticks").BeginArray();
  for (const BatchRow& r : rows) {
    w.Break(" ").BeginObject();
    w.Key("place").Int(r.place);
    w.Key("device").String(r.device);
    w.Key("serial").String(r.run.serial);
    w.Key("vidPid").String(r.run.vidPid);
    w.Key("port").String(r.run.port);
    w.Key("vendor").String(r.run.vendor);
    w.Key("model").String(r.run.model);
    w.Key("claimedBytes").Int(r.run.claimedBytes);
    w.Key("realBytes").Int(r.run.realBytes);
    w.Key("verdict").String(r.run.verdict);
    w.Key("verdictText").String(r.run.verdictWords);
    // A fraction of 1 here, not percent: 456 permille becomes 0.456.
    w.Key("done").Fixed(r.permille / 1000.0, 3);
    w.Key("writeMBps").Fixed(r.run.writeMBps, 1);
    w.Key("readMBps").Fixed(r.run.readMBps, 1);
    w.Key("badMiB").Int(r.run.badMiB);
    w.Key("exitStatus").Int(static_cast<uint64_t>(r.status));
    w.Key("lastLine").String(r.lastLine);
    w.Key("report").String(r.report);
    w.Key("sameSerialAs").BeginArray();
    // The same 0-based values as the "place" keys, so a reader can match them directly.
    for (std::size_t p : r.sameSerialAs) w.Int(p);
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  w.Break().EndObject();
  return w.text() + "\n";
}

std::string BatchHtml(const std::vector<BatchRow>& rows, const std::string& version,
                      const std::string& date) {
  using map::EscapeHtml;
  std::string language = i18n::Language() == i18n::kChinese ? "zh-CN" : i18n::Language();
  // HTML language tags use hyphens, so a code like pt_BR becomes pt-BR.
  std::replace(language.begin(), language.end(), '_', '-');
  std::string h = "<!DOCTYPE html>\n<html lang=\"" + EscapeHtml(language) +
                  "\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>" + EscapeHtml(BatchTitle()) +
                  " · " + EscapeHtml(date) + "</title>\n";
  h += "<style>\n"
       "body{font-family:sans-serif;margin:1.5em;color:#202020}h1{font-size:1.4em}\n"
       ".meta{color:#555555}\n"
       "table{border-collapse:collapse}td,th{border:1px solid #cccccc;padding:.2em .5em;"
       "vertical-align:top}\n"
       "th{background:#eeeeee;cursor:pointer;white-space:nowrap}"
       "td.n{text-align:right;white-space:nowrap}\n"
       "td.t{max-width:24em}td.v{min-width:6em}td.map svg{width:14em;height:auto}\n"
       "tr.dup td.serial{background:#ffe0e0;font-weight:bold}.mark{color:#b00000}\n"
       "</style>\n</head>\n<body>\n";
  h += "<h1>" + EscapeHtml(BatchTitle()) + "</h1>\n<p class=\"meta\">Korvane " +
       EscapeHtml(version) + " · " + EscapeHtml(date) + " · " + EscapeHtml(SortHint()) + "</p>\n";
  // On screen the stick's identity, then its picture and verdict; the maker and the last line
  // (the widest) at the end. The CSV keeps BatchColumns' order.
  static const std::size_t kOrder[] = {0, 1, 2, 3, 4, 15, 8, 9, 6, 7, 10, 11, 12, 13, 5, 14};
  // Ties the order to 16 columns. A column added to BatchColumns needs an entry here and a cell
  // below, since the headings and the cells both run through kOrder.
  static_assert(std::size(kOrder) == 16);
  h += "<table id=\"sticks\">\n<thead><tr>";
  for (std::size_t i : kOrder) h += "<th>" + EscapeHtml(Column(i)) + "</th>";
  h += "</tr></thead>\n<tbody>\n";
  // html goes in as it is, so callers must escape it first; sortKey is escaped here. The script
  // sorts by data-v, not by the text shown.
  auto cell = [](const std::string& cls, const std::string& sortKey, const std::string& html) {
    return "<td class=\"" + cls + "\" data-v=\"" + map::EscapeHtml(sortKey) + "\">" + html +
           "</td>";
  };
  auto text = [&](const std::string& cls, const std::string& s) {
    return cell(cls, s, EscapeHtml(s));
  };
  // The class n makes the script compare data-v as a number. The key is the raw value with a '.',
  // as parseFloat needs, so 8 GB sorts before 64 GB whatever text is shown.
  auto number = [&](double v, const std::string& shown) {
    return cell("n", report::OneDecimal(v), EscapeHtml(shown));
  };
  for (const BatchRow& r : rows) {
    std::vector<std::string> cells(BatchColumns().size());
    cells[0] = number(static_cast<double>(r.place + 1), std::to_string(r.place + 1));
    // The other columns hold the rest of the label.
    std::string stick = EscapeHtml(r.device);
    if (!r.report.empty())
      stick +=
          "<br/><a href=\"" + EscapeHtml(r.report) + "\">" + EscapeHtml(StickReportLink()) + "</a>";
    // Sorts by the full label, though only the device is shown.
    cells[1] = cell("t", r.label, stick);
    std::string serial = EscapeHtml(r.run.serial);
    if (!r.sameSerialAs.empty())
      serial += "<br/><span class=\"mark\">" + EscapeHtml(SharedSerialMark()) + " (" +
                EscapeHtml(Devices(rows, r.sameSerialAs)) + ")</span>";
    // The second class, serial, is what the tr.dup style colours.
    cells[2] = cell("t serial", r.run.serial, serial);
    cells[3] = text("t", r.run.vidPid);
    cells[4] = text("t", r.run.port);
    cells[5] = text("t", r.run.vendor + (r.run.vendor.empty() ? "" : " ") + r.run.model);
    cells[6] = number(static_cast<double>(r.run.claimedBytes), SizeOrEmpty(r.run.claimedBytes));
    cells[7] = number(static_cast<double>(r.run.realBytes), SizeOrEmpty(r.run.realBytes));
    cells[8] = cell("t v", r.run.verdict, EscapeHtml(history::VerdictText(r.run.verdict)));
    // Integer division cuts the shown percent down, so 999 shows as 99% rather than 100%; the sort
    // key keeps 99.9.
    cells[9] = number(r.permille / 10.0, std::to_string(r.permille / 10) + "%");
    // A speed of 0 shows as an empty cell but still sorts as 0.
    cells[10] = number(r.run.writeMBps, r.run.writeMBps > 0 ? map::Speed(r.run.writeMBps) : "");
    cells[11] = number(r.run.readMBps, r.run.readMBps > 0 ? map::Speed(r.run.readMBps) : "");
    cells[12] = number(static_cast<double>(r.run.badMiB), std::to_string(r.run.badMiB));
    cells[13] = number(r.status, std::to_string(r.status));
    cells[14] = text("t", r.lastLine);
    // The map is our own SVG, drawn from numbers and escaped words.
    cells[15] = cell("map", "", r.mapSvg);
    h += r.sameSerialAs.empty() ? "<tr>" : "<tr class=\"dup\">";
    for (std::size_t i : kOrder) h += cells[i];
    h += "</tr>\n";
  }
  h += "</tbody>\n</table>\n";
  // Sorting by a column's data-v: numbers as numbers, other text as text; again: the other way.
  h += "<script>\n"
       "document.querySelectorAll('#sticks th').forEach(function(th,col){\n"
       " th.addEventListener('click',function(){\n"
       "  var body=document.querySelector('#sticks tbody');\n"
       "  var rows=Array.prototype.slice.call(body.rows);\n"
       "  var up=th.getAttribute('data-up')!=='1';th.setAttribute('data-up',up?'1':'0');\n"
       "  function key(r){var c=r.cells[col],v=c.getAttribute('data-v');\n"
       "   return c.classList.contains('n')?(parseFloat(v)||0):v;}\n"
       "  rows.sort(function(a,b){var x=key(a),y=key(b);\n"
       "   var c=typeof x==='number'?x-y:String(x).localeCompare(String(y));\n"
       "   return up?c:-c;});\n"
       "  rows.forEach(function(r){body.appendChild(r);});\n"
       " });\n"
       "});\n"
       "</script>\n</body>\n</html>\n";
  return h;
}

std::string InFolder(const std::string& dir, const std::string& name) {
  // An empty dir leaves the bare name, and a dir already ending in '/' gets no second one.
  return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
}

std::string BatchFile(const std::string& dir, const char* extension) {
  return InFolder(dir, std::string("batch.") + extension);
}

std::string StickReportName(const Stick& stick) {
  // The number in front keeps names apart when SafeName maps two to the same text: "a b" and "a_b"
  // at places 0 and 1 give 1-a_b.html and 2-a_b.html.
  return std::to_string(stick.place + 1) + "-" + SafeName(stick.name()) + ".html";
}

}  // namespace korvane::station
