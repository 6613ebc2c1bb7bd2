// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/map/answer.h"

#include <algorithm>

#include "engine/checks/check_list.h"
#include "engine/checks/outcome.h"
#include "engine/drive/text_format.h"
#include "engine/i18n/tr.h"
#include "engine/map/map_words.h"

namespace korvane::map {

namespace {

bool Ran(unsigned checks, RawCheck check) {
  return (checks & (1u << static_cast<unsigned>(check))) != 0;
}

// A loss is never rounded away; a real capacity is never rounded up.
std::string SizeUp(uint64_t bytes) {
  return SizeText((bytes + kMiB - 1) / kMiB * kMiB);
}
std::string SizeDown(uint64_t bytes) {
  return SizeText(bytes / kMiB * kMiB);
}

Answer Make(Answer::Tone tone, std::string headline, std::string advice = {},
            Answer::Action action = Answer::Action::kNone) {
  return {tone, std::move(headline), std::move(advice), action};
}

}  // namespace

Answer AnswerOf(const DriveMap& map, unsigned checks, int status) {
  using Tone = Answer::Tone;
  if (checks == 0) return {};
  uint64_t bad = 0, counterfeit = 0, notRestored = 0, slow = 0;
  bool tested = false;  // some check reported on some stretch
  std::string reason;   // the last thing the run's checks said
  for (const checks::CheckInfo& info : checks::AllChecks()) {
    if (!Ran(checks, info.id)) continue;
    const CheckTotals& t = map.totals(info.id);
    // Checks cover the same MiBs: the one that found most tells how much.
    bad = std::max(bad, t.badBytes);
    counterfeit = std::max(counterfeit, t.counterfeitBytes);
    notRestored = std::max(notRestored, t.notRestoredBytes);
    slow = std::max(slow, t.slowReadBytes);
    tested = tested || t.goodBytes + t.badBytes + t.counterfeitBytes + t.slowReadBytes > 0;
  }
  for (const auto& [check, text] : map.verdicts())
    if (Ran(checks, check)) reason = text;
  const uint64_t claimed = map.deviceBytes();

  if (status == raw::kExitNotRestored || notRestored > 0)
    return Make(Tone::kBad, FillIn(words::AnswerNotRestored(), {SizeUp(notRestored)}),
                words::AnswerNotRestoredAdvice());

  // The band answers the run just ended: an edge an earlier run marked is the map's to show.
  uint64_t real = 0;
  for (const EdgeMark& e : map.edges())
    if (e.kind == EdgeKind::kRealCapacity && Ran(checks, e.check)) real = e.offset;
  if (real == 0 && counterfeit > 0 && counterfeit < claimed) real = claimed - counterfeit;
  if (real > 0 || counterfeit > 0) {
    if (real == 0)
      return Make(Tone::kBad, FillIn(words::AnswerFakeNoSize(), {SizeText(claimed)}),
                  words::AnswerFakeNoSizeAdvice(), Answer::Action::kSaveReport);
    return Make(Tone::kBad, FillIn(words::AnswerFake(), {SizeText(claimed), SizeDown(real)}),
                FillIn(words::AnswerFakeAdvice(), {SizeDown(real)}), Answer::Action::kSaveReport);
  }

  if (bad > 0) {
    // The read-only scan's finding is a read that failed; the others', data not kept.
    const bool unreadable =
        Ran(checks, RawCheck::kReadScan) && map.totals(RawCheck::kReadScan).badBytes == bad;
    return Make(Tone::kBad,
                FillIn(unreadable ? words::AnswerUnreadable() : words::AnswerBad(), {SizeUp(bad)}),
                words::AnswerBadAdvice(), Answer::Action::kSaveReport);
  }

  if (status == raw::kExitStopped)
    return Make(Tone::kWarn, words::AnswerStopped(), words::AnswerStoppedAdvice());
  if (reason.empty()) reason = words::AnswerNoReason();
  if (status == raw::kExitCannotRun || status == raw::kExitUsage || !tested)
    return Make(Tone::kWarn,
                FillIn(tested ? words::AnswerUnfinished() : words::AnswerNotTested(), {reason}));
  // Faults said that the map has no place for.
  if (status == raw::kExitDriveFaults)
    return Make(Tone::kBad, FillIn(words::AnswerFaults(), {reason}), {},
                Answer::Action::kSaveReport);

  if (slow > 0)
    return Make(Tone::kWarn, FillIn(words::AnswerSlow(), {SizeUp(slow)}),
                words::AnswerSlowAdvice());

  // Only what writes a different thing to every place tells a fake: the scan's patterns read
  // back fine from a stick that wraps.
  const bool genuine = Ran(checks, RawCheck::kCapacity) || Ran(checks, RawCheck::kVerify);
  const std::string noFakeCheck =
      FillIn(words::AnswerNoFakeCheck(), {checks::NameOf(RawCheck::kCapacity)});
  if (Ran(checks, RawCheck::kScan))
    return genuine ? Make(Tone::kGood, FillIn(words::AnswerGenuineAll(), {SizeText(claimed)}))
                   : Make(Tone::kGood, FillIn(words::AnswerAllGood(), {SizeText(claimed)}),
                          noFakeCheck);
  if (Ran(checks, RawCheck::kVerify))
    return Make(Tone::kGood, FillIn(words::AnswerGenuineFilled(),
                                    {SizeDown(map.totals(RawCheck::kVerify).goodBytes)}));
  if (Ran(checks, RawCheck::kCapacity))
    return Make(Tone::kGood, FillIn(words::AnswerGenuineClaim(), {SizeText(claimed)}),
                FillIn(words::AnswerSpotChecked(), {checks::NameOf(RawCheck::kScan)}));
  return Make(Tone::kGood, FillIn(words::AnswerAllReadable(), {SizeText(claimed)}), noFakeCheck);
}

}  // namespace korvane::map
