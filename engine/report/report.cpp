// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "engine/checks/check_list.h"
#include "engine/drive/full_io.h"
#include "engine/drive/text_format.h"
#include "engine/i18n/language.h"
#include "engine/i18n/tr.h"
#include "engine/map/code_points.h"
#include "engine/map/map_words.h"
#include "engine/map/picture_layout.h"
#include "engine/report/json_writer.h"

namespace korvane::map {

namespace {

// Turns a DriveMap and its result lines into one JSON document and one HTML page, and writes such
// texts to disk. ReportJson and ReportHtml assemble their output from small section functions, and
// the page embeds the whole JSON text, so a new JSON member shows up in both. The picture
// functions return an empty string when there is nothing to draw, and the page then drops the
// heading too. Without a map, both reports fall back to an empty DriveMap. PathsFor and
// WriteReportFile stand apart: the caller picks the paths, builds the texts and writes each one.
constexpr const char* kWriteColour = "#1f6fb4";
constexpr const char* kReadColour = "#e8770e";
constexpr const char* kEdgeColour = "#b0006e";

// With `decimals` places, as the result lines print their figures.
std::string Fixed(double v, int decimals) {
  const std::string text = FixedText(v, decimals);
  // Gives the word null for a value that is not finite or that FixedText renders as "?", so
  // callers that want a blank must test the value first.
  return std::isfinite(v) && text != "?" ? text : "null";
}

std::string Int(uint64_t v) {
  return std::to_string(v);
}

const char* CheckWord(RawCheck check) {
  return checks::InfoOf(check).word;
}

std::string_view VerdictWord(RegionVerdict v) {
  return raw::VerdictWord(v);
}

std::string Colour(uint32_t rgb) {
  // The mask drops the top byte and the padding keeps leading zeros, so the result has exactly six
  // digits: 0x00ff00 gives #00ff00.
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%06x", rgb & 0xFFFFFF);
  return buf;
}

double MeanMBps(uint64_t bytes, uint64_t ns) {
  // Nothing timed gives 0 instead of a division by zero. 200 MiB in 4e9 ns is 200 / 4 = 50.
  return ns > 0 ? static_cast<double>(bytes) / kMiB / (static_cast<double>(ns) / 1e9) : 0.0;
}

std::size_t ReportCellCount(const DriveMap& map) {
  // The map picture, the JSON cells and the HTML cell table all take their count from here, so
  // they show the same stretches.
  return std::min(map.cellCount(), kReportCells);
}

// ---- SVG helpers ----

std::string Text(double x, double y, const std::string& text, const char* anchor = "start",
                 const char* extra = "") {
  // The text is escaped here, but extra goes into the tag as it stands: it must begin with a space
  // and hold complete attributes.
  return "<text x=\"" + Fixed(x, 1) + "\" y=\"" + Fixed(y, 1) + "\" text-anchor=\"" + anchor +
         "\"" + extra + ">" + EscapeHtml(text) + "</text>";
}

std::string Line(double x1, double y1, double x2, double y2, const std::string& style) {
  // The style is not escaped, so it must be text that can stand inside a quoted attribute.
  return "<line x1=\"" + Fixed(x1, 1) + "\" y1=\"" + Fixed(y1, 1) + "\" x2=\"" + Fixed(x2, 1) +
         "\" y2=\"" + Fixed(y2, 1) + "\" style=\"" + style + "\"/>";
}

std::string SvgOpen(int width, int height, const std::string& label) {
  // Leaves the element open; each caller appends the closing tag. The viewBox equals the pixel
  // size, so coordinates are plain pixels and the picture still scales when the page's style
  // narrows it.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Int(width) + "\" height=\"" +
         Int(height) + "\" viewBox=\"0 0 " + Int(width) + " " + Int(height) +
         "\" role=\"img\" aria-label=\"" + EscapeHtml(label) +
         "\" font-family=\"sans-serif\" font-size=\"11\">";
}

}  // namespace

std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &local);
  return buf;
}

