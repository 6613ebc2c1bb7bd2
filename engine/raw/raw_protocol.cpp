// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/raw/raw_protocol.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "engine/checks/check_list.h"

namespace korvane::raw {

namespace {

// Translates between protocol messages and single text lines, in both directions. Each encoder
// writes a letter, then mostly a check's word and decimal fields; DecodeMessage picks the case by
// that letter and takes the same fields in the same order. The tables serve both ways: a word's
// place is its enumerator's numeric value, so reordering either side alone changes what a line
// means. Free text passes through AppendText, which keeps a message on one line. Decoding is
// strict: a wrong field count, unknown word or malformed number gives nullopt, never a partly
// filled result.
constexpr std::array<std::string_view, 11> kVerdictWords = {
    "good",    "bad",     "unrestored", "past-end",  "alias",    "zeros",
    "changed", "corrupt", "unreadable", "untouched", "slow-read"};
constexpr std::array<std::string_view, 2> kEdgeWords = {"real", "cache"};
constexpr std::array<std::string_view, 2> kPhaseWords = {"write", "read"};
constexpr std::array<std::string_view, 2> kPositionWords = {"device", "fill"};

template <typename Enum, std::size_t N>
std::string_view WordOf(const std::array<std::string_view, N>& words, Enum value) {
  const auto i = static_cast<std::size_t>(value);
  // A value beyond the table becomes "?", which is in no table, so EnumOf refuses the line on the
  // other side.
  return i < N ? words[i] : std::string_view("?");
}

template <typename Enum, std::size_t N>
bool EnumOf(const std::array<std::string_view, N>& words, std::string_view word, Enum* out) {
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i] == word) {
      *out = static_cast<Enum>(i);
      return true;
    }
  }
  return false;
}

bool CheckOf(std::string_view word, RawCheck* out) {
  const auto check = checks::CheckOfWord(word);
  // An unknown word leaves *out as it was.
  if (check) *out = *check;
  return check.has_value();
}

