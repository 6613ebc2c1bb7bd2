// SPDX-License-Identifier: GPL-3.0-or-later
// The report's bytes: a sample map renders to exactly the JSON and HTML kept in data/ (made before
// the JSON went through its writer), in any locale. Set KORVANE_WRITE_REPORT_SAMPLE to a folder
// to write what this build renders there instead, after a change meant to alter the report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "engine/drive/device_identity.h"
#include "engine/drive/text_format.h"
#include "engine/i18n/language.h"
#include "engine/i18n/tr.h"
#include "engine/report/json_writer.h"
#include "engine/report/report.h"
#include "tests/engine/work_drive_fixture.h"

namespace korvane::map {
namespace {

// A map with something of everything a report shows: identity, every check, edges, verdicts with
// text that must be escaped, speeds with fractions, the sweep, and lines some of which were left
// out.
DriveMap SampleMap() {
  constexpr uint64_t kMiBytes = uint64_t{1} << 20;
  DriveMap map;
  map.SetIdentity({{"卷标", "/media/anna/<STICK> & \"co\""}, {"文件系统", "exFAT"}, {"序列号", ""}},
                  1);
  map.Device(RawCheck::kScan, 24 * kMiBytes, 512);
  for (uint64_t i = 0; i < 12; ++i) {
    const uint64_t ns = 1'000'000'000 / (3 + i * 7) + i * 13;
    const RegionVerdict v = i == 5 ? RegionVerdict::kBad : RegionVerdict::kGood;
    map.Region({RawCheck::kScan, i * kMiBytes, kMiBytes, ns, ns + 77'777, v});
  }
  map.SpeedSample(RawCheck::kScan, true, 10 * kMiBytes, kMiBytes, 123'456'789);
  map.Verdict(RawCheck::kScan, "坏块 1 个\t（第 5 MiB）\n完好的磁盘容量23M");
  map.Device(RawCheck::kCapacity, 24 * kMiBytes, 512);
  map.Edge(RawCheck::kCapacity, EdgeKind::kCacheEnd, 4 * kMiBytes);
  map.Edge(RawCheck::kCapacity, EdgeKind::kRealCapacity, 12 * kMiBytes);
  map.Region({RawCheck::kCapacity, 12 * kMiBytes, 12 * kMiBytes, 0, 0, RegionVerdict::kAlias});
  map.Region({RawCheck::kCapacity, 8 * kMiBytes, 2 * kMiBytes, 0, 0, RegionVerdict::kZeros});
  map.Region({RawCheck::kCapacity, 10 * kMiBytes, kMiBytes, 0, 0, RegionVerdict::kNotRestored});
  map.Verdict(RawCheck::kCapacity, "警告：这是虚标容量的u盘！</script><!--");
  map.Device(RawCheck::kVerify, 24 * kMiBytes, 512);
  map.Region(
      {RawCheck::kVerify, 14 * kMiBytes, 2 * kMiBytes, 2'500'000'000, 0, RegionVerdict::kChanged});
  map.Region({RawCheck::kVerify, 20 * kMiBytes, kMiBytes, 0, 0, RegionVerdict::kUntouched});
  map.BeginSweep();
  for (uint32_t k = 1; k <= 1024; k *= 4)
    map.AddSweepRow({k * 1024, 1000.0 / 3 * k, 2000.0 / 7 * k});
  return map;
}

ReportData SampleReport(const DriveMap& map) {
  ReportData data;
  data.map = &map;
  data.version = "1.0.0.1";
  data.date = "2026-12-16 22:50:00 +0000";
  data.lines = {"第一行", "a \"quoted\" <line> & more", "最后一行\x01"};
  data.omittedLines = 12345;
  return data;
}

std::string ReadData(const std::string& name) {
  std::ifstream in(std::string(KORVANE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ReportSample, JsonAndHtmlStayByteForByteInAnyLocale) {
  const DriveMap map = SampleMap();
  const ReportData data = SampleReport(map);
  if (const char* out = std::getenv("KORVANE_WRITE_REPORT_SAMPLE"); out != nullptr && *out) {
    std::ofstream(std::string(out) + "/report_sample.json", std::ios::binary) << ReportJson(data);
    std::ofstream(std::string(out) + "/report_sample.html", std::ios::binary) << ReportHtml(data);
    GTEST_SKIP() << "written to " << out;
  }
  const std::string json = ReadData("report_sample.json"), html = ReadData("report_sample.html");
  ASSERT_FALSE(json.empty());
  ASSERT_FALSE(html.empty());
  EXPECT_EQ(ReportJson(data), json);
  EXPECT_EQ(ReportHtml(data), html);

  testing::sweep_fixture::CommaLocale comma;
  if (!comma.ok()) GTEST_SKIP() << "cannot make a German locale here (localedef de_DE)";
  EXPECT_EQ(ReportJson(data), json);
  EXPECT_EQ(ReportHtml(data), html);
}

// In English the HTML is English; the JSON differs only in the texts a person reads (the classes'
// labels and the summary), its keys and codes stay.
TEST(ReportSample, InEnglishTheTextsChangeAndTheCodesStay) {
  const DriveMap map = SampleMap();
  const ReportData data = SampleReport(map);
  const std::string json = ReportJson(data);
  i18n::SetLanguage("en");
  const std::string html = ReportHtml(data), englishJson = ReportJson(data);
  i18n::SetLanguage(i18n::kChinese);

  EXPECT_NE(html.find("lang=\"en\""), std::string::npos);
  for (const char* said :
       {"<h1>Korvane drive report</h1>", "Summary", "Block size", "Start (bytes)",
        "(12345 lines left out here)", "Fake: beyond real capacity"})
    EXPECT_NE(html.find(said), std::string::npos) << said;
  for (const char* gone : {"概要", "磁盘报告", "超出真实容量", "省略"})
    EXPECT_EQ(html.find(gone), std::string::npos) << gone;

  const std::regex personal(R"re("(label|summary)": ?"([^"\\]|\\.)*")re");
  EXPECT_NE(json, englishJson);
  EXPECT_EQ(std::regex_replace(json, personal, "$1"),
            std::regex_replace(englishJson, personal, "$1"));
}

TEST(JsonWriter, CommasWhereDueBreaksWhereAsked) {
  JsonWriter w;
  w.BeginObject().Break().Key("a").BeginArray().EndArray();
  w.Break().Key("b").BeginObject().Key("x").Int(1).Key("y").BeginObject().EndObject().EndObject();
  w.Break().Key("c").BeginArray();
  for (int i = 0; i < 3; ++i) w.Break(" ").Int(static_cast<uint64_t>(i));
  w.EndArray().Break().EndObject();
  EXPECT_EQ(w.text(), "{\n\"a\":[],\n\"b\":{\"x\":1,\"y\":{}},\n\"c\":[\n 0,\n 1,\n 2]\n}");
}

TEST(JsonWriter, NumbersAndLiterals) {
  struct Case {
    const char* name;
    void (*write)(JsonWriter&);
    const char* want;
  };
  const Case cases[] = {
      {"shortest", [](JsonWriter& w) { w.Number(0.1); }, "[0.1]"},
      {"whole", [](JsonWriter& w) { w.Number(25); }, "[25]"},
      {"not a number", [](JsonWriter& w) { w.Number(std::nan("")); }, "[null]"},
      {"infinite, fixed", [](JsonWriter& w) { w.Fixed(1.0 / 0.0, 2); }, "[null]"},
      {"fixed rounds", [](JsonWriter& w) { w.Fixed(2.345678, 2); }, "[2.35]"},
      {"largest integer", [](JsonWriter& w) { w.Int(UINT64_MAX); }, "[18446744073709551615]"},
      {"literals", [](JsonWriter& w) { w.Bool(true).Bool(false).Null(); }, "[true,false,null]"},
  };
  testing::sweep_fixture::CommaLocale comma;  // where it can be made: numbers keep their '.'
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonWriter w;
    w.BeginArray();
    c.write(w);
    w.EndArray();
    EXPECT_EQ(w.text(), c.want);
  }
}

TEST(FillIn, PlacesTakeTheirArgumentsOnce) {
  struct Case {
    const char* pattern;
    std::initializer_list<std::string_view> args;
    const char* want;
  };
  const Case cases[] = {
      {"%1 没有挂载。", {"/dev/sdb1"}, "/dev/sdb1 没有挂载。"},
      {"“%1”在系统盘（%2）上", {"/home", "/dev/nvme0n1"}, "“/home”在系统盘（/dev/nvme0n1）上"},
      {"%2 before %1", {"a", "b"}, "b before a"},
      {"%1%1", {"x"}, "xx"},
      // What is put in is not looked at again.
      {"%1 and %2", {"%2", "y"}, "%2 and y"},
      // No argument for a place, or no digit after '%': left as it is.
      {"%1 of %3, 100%", {"a", "b"}, "a of %3, 100%"},
      {"%", {}, "%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FillIn(c.pattern, c.args), c.want);
  }
}

// The window runs in the desktop's locale; its figures keep their '.' there.
TEST(FixedText, ADecimalPointInAnyLocale) {
  testing::sweep_fixture::CommaLocale comma;
  if (!comma.ok()) GTEST_SKIP() << "cannot make a German locale here (localedef de_DE)";
  EXPECT_EQ(FixedText(1.25, 1), "1.2");
  EXPECT_EQ(FixedText(172.04, 1), "172.0");
  EXPECT_EQ(FixedText(99.6, 0), "100");
  EXPECT_EQ(SizeText(3ull << 29), "1.5 GiB");
}

}  // namespace
}  // namespace korvane::map