std::string EscapeHtml(const std::string& text) {
  std::string out;
  // A lower bound only: entities make the result longer than the input.
  out.reserve(text.size());
  ForEachCodePoint(text, [&out](unsigned cp, std::string_view bytes) {
    switch (cp) {
      case '&':
        out += "&amp;";
        return;
      case '<':
        out += "&lt;";
        return;
      case '>':
        out += "&gt;";
        return;
      // Both kinds of quote are replaced because the result is also used inside attributes, such
      // as the aria-label in SvgOpen.
      case '"':
        out += "&quot;";
        return;
      case '\'':
        out += "&#39;";
        return;
      case '\n':
      case '\t':
        out += static_cast<char>(cp);
        return;
      default:
        break;
    }
    // XML allows no other control characters, not even as references.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0xFFFD)
      out += "\xEF\xBF\xBD";
    else
      out += bytes;
  });
  return out;
}

std::string JsonString(const std::string& text) {
  return JsonQuoted(text);
}

// ---- pictures ----

std::string MapSvg(const DriveMap& map) {
  // For the full 1024 cells, sqrt(3072) rounds up to 56 columns, which makes 19 rows; the side is
  // 720 / 56 = 12, so the picture is 672 by 228. A small count is held at 48 pixels a side instead
  // of being stretched to the full width.
  const std::size_t want = ReportCellCount(map);
  if (want == 0) return {};
  // About three times as wide as high, at most 64 cells a row.
  const int cols = std::clamp(static_cast<int>(std::ceil(std::sqrt(3.0 * want))), 1, 64);
  const int rows = static_cast<int>((want + cols - 1) / cols);
  const int side = std::clamp(720 / cols, 10, 48);
  const int width = cols * side, height = rows * side;
  const auto cells = map.Cells(want);
  std::string svg = SvgOpen(width, height, FillIn(words::MapPictureTitle(), {Summary(map)}));
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const CellView& c = cells[i];
    // Cells run left to right, then down, so the drive's offsets read like lines of text.
    const int x = static_cast<int>(i % cols) * side, y = static_cast<int>(i / cols) * side;
    // One pixel less than the cell's step, which leaves a thin gap between neighbours.
    svg += "<rect x=\"" + Int(x) + "\" y=\"" + Int(y) + "\" width=\"" + Int(side - 1) +
           "\" height=\"" + Int(side - 1) + "\" fill=\"" + Colour(StyleOf(c.cls).rgb) +
           "\"><title>" + EscapeHtml(DescribeCell(c)) + "</title></rect>";
  }
  return svg + "</svg>";
}