// Plain decimal only: no sign, no leading zero, so every number has one spelling.
template <typename Int>
bool NumberOf(std::string_view word, Int* out) {
  // "0" passes, while "" and "007" are refused here.
  if (word.empty() || (word.size() > 1 && word[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), *out);
  // Both tests are needed: "12x" parses without an error but stops before the end, and a number
  // too large for Int sets ec. The callers pass unsigned types, for which from_chars takes no
  // minus sign.
  return ec == std::errc() && end == word.data() + word.size();
}

// The fields after the message letter, split at single blanks.
std::vector<std::string_view> Fields(std::string_view rest) {
  std::vector<std::string_view> out;
  while (true) {
    const auto blank = rest.find(' ');
    // Two blanks in a row or a trailing one give an empty field, which then fails as a number or a
    // word; an empty rest gives one empty field. The views point into the caller's line.
    out.push_back(rest.substr(0, blank));
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  return out;
}

std::string Number(uint64_t n) {
  return std::to_string(n);
}

void AppendText(std::string& out, std::string_view text) {
  // Replaces one character by one, so "a\nb" becomes "a b" and a text cannot start a second
  // message.
  for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
}

}  // namespace

std::string_view VerdictWord(RegionVerdict verdict) {
  return WordOf(kVerdictWords, verdict);
}

std::string EncodeLine(MessageKind kind, std::string_view text) {
  std::string out = kind == MessageKind::kProgress ? "P " : "L ";
  AppendText(out, text);
  return out;
}

std::string EncodeVerdict(RawCheck check, std::string_view text) {
  std::string out = "V " + std::string(checks::InfoOf(check).word) + " ";
  AppendText(out, text);
  return out;
}

std::string EncodeFraction(RawCheck check, uint32_t permille) {
  // Capped because DecodeMessage refuses more than 1000: a permille of 1003 is sent as 1000.
  return "F " + std::string(checks::InfoOf(check).word) + " " + Number(std::min(permille, 1000u));
}

std::string EncodeDevice(RawCheck check, uint64_t deviceBytes, uint32_t sectorBytes) {
  return "D " + std::string(checks::InfoOf(check).word) + " " + Number(deviceBytes) + " " +
         Number(sectorBytes);
}

std::string EncodeRegion(const RegionResult& r) {
  // Six fields, in the order that case 'R' of DecodeMessage reads them; change both together.
  return "R " + std::string(checks::InfoOf(r.check).word) + " " + Number(r.offset) + " " +
         Number(r.length) + " " + Number(r.writeNs) + " " + Number(r.readNs) + " " +
         std::string(WordOf(kVerdictWords, r.verdict));
}

std::string EncodeEdge(RawCheck check, EdgeKind edge, uint64_t offset) {
  return "E " + std::string(checks::InfoOf(check).word) + " " +
         std::string(WordOf(kEdgeWords, edge)) + " " + Number(offset);
}

std::string EncodeSpeed(RawCheck check, SpeedPhase phase, uint64_t offset, uint64_t bytes,
                        uint64_t ns) {
  return "S " + std::string(checks::InfoOf(check).word) + " " +
         std::string(WordOf(kPhaseWords, phase)) + " " + Number(offset) + " " + Number(bytes) +
         " " + Number(ns);
}

std::string EncodePositions(RawCheck check, PositionKind positions) {
  return "O " + std::string(checks::InfoOf(check).word) + " " +
         std::string(WordOf(kPositionWords, positions));
}

std::string EncodeEnd(int status) {
  // Keeps the low eight bits, so the number fits the uint8_t that DecodeMessage reads it into; -1
  // is sent as 255.
  return "X " + Number(static_cast<uint64_t>(status & 0xff));
}

std::string EncodeStickLine(std::size_t stick, std::string_view message) {
  // Wraps a line that is already encoded: stick 2 with "F scan 500" gives "@2 F scan 500".
  std::string out = "@" + Number(stick) + " ";
  AppendText(out, message);
  return out;
}

std::optional<StickLine> DecodeStickLine(std::string_view line) {
  if (line.empty() || line[0] != '@') return std::nullopt;
  const auto blank = line.find(' ');
  StickLine out;
  // The missing blank is tested first, as the length blank - 1 relies on it. For "@12 B" the blank
  // is at 3 and the two characters from 1 are "12"; "@ B" gives an empty number and is refused.
  if (blank == std::string_view::npos || !NumberOf(line.substr(1, blank - 1), &out.stick))
    return std::nullopt;
  // The message is not examined here and may be empty; DecodeMessage is what parses it.
  out.message = line.substr(blank + 1);
  return out;
}

std::string EncodeStop(const StopRequest& request) {
  return request.all ? std::string(kStopCommand)
                     : std::string(kStopCommand) + " " + Number(request.stick);
}

std::optional<StopRequest> DecodeStop(std::string_view line) {
  // The bare word yields the default request, which stops every stick.
  if (line == kStopCommand) return StopRequest{};
  // The size must cover the word, a blank and at least one digit, so "stop " is refused. It is
  // tested before the character after the word is read, which keeps that index in range.
  if (!line.starts_with(kStopCommand) || line.size() < kStopCommand.size() + 2 ||
      line[kStopCommand.size()] != ' ')
    return std::nullopt;
  StopRequest out{false, 0};
  if (!NumberOf(line.substr(kStopCommand.size() + 1), &out.stick)) return std::nullopt;
  return out;
}

std::string EncodeBusy() {
  return "B";
}

std::string EncodeMountRequest(MessageKind kind, std::string_view device,
                               std::string_view mountPoint) {
  // The device goes first because the decoder splits at the first blank: it must hold none, while
  // the mount point may.
  std::string out = kind == MessageKind::kMount ? "M " : "U ";
  AppendText(out, device);
  out += ' ';
  AppendText(out, mountPoint);
  return out;
}

std::string EncodeMountAnswer(bool yes, std::string_view where) {
  std::string out = yes ? "yes" : "no";
  // A place is sent only with a yes, since DecodeMountAnswer accepts "no" only as the whole line.
  if (yes && !where.empty()) {
    out += ' ';
    AppendText(out, where);
  }
  return out;
}

std::optional<bool> DecodeMountAnswer(std::string_view line, std::string* where) {
  if (line == "no") return false;
  // A bare yes leaves *where untouched, so a caller that needs to tell the two forms apart must
  // clear it first.
  if (line == "yes") return true;
  // "yes " with nothing after the blank is no answer.
  if (line.starts_with("yes ") && line.size() > 4) {
    if (where != nullptr) *where = std::string(line.substr(4));
    return true;
  }
  return std::nullopt;
}

std::optional<Message> DecodeMessage(std::string_view line) {
  // Comes before the shape test below, which would refuse a line of one character.
  if (line == "B") {
    Message busy;
    busy.kind = MessageKind::kBusy;
    return busy;
  }
  // Makes line[1] and substr(2) valid for what follows. A tagged line such as "@2 B" fails here
  // too, so the tag has to be taken off with DecodeStickLine first.
  if (line.size() < 2 || line[1] != ' ') return std::nullopt;
  Message m;
  const std::string_view rest = line.substr(2);
  switch (line[0]) {
    case 'L':
    case 'P':
      m.kind = line[0] == 'L' ? MessageKind::kLine : MessageKind::kProgress;
      // Taken whole, blanks included; it may be empty, as in "P ", which clears the progress text.
      m.text = std::string(rest);
      return m;
    case 'D': {
      const auto f = Fields(rest);
      m.kind = MessageKind::kDevice;
      // The count comes first in the chain because the indexing after it relies on it; the other
      // cases built on Fields do the same.
      if (f.size() != 3 || !CheckOf(f[0], &m.check) || !NumberOf(f[1], &m.deviceBytes) ||
          !NumberOf(f[2], &m.sectorBytes))
        return std::nullopt;
      return m;
    }
    case 'R': {
      const auto f = Fields(rest);
      m.kind = MessageKind::kRegion;
      RegionResult& r = m.region;
      if (f.size() != 6 || !CheckOf(f[0], &r.check) || !NumberOf(f[1], &r.offset) ||
          !NumberOf(f[2], &r.length) || !NumberOf(f[3], &r.writeNs) || !NumberOf(f[4], &r.readNs) ||
          !EnumOf(kVerdictWords, f[5], &r.verdict))
        return std::nullopt;
      // The check is parsed into the region, then copied so that m.check holds for this kind as
      // well.
      m.check = r.check;
      return m;
    }
    case 'U':
    case 'M': {
      // The device holds no blank; the mount point is the rest, blanks and all.
      const auto blank = rest.find(' ');
      // Refuses an empty device or an empty mount point. "/dev/sdb1 /media/MY STICK" splits into
      // "/dev/sdb1" and "/media/MY STICK".
      if (blank == std::string_view::npos || blank == 0 || blank + 1 >= rest.size())
        return std::nullopt;
      m.kind = line[0] == 'U' ? MessageKind::kUnmount : MessageKind::kMount;
      m.device = std::string(rest.substr(0, blank));
      m.text = std::string(rest.substr(blank + 1));
      return m;
    }
    case 'V': {
      const auto blank = rest.find(' ');
      m.kind = MessageKind::kVerdict;
      // Only the first blank splits, so the text keeps its own. That blank is required even when
      // the text is empty.
      if (blank == std::string_view::npos || !CheckOf(rest.substr(0, blank), &m.check))
        return std::nullopt;
      m.text = std::string(rest.substr(blank + 1));
      return m;
    }
    case 'F': {
      const auto f = Fields(rest);
      m.kind = MessageKind::kFraction;
      // The bound is checked here too, so a reader can rely on 0 to 1000 whatever was sent.
      if (f.size() != 2 || !CheckOf(f[0], &m.check) || !NumberOf(f[1], &m.permille) ||
          m.permille > 1000)
        return std::nullopt;
      return m;
    }
    case 'E': {
      const auto f = Fields(rest);
      m.kind = MessageKind::kEdge;
      if (f.size() != 3 || !CheckOf(f[0], &m.check) || !EnumOf(kEdgeWords, f[1], &m.edge) ||
          !NumberOf(f[2], &m.offset))
        return std::nullopt;
      return m;
    }
    case 'S': {
      const auto f = Fields(rest);
      m.kind = MessageKind::kSpeed;
      // Five fields: check, phase, offset, bytes and time, as EncodeSpeed writes them.
      if (f.size() != 5 || !CheckOf(f[0], &m.check) || !EnumOf(kPhaseWords, f[1], &m.phase) ||
          !NumberOf(f[2], &m.offset) || !NumberOf(f[3], &m.bytes) || !NumberOf(f[4], &m.ns))
        return std::nullopt;
      return m;
    }
    case 'O': {
      const auto f = Fields(rest);
      m.kind = MessageKind::kPositions;
      if (f.size() != 2 || !CheckOf(f[0], &m.check) || !EnumOf(kPositionWords, f[1], &m.positions))
        return std::nullopt;
      return m;
    }
    case 'X': {
      m.kind = MessageKind::kEnd;
      uint8_t status = 0;  // exit statuses are 0 to 255
      // The whole rest must be one number: "256" overflows the uint8_t and "3 " has a character
      // left over, so both are refused.
      if (!NumberOf(rest, &status)) return std::nullopt;
      m.status = status;
      return m;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace korvane::raw
