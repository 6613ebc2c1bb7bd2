// SPDX-License-Identifier: GPL-3.0-or-later
// The helper's command line in one type: what the window renders, the helper parses back, and
// command lines as users type them mean what the usage says.
#include "engine/raw/invocation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::raw {
namespace {

// The tests turn lists of words into an argv, parse it and look at the Invocation that comes out;
// no helper process is started. One test goes round in a circle: it fills an Invocation, renders
// it to words, parses those words and compares the result with the start. The others begin with
// words as typed and check the parsed fields, or that the parser refuses the line by returning an
// empty optional. ParseWords puts a program name in front, since Parse takes its arguments in the
// form that main gets them.
std::optional<Invocation> ParseWords(const std::vector<std::string>& words) {
  std::vector<const char*> argv = {"korvane-raw"};
  // The array borrows the characters of words, which outlives the call to Parse. No null pointer
  // ends it, so Parse has to go by the count.
  for (const auto& w : words) argv.push_back(w.c_str());
  return Invocation::Parse(static_cast<int>(argv.size()), argv.data());
}

// Sets the checks and one target and leaves every other field at its default, so a case differs
// from a plain run only in what it sets itself.
Invocation Checks(CheckSet checks, const std::string& target) {
  Invocation inv;
  inv.checks = checks;
  inv.targets = {target};
  return inv;
}

TEST(Invocation, WhatTheWindowRendersTheHelperParsesBack) {
  using C = RawCheck;
  std::vector<Invocation> cases;
  for (const CheckSet& set : std::vector<CheckSet>{{C::kScan},
                                                   {C::kCapacity},
                                                   {C::kScan, C::kCapacity},
                                                   {C::kVerify},
                                                   {C::kScan, C::kVerify},
                                                   {C::kCapacity, C::kVerify},
                                                   {C::kScan, C::kCapacity, C::kVerify}}) {
    Invocation inv = Checks(set, "/media/anna/STICK A/.~DiverTestTemp$$$");
    inv.gui = true;
    cases.push_back(inv);
  }
  Invocation verify = Checks({C::kCapacity, C::kVerify}, "/media/anna/STICK");
  verify.limitMB = 16;
  verify.leftover = Invocation::Leftover::kFresh;
  verify.reportPath = "/home/anna/r.html";
  cases.push_back(verify);
  verify.pace = {21.5, 30.0, 80.5, 64};
  cases.push_back(verify);
  verify.pace = {};
  verify.limitMB = 0;
  verify.leftover = Invocation::Leftover::kRemove;
  cases.push_back(verify);
  EXPECT_EQ(verify.Render(), (std::vector<std::string>{"capacity+verify", "--remove", "--report",
                                                       "/home/anna/r.html", "/media/anna/STICK"}));
  verify.leftover = Invocation::Leftover::kContinue;
  cases.push_back(verify);
  Invocation repair;
  repair.action = Invocation::Action::kRepair;
  repair.gui = true;
  cases.push_back(repair);
  // The window answers the helper's questions about the desktop's disk service.
  Invocation desktop = Checks({C::kScan, C::kCapacity}, "/media/anna/STICK");
  desktop.gui = true;
  desktop.desktopMounts = true;
  cases.push_back(desktop);
  // The window's language goes along with every run.
  for (const char* language : {"zh", "en"}) {
    Invocation spoken = Checks({C::kScan, C::kCapacity}, "/dev/sdb");
    spoken.gui = true;
    spoken.language = language;
    cases.push_back(spoken);
  }
  for (const Invocation& inv : cases) {
    const std::vector<std::string> args = inv.Render();
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto back = ParseWords(args);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, inv);
  }
  EXPECT_EQ(verify.Render(), (std::vector<std::string>{"capacity+verify", "--continue", "--report",
                                                       "/home/anna/r.html", "/media/anna/STICK"}));
  Invocation quiet = Checks({C::kScan}, "/dev/sdb");
  quiet.noHistory = true;
  EXPECT_EQ(ParseWords(quiet.Render()), quiet);
  Invocation history;
  history.action = Invocation::Action::kHistory;
  history.csv = true;
  history.targets = {"AA01"};
  EXPECT_EQ(ParseWords(history.Render()), history);
  const Invocation dashed = Checks({C::kScan}, "-odd name");
  EXPECT_EQ(ParseWords(dashed.Render()), dashed);
}