std::string CurveSvg(const DriveMap& map) {
  // Also keeps X below from dividing by a size of zero.
  if (map.deviceBytes() == 0 || !map.HasSpeeds()) return {};
  const int width = 720, height = 240;
  const double left = 48, right = 12, top = 14, bottom = 30;
  const double plotW = width - left - right, plotH = height - top - bottom;
  // The plot is 660 pixels wide, so 360 points stand a little under two pixels apart; more would
  // hardly show.
  const auto points = map.Curve(std::min<std::size_t>(map.cellCount(), 360));
  double most = 0;
  // Writes and reads share one vertical scale, so the two curves can be compared by height.
  for (const SpeedPoint& p : points) most = std::max({most, p.writeMBps, p.readMBps});
  const double yTop = NiceCeil(most);
  const double bytes = static_cast<double>(map.deviceBytes());
  // The middle of the drive lands at 48 + 660 / 2 = 378.
  auto X = [&](double offset) { return left + plotW * offset / bytes; };
  // SVG's y grows downwards, hence the 1 minus: a speed of 0 lies on the base line at 14 + 196 =
  // 210, and yTop at 14.
  auto Y = [&](double mbps) { return top + plotH * (1 - mbps / yTop); };

  std::string svg = SvgOpen(width, height, words::CurvePictureTitle());
  for (double t : AxisTicks(yTop, 5)) {
    svg += Line(left, Y(t), left + plotW, Y(t), "stroke:#dddddd");
    // Ticks below 10 keep one decimal, so that steps smaller than 1 stay apart. The 4 pixels down
    // bring the middle of the figures, not their base line, level with the grid line.
    svg += Text(left - 4, Y(t) + 4, Fixed(t, t < 10 ? 1 : 0), "end");
  }
  svg += Text(4, top - 3, "MiB/s");
  for (uint64_t t : PositionTicks(map.deviceBytes(), 6)) {
    const double x = X(static_cast<double>(t));
    svg += Line(x, top + plotH, x, top + plotH + 4, "stroke:#666666");
    svg += Text(x, top + plotH + 16, PositionLabel(t), "middle");
  }
  svg += Line(left, top + plotH, left + plotW, top + plotH, "stroke:#666666");
  for (const EdgeMark& e : map.edges()) {
    const double x = X(static_cast<double>(e.offset));
    svg += Line(x, top, x, top + plotH,
                std::string("stroke:") + kEdgeColour + ";stroke-dasharray:4 3;stroke-width:1.5");
    // The cache end's label sits 12 pixels lower, so it does not overprint a real-capacity label
    // at a nearby offset. Its fill is a literal that has to be changed together with kEdgeColour.
    svg += Text(x + 3, top + 10 + (e.kind == EdgeKind::kCacheEnd ? 12 : 0),
                std::string(EdgeName(e.kind)) + " " + PositionLabel(e.offset), "start",
                " fill=\"#b0006e\"");
  }
  // One polyline per run of measured stretches: a gap where nothing was timed.
  for (int write = 1; write >= 0; --write) {
    // The write pass comes first, so the read curve is drawn over it where they cross.
    std::string run;
    int count = 0;
    // Ends the current run, if it has any points, and starts an empty one.
    auto flush = [&] {
      if (count > 0)
        svg += "<polyline fill=\"none\" stroke-width=\"1.6\" stroke=\"" +
               std::string(write ? kWriteColour : kReadColour) + "\" points=\"" + run + "\"/>";
      run.clear();
      count = 0;
    };
    for (const SpeedPoint& p : points) {
      const double v = write ? p.writeMBps : p.readMBps;
      // A speed of zero counts as not measured: it breaks the line instead of pulling it down to
      // the axis.
      if (v <= 0) {
        flush();
        continue;
      }
      // A stretch is plotted at its middle: one from 100 to 300 MiB is drawn at 200.
      const double mid = static_cast<double>(p.offset) + static_cast<double>(p.length) / 2;
      run += (count++ ? " " : "") + Fixed(X(mid), 1) + "," + Fixed(Y(v), 1);
    }
    // The last run has no gap after it to end it, so without this call it would be missing.
    flush();
  }
  svg += "<rect x=\"" + Fixed(left + plotW - 150, 1) + "\" y=\"" + Fixed(top + 2, 1) +
         "\" width=\"10\" height=\"3\" fill=\"" + kWriteColour + "\"/>";
  svg += Text(left + plotW - 136, top + 8, words::Write());
  svg += "<rect x=\"" + Fixed(left + plotW - 80, 1) + "\" y=\"" + Fixed(top + 2, 1) +
         "\" width=\"10\" height=\"3\" fill=\"" + kReadColour + "\"/>";
  svg += Text(left + plotW - 66, top + 8, words::Read());
  return svg + "</svg>";
}

