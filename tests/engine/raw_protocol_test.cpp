// SPDX-License-Identifier: GPL-3.0-or-later
// What korvane-raw and the window say to each other: every message survives the trip, anything
// malformed is passed by rather than half-read, and lines are found however reads cut them.
#include "engine/raw/raw_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/drive/full_io.h"

namespace korvane {
namespace {

using raw::DecodeMessage;
using raw::MessageKind;

TEST(RawProtocol, EveryMessageComesBackAsItWasSent) {
  // The offset is 5 * 2^40, more than 32 bits hold, and the write and read times differ (12345678
  // and 1), so a narrowed number or two swapped fields would show in the comparisons below.
  const RegionResult region{RawCheck::kVerify, 5ull << 40, 1u << 20,
                            12345678,          1,          RegionVerdict::kAlias};
  struct Case {
    std::string line;
    MessageKind kind;
  };
  // The checks after the loop pick rows by index, so a new case belongs at the end: one put in
  // earlier would shift the rows under them.
  const Case cases[] = {
      {raw::EncodeLine(MessageKind::kLine, "完好的磁盘容量64M"), MessageKind::kLine},
      {raw::EncodeLine(MessageKind::kProgress, ""), MessageKind::kProgress},
      {raw::EncodeDevice(RawCheck::kCapacity, 2000398934016ull, 4096), MessageKind::kDevice},
      {raw::EncodeRegion(region), MessageKind::kRegion},
      {raw::EncodeEdge(RawCheck::kCapacity, EdgeKind::kCacheEnd, 0), MessageKind::kEdge},
      {raw::EncodeSpeed(RawCheck::kVerify, SpeedPhase::kRead, 3ull << 30, 8u << 20, 280000000),
       MessageKind::kSpeed},
      {raw::EncodePositions(RawCheck::kVerify, PositionKind::kFill), MessageKind::kPositions},
      {raw::EncodeVerdict(RawCheck::kCapacity, "未发现虚标容量的迹象 （标称256M）"),
       MessageKind::kVerdict},
      {raw::EncodeFraction(RawCheck::kScan, 375), MessageKind::kFraction},
  };
  // Only the kind is compared here; the progress row shows that an empty text still decodes. A row
  // that does not decode fails ASSERT_TRUE and leaves the test, so the later dereferences of
  // decoded rows find a value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto m = DecodeMessage(c.line);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, c.kind);
  }
  // The literal pins the wire form: a round trip alone would still pass if encoder and decoder
  // changed together.
  EXPECT_EQ(cases[0].line, "L 完好的磁盘容量64M");
  EXPECT_EQ(DecodeMessage(cases[0].line)->text, "完好的磁盘容量64M");
  const auto d = DecodeMessage(cases[2].line);
  EXPECT_EQ(d->check, RawCheck::kCapacity);
  EXPECT_EQ(d->deviceBytes, 2000398934016ull);
  EXPECT_EQ(d->sectorBytes, 4096u);
  EXPECT_EQ(cases[3].line, "R verify 5497558138880 1048576 12345678 1 alias");
  const auto r = DecodeMessage(cases[3].line)->region;
  EXPECT_EQ(r.check, region.check);
  EXPECT_EQ(r.offset, region.offset);
  EXPECT_EQ(r.length, region.length);
  EXPECT_EQ(r.writeNs, region.writeNs);
  EXPECT_EQ(r.readNs, region.readNs);
  EXPECT_EQ(r.verdict, region.verdict);
  const auto e = DecodeMessage(cases[4].line);
  EXPECT_EQ(e->edge, EdgeKind::kCacheEnd);
  EXPECT_EQ(e->offset, 0u);
  // 3ull << 30 is written out as 3221225472 and 8u << 20 as 8388608: offset, then bytes, then
  // nanoseconds.
  EXPECT_EQ(cases[5].line, "S verify read 3221225472 8388608 280000000");
  const auto s = DecodeMessage(cases[5].line);
  EXPECT_EQ(s->check, RawCheck::kVerify);
  EXPECT_EQ(s->phase, SpeedPhase::kRead);
  EXPECT_EQ(s->offset, 3ull << 30);
  EXPECT_EQ(s->bytes, 8u << 20);
  EXPECT_EQ(s->ns, 280000000u);
  EXPECT_EQ(cases[6].line, "O verify fill");
  EXPECT_EQ(DecodeMessage(cases[6].line)->positions, PositionKind::kFill);
  const auto v = DecodeMessage(cases[7].line);
  EXPECT_EQ(v->check, RawCheck::kCapacity);
  EXPECT_EQ(v->text, "未发现虚标容量的迹象 （标称256M）") << "blanks inside the text stay";
  EXPECT_EQ(cases[8].line, "F scan 375");
  EXPECT_EQ(DecodeMessage(cases[8].line)->permille, 375u);
  // The encoder caps 1500 at 1000, while the decoder refuses 1001 outright, so a count that
  // overshoots still gives a line the other end accepts.
  EXPECT_EQ(raw::EncodeFraction(RawCheck::kVerify, 1500), "F verify 1000") << "never past whole";
  // A newline in a text would end the line early: it travels as a blank.
  EXPECT_EQ(raw::EncodeLine(MessageKind::kLine, "a\nb\rc"), "L a b c");
  EXPECT_EQ(raw::EncodeVerdict(RawCheck::kScan, "a\nb"), "V scan a b");
  // Programs hold the stick; the helper's questions about the desktop's disk service (a mount
  // point keeps its blanks) and the window's answers.
  EXPECT_EQ(DecodeMessage(raw::EncodeBusy())->kind, MessageKind::kBusy);
  // The mount point comes last so that it can run to the end of the line: the blank after
  // /dev/sdb1 separates, the one in MY STICK is text.
  const std::string unmount =
      raw::EncodeMountRequest(MessageKind::kUnmount, "/dev/sdb1", "/media/anna/MY STICK");
  EXPECT_EQ(unmount, "U /dev/sdb1 /media/anna/MY STICK");
  const auto u = DecodeMessage(unmount);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->kind, MessageKind::kUnmount);
  EXPECT_EQ(u->device, "/dev/sdb1");
  EXPECT_EQ(u->text, "/media/anna/MY STICK");
  EXPECT_EQ(DecodeMessage("M /dev/sdb1 /media/anna/STICK")->kind, MessageKind::kMount);
  std::string where;
  // Three outcomes must stay apart: yes with a path, no, and an empty optional for a line that is
  // no answer. A caller that only tests whether there is a value would take a no for a yes.
  EXPECT_EQ(raw::DecodeMountAnswer(raw::EncodeMountAnswer(true, "/media/anna/STICK 1"), &where),
            std::optional<bool>(true));
  EXPECT_EQ(where, "/media/anna/STICK 1");
  EXPECT_EQ(raw::DecodeMountAnswer(raw::EncodeMountAnswer(false), nullptr),
            std::optional<bool>(false));
  // A yes needs a path after it, and a no takes nothing more, not even a blank.
  for (const char* odd : {"", "yes ", "yess", "no ", "maybe"})
    EXPECT_FALSE(raw::DecodeMountAnswer(odd, nullptr)) << odd;
}