// The command lines of the README and the man page, options before or after the operands.
TEST(Invocation, CommandLinesAsUsersTypeThem) {
  using C = RawCheck;
  auto inv = ParseWords({"scan+capacity", "/dev/sdb", "--report", "r.json"});
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->checks, (CheckSet{C::kScan, C::kCapacity}));
  EXPECT_EQ(inv->targets, std::vector<std::string>{"/dev/sdb"});
  EXPECT_EQ(inv->reportPath, "r.json");
  inv = ParseWords({"--gui", "verify", "--limit", "250", "--continue", "/mnt"});
  ASSERT_TRUE(inv);
  EXPECT_TRUE(inv->gui);
  EXPECT_EQ(inv->limitMB, 250u);
  EXPECT_EQ(inv->leftover, Invocation::Leftover::kContinue);
  EXPECT_EQ(inv->checks, CheckSet{C::kVerify});
  inv = ParseWords({"identify", "/media/anna/STICK"});
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->action, Invocation::Action::kIdentify);
  // --help in the language asked for; a locale's full name is taken too.
  inv = ParseWords({"--lang", "en_US.UTF-8", "--help"});
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->action, Invocation::Action::kHelp);
  EXPECT_EQ(inv->language, "en_US.UTF-8");
  for (const char* word : {"--help", "-h", "--version"}) {
    inv = ParseWords({word});
    ASSERT_TRUE(inv) << word;
    EXPECT_NE(inv->action, Invocation::Action::kChecks) << word;
  }
  // Refusals beyond the ones the helper's own test runs: a second report, a list with a target,
  // a check without one, a limit past twelve digits.
  for (const auto& words :
       std::vector<std::vector<std::string>>{{"scan", "/dev/sdb", "--report", "a", "--report", "b"},
                                             {"list", "/dev/sdb"},
                                             {"capacity"},
                                             {"verify", "--limit", "1234567890123", "/mnt"},
                                             // a pace: four plain figures, writing above 0,
                                             // whole MB of cache, only with verify
                                             {"verify", "--pace", "20,30,64", "/mnt"},
                                             {"verify", "--pace", "0,30,64,80", "/mnt"},
                                             {"verify", "--pace", "20,30,6.5,80", "/mnt"},
                                             {"verify", "--pace", "20,-3,64,80", "/mnt"},
                                             {"verify", "--pace", "20,30,64,80,", "/mnt"},
                                             {"verify", "--pace", "1e9,30,64,80", "/mnt"},
                                             {"verify", "--pace", "2000000,30,64,80", "/mnt"},
                                             {"scan", "--pace", "20,30,64,80", "/dev/sdb"},
                                             {"identify", "/dev/sdb", "--report", "a"},
                                             {"--bogus", "scan", "/dev/sdb"},
                                             {"history", "a", "b"},
                                             {"history", "--json"},
                                             {"history", "--report", "a"},
                                             {"history", "--no-history"},
                                             // Questions only go to a window that reads them.
                                             {"scan", "--desktop-mounts", "/dev/sdb"},
                                             {"--gui", "repair", "--desktop-mounts"},
                                             {"scan", "--csv", "/dev/sdb"},
                                             {"--lang"},
                                             {"scan", "/dev/sdb", "--lang"},
                                             {"--lang", "xx", "scan", "/dev/sdb"},
                                             {"--lang", "en", "--lang", "zh", "scan", "/dev/sdb"}})
    EXPECT_FALSE(ParseWords(words)) << ::testing::PrintToString(words);
}

// Several sticks for the checks (a batch), the report then a folder; never one stick twice;
// identify still takes one. The window renders a batch the helper parses back.
TEST(Invocation, TheChecksTakeSeveralSticks) {
  using C = RawCheck;
  auto inv = ParseWords({"--gui", "capacity", "/dev/sdb", "/dev/sdc", "--report", "out", "/mnt/x"});
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->targets, (std::vector<std::string>{"/dev/sdb", "/dev/sdc", "/mnt/x"}));
  EXPECT_EQ(inv->reportPath, "out");
  EXPECT_EQ(ParseWords(inv->Render()), inv);
  Invocation batch = Checks({C::kScan, C::kCapacity}, "/dev/sdb");
  batch.targets.push_back("-dashed");
  EXPECT_EQ(ParseWords(batch.Render()), batch);
  Invocation fills = Checks({C::kCapacity, C::kVerify}, "/media/a");
  fills.targets.push_back("/media/b");
  fills.limitMB = 100;
  EXPECT_EQ(ParseWords(fills.Render()), fills);
  for (const auto& words :
       std::vector<std::vector<std::string>>{{"scan", "/dev/sdb", "/dev/sdb"},
                                             {"capacity", "/dev/sdc", "/dev/sdb", "/dev/sdc"},
                                             {"identify", "/dev/sdb", "/dev/sdc"}})
    EXPECT_FALSE(ParseWords(words)) << ::testing::PrintToString(words);
}

// The history: all sticks, or one by serial or path; --csv before or after it.
TEST(Invocation, HistoryTakesAtMostOneStick) {
  // csv and targets are what the parsed words must give; an empty targets list means that no stick
  // was named.
  struct Case {
    std::vector<std::string> words;
    bool csv;
    std::vector<std::string> targets;
  };
  for (const Case& c : std::vector<Case>{{{"history"}, false, {}},
                                         {{"history", "--csv"}, true, {}},
                                         {{"--csv", "history", "AA01"}, true, {"AA01"}},
                                         {{"history", "/media/x", "--csv"}, true, {"/media/x"}}}) {
    const auto inv = ParseWords(c.words);
    ASSERT_TRUE(inv) << ::testing::PrintToString(c.words);
    EXPECT_EQ(inv->action, Invocation::Action::kHistory);
    EXPECT_EQ(inv->csv, c.csv);
    EXPECT_EQ(inv->targets, c.targets);
  }
}

}  // namespace
}  // namespace korvane::raw