std::string SweepSvg(const DriveMap& map) {
  const auto& rows = map.sweep();
  if (rows.empty()) return {};
  const int width = 720, height = 220;
  const double left = 48, right = 12, top = 14, bottom = 30;
  const double plotW = width - left - right, plotH = height - top - bottom;
  double most = 0;
  // The sweep's figures are in KB/s; dividing by 1024 gives the axis unit, so 20480 is drawn as
  // 20.
  for (const SweepRow& r : rows) most = std::max({most, r.writeKBps / 1024, r.readKBps / 1024});
  const double yTop = NiceCeil(most);
  // A negative figure is held at zero, which keeps the bar heights below from turning negative.
  auto Y = [&](double mbps) { return top + plotH * (1 - std::max(0.0, mbps) / yTop); };
  std::string svg = SvgOpen(width, height, words::SweepPictureTitle());
  for (double t : AxisTicks(yTop, 5)) {
    svg += Line(left, Y(t), left + plotW, Y(t), "stroke:#dddddd");
    svg += Text(left - 4, Y(t) + 4, Fixed(t, t < 10 ? 1 : 0), "end");
  }
  svg += Text(4, top - 3, "MiB/s");
  // Each block size gets an equal slot: 12% of it is space, then come two bars of 36% each, and
  // the remaining 16% is space again. With ten sizes the slot is 66 pixels and a bar about 24.
  const double slot = plotW / static_cast<double>(rows.size());
  const double bar = slot * 0.36;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SweepRow& r = rows[i];
    const double x = left + slot * static_cast<double>(i) + slot * 0.12;
    const std::string name = std::to_string(r.blockBytes / 1024) + "K";
    const double w = r.writeKBps / 1024, rd = r.readKBps / 1024;
    // A rect grows downwards from its y, so the bar starts at the speed's height and is as high as
    // the distance from there to the base line.
    svg += "<rect x=\"" + Fixed(x, 1) + "\" y=\"" + Fixed(Y(w), 1) + "\" width=\"" + Fixed(bar, 1) +
           "\" height=\"" + Fixed(top + plotH - Y(w), 1) + "\" fill=\"" + kWriteColour +
           "\"><title>" +
           EscapeHtml(FillIn(words::SweepBarWrite(), {name, SpeedFigure(r.writeKBps * 1024)})) +
           "</title></rect>";
    // Starts where the write bar ends, so the pair touches and the name below is centred on their
    // shared edge.
    svg += "<rect x=\"" + Fixed(x + bar, 1) + "\" y=\"" + Fixed(Y(rd), 1) + "\" width=\"" +
           Fixed(bar, 1) + "\" height=\"" + Fixed(top + plotH - Y(rd), 1) + "\" fill=\"" +
           kReadColour + "\"><title>" +
           EscapeHtml(FillIn(words::SweepBarRead(), {name, SpeedFigure(r.readKBps * 1024)})) +
           "</title></rect>";
    svg += Text(x + bar, top + plotH + 16, name, "middle");
  }
  svg += Line(left, top + plotH, left + plotW, top + plotH, "stroke:#666666");
  svg += "<rect x=\"" + Fixed(left + plotW - 150, 1) + "\" y=\"" + Fixed(top + 2, 1) +
         "\" width=\"10\" height=\"8\" fill=\"" + kWriteColour + "\"/>";
  svg += Text(left + plotW - 136, top + 10, words::Write());
  svg += "<rect x=\"" + Fixed(left + plotW - 80, 1) + "\" y=\"" + Fixed(top + 2, 1) +
         "\" width=\"10\" height=\"8\" fill=\"" + kReadColour + "\"/>";
  svg += Text(left + plotW - 66, top + 10, words::Read());
  return svg + "</svg>";
}

// ---- JSON ----