TEST(RawProtocol, MalformedOrUnknownLinesArePassedBy) {
  // Numbers have one accepted spelling, without sign or leading zero, and fields are parted by a
  // single blank. Range counts too: 18446744073709551616 is 2^64, one past a 64-bit offset, and
  // 4294967296 is 2^32, one past a 32-bit sector size.
  for (const char* line : {
           "",
           "L",
           "Lx",
           "X something",
           "R scan 0 1048576 1 2",  // too few fields
           "R scan 0 1048576 1 2 good extra",
           "R disk 0 1 1 1 good",  // unknown check
           "R scan 0 1 1 1 fine",
           "R scan -1 1 1 1 good",
           "R scan 01 1 1 1 good",
           "R scan 0 1 1 1  good",
           "R scan 18446744073709551616 1 1 1 good",  // overflow
           "D scan 1 4294967296",
           "D scan 1 +512",
           "E capacity middle 5",
           "E capacity real 5x",
           "S verify write 0 1",
           "S verify erase 0 1 1",
           "S verify read 0 1 1 1",
           "O verify",
           "O verify disk",
           "O verify fill extra",
           "V",
           "V scan",
           "V disk text",  // no check, no text
           "F scan",
           "F scan 1001",  // past whole
           "F scan 5 5",
           "B ",
           "U /dev/sdb1",  // no mount point
           "U  /media/x",  // no device
           "M /dev/sdb1 ",
       }) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(DecodeMessage(line));
  }
}

