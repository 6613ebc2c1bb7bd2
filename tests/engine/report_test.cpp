// SPDX-License-Identifier: GPL-3.0-or-later
// The report writer: every text it embeds is escaped for HTML and JSON, its files go only where
// they are meant to, and the pictures' layout fits whatever it is given.
#include "engine/report/report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "engine/map/picture_layout.h"
#include "tests/engine/scratch_dir.h"

namespace korvane::map {
namespace {

TEST(ReportText, EveryEmbeddedTextIsEscaped) {
  struct Case {
    const char* name;
    std::string in, html, json;
  };
  const Case cases[] = {
      {"markup", "<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;",
       "\"\\u003cscript\\u003ealert('x')\\u003c/script\\u003e\""},
      {"quotes and ampersands", "a \"b\" & c", "a &quot;b&quot; &amp; c",
       "\"a \\\"b\\\" \\u0026 c\""},
      {"Chinese, kept as it is", "完好的磁盘容量64M", "完好的磁盘容量64M", "\"完好的磁盘容量64M\""},
      {"control characters",
       std::string("a\x01"
                   "b\nc\\"),
       "a\xEF\xBF\xBD"
       "b\nc\\",
       "\"a\\u0001b\\nc\\\\\""},
      {"invalid UTF-8 and a lone surrogate", "x\xFF\xED\xA0\x80y",
       "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy",
       "\"x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy\""},
      {"a cut multi-byte character at the end", "ab\xE5\xAE", "ab\xEF\xBF\xBD\xEF\xBF\xBD",
       "\"ab\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeHtml(c.in), c.html);
    EXPECT_EQ(JsonString(c.in), c.json);
  }
}

// Texts from outside (a mount point, a device's name, the lines) cannot break out of the page.
TEST(ReportText, HostileTextsStayText) {
  const std::string evil = "</script><script>alert(1)</script><!-- ]]> &amp;";
  DriveMap map;
  map.SetIdentity({{"卷标", evil}});
  map.Device(RawCheck::kScan, 8ull << 20, 512);
  map.Region({RawCheck::kScan, 0, 1 << 20, 50'000'000, 30'000'000, RegionVerdict::kGood});
  map.Verdict(RawCheck::kScan, evil);
  ReportData data{&map, "1.0.0.1", evil, {evil, "完好的磁盘容量8M"}, 0};
  const std::string html = ReportHtml(data);
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  EXPECT_EQ(html.find("<!-- ]]>"), std::string::npos);
  EXPECT_EQ(html.find("</script><script>"), std::string::npos);
  EXPECT_NE(
      html.find("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;!-- ]]&gt; &amp;amp;"),
      std::string::npos);
  // One script element only: the data block, which holds no '<' of its own.
  const auto open = html.find("<script type=\"application/json\"");
  ASSERT_NE(open, std::string::npos);
  const auto body = html.find('>', open) + 1;
  const auto close = html.find("</script>", body);
  ASSERT_NE(close, std::string::npos);
  EXPECT_EQ(html.substr(body, close - body).find_first_of("<&"), std::string::npos);
  EXPECT_EQ(html.find("<script", close), std::string::npos);
  const std::string json = ReportJson(data);
  EXPECT_EQ(json.find('<'), std::string::npos);
}

TEST(ReportFiles, PathsForTheTwoFormats) {
  struct Case {
    const char* path;
    const char* json;
    const char* html;
  };
  const Case cases[] = {
      {"/tmp/r.html", "/tmp/r.json", "/tmp/r.html"},
      {"R.HTM", "R.json", "R.HTM"},
      {"r.json", "r.json", ""},
      {"report", "report", ""},
      {"a.html/b", "a.html/b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ReportPaths p = PathsFor(c.path);
    EXPECT_EQ(p.json, c.json);
    EXPECT_EQ(p.html, c.html);
  }
}

TEST(ReportFiles, WritesRegularFilesOnlyAndNeverThroughALink) {
  testing::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // A new file, then the same one replaced by something shorter: nothing of the old is left.
  const std::string file = dir / "r.json";
  ASSERT_EQ(WriteReportFile(file, "0123456789"), 0);
  ASSERT_EQ(WriteReportFile(file, "ab"), 0);
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ab");

  const std::string victim = dir.Write("victim", "keep");
  ASSERT_EQ(::symlink(victim.c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  for (const char* name : {"link", "fifo", "folder"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(WriteReportFile(dir / name, "x"), 0);  // a FIFO must not hang it either
  }
  std::ifstream kept(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
  EXPECT_EQ(WriteReportFile(dir / "no-such-folder/r.json", "x"), ENOENT);
}

TEST(PictureLayout, TheGridFitsItsAreaAndHoldsWhatItCan) {
  struct Case {
    std::size_t want;
    int width, height, minSide;
    std::size_t cells;
  };
  const Case cases[] = {
      {1, 350, 150, 6, 1},           // a 1 MiB drive: one big cell
      {64, 350, 150, 6, 64},         // a small drive: all its cells
      {65536, 350, 150, 6, 1450},    // more than fit: as many as cells of 6 px allow
      {65536, 3800, 1500, 6, 4096},  // a 4K screen: never more than a few thousand
      {1000, 5, 5, 6, 1},            // an area smaller than one cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.want) + " in " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    const Grid g = FitGrid(c.want, c.width, c.height, c.minSide, kMostGridCells);
    EXPECT_EQ(g.cells, c.cells);
    EXPECT_LE(g.cols * g.side, c.width);
    EXPECT_LE(g.rows * g.side, c.height);
    EXPECT_GE(static_cast<std::size_t>(g.cols) * g.rows, g.cells);
    // The largest cells: one pixel more and they would not all fit.
    const int more = g.side + 1;
    EXPECT_LT(static_cast<std::size_t>(c.width / more) * (c.height / more), g.cells);
  }
  EXPECT_EQ(FitGrid(0, 100, 100, 6, kMostGridCells).cells, 0u);
}

TEST(PictureLayout, AxesHaveRoundLabels) {
  EXPECT_EQ(NiceCeil(0.0), 1.0);
  EXPECT_EQ(NiceCeil(23.0), 50.0);
  EXPECT_EQ(NiceCeil(100.0), 100.0);
  EXPECT_EQ(NiceCeil(0.3), 0.5);
  EXPECT_EQ(PositionTicks(256ull << 20, 6),
            (std::vector<uint64_t>{0, 50ull << 20, 100ull << 20, 150ull << 20, 200ull << 20,
                                   250ull << 20}));
  std::vector<std::string> labels;
  for (uint64_t t : PositionTicks(2000398934016ull, 4)) labels.push_back(PositionLabel(t));
  EXPECT_EQ(labels, (std::vector<std::string>{"0", "500G", "1000G", "1.5T"}));
}

}  // namespace
}  // namespace korvane::map