namespace {

void WriteCheck(JsonWriter& w, const DriveMap& map, RawCheck check) {
  // Writes the value only: the caller must have written the check's name with Key just before.
  const CheckTotals& t = map.totals(check);
  w.BeginObject();
  w.Key("started").Bool(t.started);
  w.Key("regions").Int(t.regions);
  w.Key("goodBytes").Int(t.goodBytes);
  // Whole MiB, rounded down; goodBytes beside it is the exact figure.
  w.Key("goodMiB").Int(t.goodBytes / kMiB);
  w.Key("badBytes").Int(t.badBytes);
  w.Key("counterfeitBytes").Int(t.counterfeitBytes);
  w.Key("notRestoredBytes").Int(t.notRestoredBytes);
  w.Key("untouchedBytes").Int(t.untouchedBytes);
  w.Key("slowReadBytes").Int(t.slowReadBytes);
  // Total bytes over total time, so long stretches weigh more than in a mean of the cells' speeds.
  // A check that timed nothing gets 0 here, not null.
  w.Key("writeMBps").Number(MeanMBps(t.writeBytes, t.writeNs));
  w.Key("readMBps").Number(MeanMBps(t.readBytes, t.readNs));
  w.EndObject();
}

void WriteVerdicts(JsonWriter& w, VerdictBits bits) {
  w.BeginArray();
  // Bit v stands for the verdict with the value v: bits 0b101 write the words of verdicts 0 and 2,
  // in that order.
  for (unsigned v = 0; v < 16; ++v)
    if (bits & (1u << v)) w.String(VerdictWord(static_cast<RegionVerdict>(v)));
  w.EndArray();
}

void WriteDrive(JsonWriter& w, const DriveMap& map) {
  // Starts with a Key and asks for no line break itself, so the caller does that beforehand.
  w.Key("drive").BeginObject().Key("identity").BeginArray();
  for (const auto& [name, value] : map.identity())
    w.BeginObject().Key("name").String(name).Key("value").String(value).EndObject();
  w.EndArray();
  // Zero means that no real capacity is known. It is written as null, so that a script does not
  // take it for a drive without room.
  const uint64_t real = map.RealCapacity();
  w.Key("bytes").Int(map.deviceBytes()).Key("sectorBytes").Int(map.sectorBytes());
  w.Key("realCapacityBytes");
  real > 0 ? w.Int(real) : w.Null();
  w.Key("realCapacityMiB");
  real > 0 ? w.Int(real / kMiB) : w.Null();
  w.EndObject();
}

void WriteFindings(JsonWriter& w, const DriveMap& map) {
  w.Break().Key("verdicts").BeginArray();
  for (const auto& [check, text] : map.verdicts())
    w.Break(" ")
        .BeginObject()
        .Key("check")
        .String(CheckWord(check))
        .Key("text")
        .String(text)
        .EndObject();
  w.EndArray();
  w.Break().Key("checks").BeginObject();
  // Every check listed gets its entry, even one that has not run; its "started" tells the two
  // apart.
  for (const checks::CheckInfo& c : checks::InWordOrder()) {
    w.Break(" ").Key(c.word);
    WriteCheck(w, map, c.id);
  }
  w.EndObject();
  w.Break().Key("edges").BeginArray();
  for (const EdgeMark& e : map.edges()) {
    w.BeginObject().Key("check").String(CheckWord(e.check));
    // Any kind but kRealCapacity is written as "cache", so a new EdgeKind needs its own word here.
    w.Key("kind").String(e.kind == EdgeKind::kRealCapacity ? "real" : "cache");
    w.Key("offset").Int(e.offset).EndObject();
  }
  w.EndArray();
  // The sweep's figures exactly as its lines print them (KB/s, two decimals).
  w.Break().Key("sweep").BeginArray();
  for (const SweepRow& r : map.sweep()) {
    w.Break(" ").BeginObject().Key("blockBytes").Int(r.blockBytes);
    w.Key("writeKBps").Fixed(r.writeKBps, 2).Key("readKBps").Fixed(r.readKBps, 2).EndObject();
  }
  w.EndArray();
}

void WriteCells(JsonWriter& w, const DriveMap& map) {
  w.Break().Key("classes").BeginArray();
  // The label and colour of a class are written once, here; each cell below gives only the class
  // name, by which a reader looks them up.
  for (const ClassStyle& s : ClassStyles()) {
    w.Break(" ").BeginObject().Key("name").String(s.name).Key("label").String(s.label);
    w.Key("colour").String(Colour(s.rgb)).EndObject();
  }
  w.EndArray();
  w.Break().Key("speedUnit").String("MB/s, 1 MB = 1048576 bytes");
  w.Break().Key("cells").BeginArray();
  for (const CellView& c : map.Cells(ReportCellCount(map))) {
    w.Break(" ").BeginObject().Key("offset").Int(c.offset).Key("length").Int(c.length);
    w.Key("class").String(StyleOf(c.cls).name);
    w.Key("writeMBps").Number(c.writeMBps).Key("readMBps").Number(c.readMBps);
    w.Key("slowestWriteMBps").Number(c.slowestWriteMBps);
    w.Key("verdicts").BeginObject();
    // The index into verdicts is also the check's RawCheck value, so the array and the enum must
    // keep the same order.
    for (std::size_t ci = 0; ci < kCheckCount; ++ci) {
      // A check with no verdict in this cell is left out, so a missing key means nothing was
      // found, not an error.
      if (c.verdicts[ci] == 0) continue;
      w.Key(CheckWord(static_cast<RawCheck>(ci)));
      WriteVerdicts(w, c.verdicts[ci]);
    }
    // The first closes "verdicts", the second the cell.
    w.EndObject().EndObject();
  }
  w.EndArray();
}

}  // namespace