// A run over several sticks: each stick's messages carry its place; a stop names one or all.
TEST(RawProtocol, SticksOfABatchKeepTheirPlace) {
  const std::string line = raw::EncodeStickLine(12, raw::EncodeFraction(RawCheck::kScan, 5));
  EXPECT_EQ(line, "@12 F scan 5");
  // Decoding takes two steps, the reverse of encoding: the tag comes off first, then what is left
  // goes through DecodeMessage like any untagged line.
  const auto tagged = raw::DecodeStickLine(line);
  ASSERT_TRUE(tagged);
  EXPECT_EQ(tagged->stick, 12u);
  const auto m = DecodeMessage(tagged->message);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, MessageKind::kFraction);
  const auto end =
      DecodeMessage(raw::DecodeStickLine(raw::EncodeStickLine(0, raw::EncodeEnd(5)))->message);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->kind, MessageKind::kEnd);
  EXPECT_EQ(end->status, 5);
  // The wrapper blanks newlines itself, so a message that no encoder has been through still stays
  // on one line.
  EXPECT_EQ(raw::EncodeStickLine(3, "L a\nb"), "@3 L a b");
  // The tag must open the line, hold a plain number and be followed by a message: @1 alone is
  // refused.
  for (const char* bad : {"@", "@ L x", "@x L y", "@01 L y", "@-1 L y", "@1", "L @1 x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(raw::DecodeStickLine(bad));
  }
  EXPECT_FALSE(DecodeMessage("X"));
  EXPECT_FALSE(DecodeMessage("X -1"));

  EXPECT_EQ(raw::DecodeStop("stop"), raw::StopRequest{});
  // {false, 7} names stick 7, while a default StopRequest is the bare stop. The extra parentheses
  // keep the comma in the braces from splitting the macro's arguments.
  EXPECT_EQ(raw::DecodeStop("stop 7"), (raw::StopRequest{false, 7}));
  EXPECT_EQ(raw::EncodeStop({false, 7}), "stop 7");
  EXPECT_EQ(raw::EncodeStop({}), "stop");
  for (const char* bad : {"", "stop ", "stop x", "stop 07", "stopp", "stop 1 2", "halt"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(raw::DecodeStop(bad));
  }
}

TEST(LineSplitterTest, FindsLinesHoweverReadsCutThem) {
  // The stream has a \r\n ending, an empty line and a last line without a newline. Its 21 bytes
  // give 22 cuts: cut 6 parts \r from \n, and cuts 0 and 21 feed one empty piece.
  const std::string stream = "L one\r\nP two\n\nL three";
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::vector<std::string> lines;
    LineSplitter splitter([&](std::string_view l) { lines.emplace_back(l); });
    splitter.Feed(stream.data(), cut);
    splitter.Feed(stream.data() + cut, stream.size() - cut);
    // L three is held back at this point, since without a newline more of it could still come;
    // Finish is what delivers it.
    EXPECT_EQ(lines, (std::vector<std::string>{"L one", "P two", ""}));
    splitter.Finish();
    EXPECT_EQ(lines.back(), "L three");
  }
}

}  // namespace
}  // namespace korvane