std::string ReportJson(const ReportData& data) {
  // A single empty map serves every call without one, so the section writers can take a reference
  // and need no null test.
  static const DriveMap kNone;
  const DriveMap& map = data.map != nullptr ? *data.map : kNone;
  JsonWriter w;
  w.BeginObject();
  w.Break().Key("program").String("Korvane");
  w.Break().Key("format").Int(1);
  w.Break().Key("version").String(data.version);
  w.Break().Key("date").String(data.date);
  // For WriteDrive; WriteFindings and WriteCells ask for their own breaks.
  w.Break();
  WriteDrive(w, map);
  w.Break().Key("summary").String(Summary(map));
  WriteFindings(w, map);
  WriteCells(w, map);
  w.Break().Key("lines").BeginArray();
  for (const std::string& line : data.lines) w.Break(" ").String(line);
  w.EndArray();
  w.Break().Key("omittedLines").Int(data.omittedLines);
  // The break is still pending when the object closes, so the brace gets its own line and no
  // comma.
  w.Break().EndObject();
  return w.text() + "\n";
}

// ---- HTML ----

namespace {

// "<h2>text</h2>\n"
std::string Heading(const char* text) {
  return "<h2>" + EscapeHtml(text) + "</h2>\n";
}

std::string HtmlHead(const ReportData& data, const DriveMap& map) {
  std::string h;
  // The page's language is the interface's: "zh-CN" as always, or the catalog's ("pt-BR").
  std::string language = i18n::Language() == i18n::kChinese ? "zh-CN" : i18n::Language();
  // Catalog names join language and region with an underscore, while the lang attribute needs a
  // hyphen: pt_BR becomes pt-BR.
  std::replace(language.begin(), language.end(), '_', '-');
  // The namespace and the self-closed tags keep to XML syntax, so changes to the markup should
  // close every tag as well.
  h += "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"" + language +
       "\">\n<head>\n";
  h += "<meta charset=\"utf-8\"/>\n<title>" +
       EscapeHtml(FillIn(words::ReportTitle(), {data.date})) + "</title>\n";
  h += "<style>\n"
       "body{font-family:sans-serif;max-width:60em;margin:1.5em auto;padding:0 1em;color:#202020}\n"
       "h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.6em}\n"
       ".meta{color:#555555}\n"
       ".summary p{margin:.2em 0;white-space:pre-wrap}\n"
       ".legend{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:.3em 1.2em}\n"
       ".swatch{display:inline-block;width:1em;height:1em;vertical-align:-.15em;"
       "margin-right:.3em;border:1px solid #888888}\n"
       "table{border-collapse:collapse}td,th{border:1px solid #cccccc;padding:.15em .5em;"
       "text-align:right}td.t{text-align:left;white-space:pre-wrap}\n"
       "ol.lines li{white-space:pre-wrap}\n"
       "svg{max-width:100%;height:auto}\n"
       "</style>\n</head>\n<body>\n";
  h += "<h1>" + EscapeHtml(words::ReportHeading()) + "</h1>\n";
  h += "<p class=\"meta\">Korvane " + EscapeHtml(data.version) + " · " + EscapeHtml(data.date);
  // Without a known size the phrase about the device is left out, and the line ends with the date.
  if (map.deviceBytes() > 0)
    h += EscapeHtml(
        FillIn(words::ReportDevice(), {SizeText(map.deviceBytes()), Int(map.deviceBytes())}));
  h += "</p>\n";
  return h;
}

std::string HtmlSummary(const DriveMap& map) {
  std::string h = Heading(words::HeadingSummary()) + "<div class=\"summary\">\n";
  std::string summary = Summary(map);
  // Makes one paragraph per line of the summary: "a\nb" gives "a" up to index 1, then goes on at 2
  // and takes the rest. The test uses <= so that an empty summary, or one ending in a newline,
  // still yields its empty last paragraph.
  for (std::size_t at = 0; at <= summary.size();) {
    const auto nl = summary.find('\n', at);
    h += "<p>" + EscapeHtml(summary.substr(at, nl == std::string::npos ? nl : nl - at)) + "</p>\n";
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  h += "</div>\n";
  if (!map.identity().empty()) {
    h += Heading(words::HeadingDrive()) + "<table>\n";
    for (const auto& [name, value] : map.identity())
      h += "<tr><th>" + EscapeHtml(name) + "</th><td class=\"t\">" + EscapeHtml(value) +
           "</td></tr>\n";
    h += "</table>\n";
  }
  return h;
}

std::string HtmlPictures(const DriveMap& map) {
  std::string h;
  // Built first and tested for emptiness, so that the heading, explanation and legend appear only
  // along with a picture.
  if (const std::string svg = MapSvg(map); !svg.empty()) {
    h += Heading(words::HeadingMap()) + "<p>" + EscapeHtml(words::MapExplained()) + "</p>\n" + svg +
         "\n<ul class=\"legend\">\n";
    for (const ClassStyle& s : ClassStyles())
      h += "<li><span class=\"swatch\" style=\"background:" + Colour(s.rgb) + "\"></span>" +
           EscapeHtml(s.label) + "</li>\n";
    h += "</ul>\n";
  }
  if (const std::string svg = CurveSvg(map); !svg.empty())
    h += Heading(words::HeadingCurve()) + svg + "\n";
  if (const std::string svg = SweepSvg(map); !svg.empty()) {
    h += Heading(words::HeadingSweep()) + svg + "\n<table>\n<tr><th>" +
         EscapeHtml(words::ColumnBlockSize()) + "</th><th>" + EscapeHtml(words::ColumnWriteKs()) +
         "</th><th>" + EscapeHtml(words::ColumnReadKs()) + "</th></tr>\n";
    // Multiplying by 1024 turns KB/s into bytes per second before SpeedFigure formats it, as in
    // the tooltips of the bars.
    for (const SweepRow& r : map.sweep())
      h += "<tr><td>" + Int(r.blockBytes / 1024) + "K</td><td>" + SpeedFigure(r.writeKBps * 1024) +
           "</td><td>" + SpeedFigure(r.readKBps * 1024) + "</td></tr>\n";
    h += "</table>\n";
  }
  return h;
}

std::string HtmlLines(const ReportData& data) {
  std::string h = Heading(words::HeadingLines()) + "<ol class=\"lines\">\n";
  // The list numbers only the lines that were kept; the note after it tells how many are absent.
  for (const std::string& line : data.lines) h += "<li>" + EscapeHtml(line) + "</li>\n";
  h += "</ol>\n";
  if (data.omittedLines > 0)
    h += "<p>" +
         EscapeHtml(FillIn(words::LinesOmitted(static_cast<int64_t>(data.omittedLines)),
                           {Int(data.omittedLines)})) +
         "</p>\n";
  return h;
}

std::string HtmlCellTable(const DriveMap& map) {
  if (map.cellCount() == 0) return {};
  std::string h =
      "<details>\n<summary>" + EscapeHtml(words::CellTableTitle()) + "</summary>\n<table>\n<tr>";
  for (const char* column : {words::ColumnStart(), words::ColumnLength(), words::ColumnWriteMBps(),
                             words::ColumnReadMBps(), words::ColumnFound()})
    h += "<th>" + EscapeHtml(column) + "</th>";
  h += "</tr>\n";
  // A speed that is not above zero leaves its column blank, so "not measured" cannot be read as
  // 0.0.
  for (const CellView& c : map.Cells(ReportCellCount(map))) {
    h += "<tr><td>" + Int(c.offset) + "</td><td>" + Int(c.length) + "</td><td>" +
         (c.writeMBps > 0 ? Fixed(c.writeMBps, 1) : "") + "</td><td>" +
         (c.readMBps > 0 ? Fixed(c.readMBps, 1) : "") + "</td><td class=\"t\">" +
         EscapeHtml(StyleOf(c.cls).label) + "</td></tr>\n";
  }
  h += "</table>\n</details>\n";
  return h;
}

}  // namespace

std::string ReportHtml(const ReportData& data) {
  static const DriveMap kNone;
  const DriveMap& map = data.map != nullptr ? *data.map : kNone;
  std::string h = HtmlHead(data, map) + HtmlSummary(map) + HtmlPictures(map) + HtmlLines(data) +
                  HtmlCellTable(map);
  // The same data as the .json file, for scripts that read the page.
  h += "<script type=\"application/json\" id=\"korvane-report\">\n" + ReportJson(data) +
       "</script>\n";
  h += "</body>\n</html>\n";
  return h;
}

// ---- files ----

ReportPaths PathsFor(const std::string& path) {
  auto endsWith = [&path](const std::string& tail) {
    // Without this test the subtraction in the loop would wrap around for a path shorter than the
    // tail.
    if (path.size() < tail.size()) return false;
    // Only the path is lowered, so the tail must be given in lower case. The cast to unsigned char
    // is needed because tolower is undefined for other negative values than EOF.
    for (std::size_t i = 0; i < tail.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(path[path.size() - tail.size() + i])) != tail[i])
        return false;
    return true;
  };
  for (const char* ext : {".html", ".htm"}) {
    if (endsWith(ext)) {
      // "a/Report.HTML" gives "a/Report.json" for the data, while the page keeps the path as it
      // was typed.
      const std::string stem = path.substr(0, path.size() - std::char_traits<char>::length(ext));
      return {stem + ".json", path};
    }
  }
  // Any other ending, or none, is taken as the JSON file's own name, and no page is written.
  return {path, {}};
}

int WriteReportFile(const std::string& path, const std::string& bytes) {
  // O_NONBLOCK: a FIFO put in the report's place must not hang the open; it is refused below.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  // O_NOFOLLOW makes a symlink as the last part of the path fail here, and a FIFO without a reader
  // fails too, thanks to O_NONBLOCK.
  if (fd < 0) return errno;
  struct stat st {};
  int error = 0;
  // The type is read from the open descriptor, not the path, so it belongs to the very file that
  // is written. Truncation waits for this test, which is why the open above has no O_TRUNC.
  if (::fstat(fd, &st) != 0)
    error = errno;
  else if (!S_ISREG(st.st_mode))
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  else if (::ftruncate(fd, 0) != 0)
    error = errno;
  if (error == 0) {
    // The old contents are gone by now, so a failure here leaves a file that is empty or cut
    // short, and the caller gets the errno.
    const IoResult w = WriteFull(fd, bytes.data(), bytes.size());
    if (!w.ok) error = ErrnoOf(w);
  }
  // Writing may only have reached the page cache; fsync brings out errors, such as a failing disk,
  // that would otherwise come after success was reported.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // Closes on every path past the open, and its own error counts only if nothing failed earlier,
  // so the first cause is the one returned.
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace korvane::map
