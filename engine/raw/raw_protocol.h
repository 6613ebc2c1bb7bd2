// SPDX-License-Identifier: GPL-3.0-or-later
// What Korvane's window and korvane-raw, the helper that does all raw-device work, say to each
// other. The whole protocol is in this header.
//
//   Korvane starts:  korvane-raw --gui CHECK[+CHECK…] PATH|DEVICE…  or  korvane-raw --gui repair
//                    (CHECK: a word of the list of checks, engine/checks/check_list.h; verify
//                    takes [--limit MB] [--continue|--fresh] and a PATH)
//     verify fills the free space of PATH's file system and reads it back; with capacity before
//     it in the same run, the capacity check's verdict stands for the one verify runs first.
//     The window renders these arguments from a raw::Invocation and the helper parses them back
//     into one (invocation.h): one table gives the command words, the options and the help.
//                    (directly when it is root, otherwise through pkexec)
//     Several checks run in the list's order in one run (one elevation, one guardian); one is
//     left out when the one before was stopped or left data unrestored. The lines are each
//     check's in turn; the exit status is the larger (worse) RawExit of them. scan+capacity is
//     the capacity check and then the scan over the real capacity it found; a scan without the
//     check starts with the check's quick first pass and, on a counterfeit, covers only the real
//     part. <check> below is a check's word.
//   helper → Korvane, on its standard output, one message a line:
//       "L <text>"   append <text> to the result list
//       "P <text>"   set the progress text (empty: clear it)
//       "D <check> <device bytes> <sector bytes>"
//                    a check starts on a device of that size
//       "R <check> <offset> <length> <write ns> <read ns> <verdict>"
//                    what a region of the device showed (bytes on the whole device; a time of 0
//                    was not measured)
//       "E <check> <edge> <offset>"
//                    a position a picture marks
//       "S <check> <phase> <offset> <bytes> <ns>"
//                    a speed sample: <bytes> from <offset> on took <ns> to write or read back
//                    (<phase> write or read); a check sends a bounded number of them
//       "O <check> <positions>"
//                    how to read the check's positions from here on: device (bytes on the whole
//                    device, as until told otherwise) or fill (bytes in the order the fill wrote
//                    them, where the file system does not tell where its files lie)
//       "F <check> <thousandths>"
//                    how much of the check is done, 0 to 1000: for a progress bar
//       "B"          the check did not start because programs hold the stick (its lines name
//                    them): the window may offer to try again once they are closed
//       "U <device> <mount point>"
//                    (with --desktop-mounts) unmount the stick's file system mounted there
//                    through the desktop's disk service, where that manages it; the window
//                    answers "yes" or "no" on the helper's input, and on "no" the helper
//                    unmounts it itself
//       "M <device> <mount point>"
//                    mount it again so; the window answers "yes <where>" or "no"
//       "V <check> <text>"
//                    <text>, already sent as an L line, tells how the check ended (or why it
//                    did not start): a summary of the drive repeats it
//     <check> is a check's word (scan, capacity, verify, read-scan); <verdict> good, bad,
//     unrestored, past-end, alias, zeros, changed, corrupt, unreadable, untouched or slow-read;
//     <edge> real (the real capacity of a counterfeit drive) or cache (where its fast cache ends).
//     Numbers are decimal. Anything else is ignored, so a newer helper may add messages (and an
//     older window skips D, R, E, S, O and V; it loses nothing of the list, since a V line repeats
//     an L line).
//   Korvane → helper, on the helper's standard input:
//       "stop"       finish and restore the step in hand, then end
//     End of input (Korvane closed or died) means stop as well.
//   The helper's exit status (RawExit) tells how it ended; the list lines already say it in words.
//
// Several sticks at once (korvane-raw --gui CHECKS TARGET TARGET…): one elevation for the batch,
// and one worker process per stick, with its own session, record and guardian, so that a stick
// that hangs or is pulled ends its own row only. Every message of the stick at place <n> among
// the targets (counted from 0) comes as
//       "@<n> <message>"   any message above, from that stick's worker
//       "@<n> X <status>"  that stick's worker has ended with <status> (a RawExit)
//   and the helper's own exit status is the worst of them. Korvane may send "stop <n>" to stop
//   one stick; "stop" (or the end of input) stops them all. One target keeps the untagged lines.
//
// Without --gui (a terminal or a script), the helper prints the list lines as they are, one per
// line, on standard output, and the progress on standard error when that is a terminal.
// SIGINT, SIGTERM and SIGHUP are a stop request; standard input is not watched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/checks/outcome.h"
#include "engine/raw/raw_sink.h"

namespace korvane::raw {

// RawExit, the helper's exit statuses, is in outcome.h.
// pkexec's own statuses when Korvane goes through it.
inline constexpr int kPkexecDismissed = 126;
inline constexpr int kPkexecNotAuthorized = 127;

inline constexpr std::string_view kStopCommand = "stop";

enum class MessageKind {
  kLine,
  kProgress,
  kDevice,
  kRegion,
  kEdge,
  kSpeed,
  kPositions,
  kVerdict,
  kFraction,
  kEnd,      // "X": a stick's worker ended (only inside a stick's line)
  kBusy,     // "B": programs hold the stick
  kUnmount,  // "U": unmount `text` (of `device`) through the desktop
  kMount,    // "M": mount `device` again at `text` through the desktop
};
struct Message {
  MessageKind kind = MessageKind::kLine;
  std::string text;                                // kLine, kProgress, kVerdict; U, M: mount point
  std::string device;                              // kUnmount, kMount
  RawCheck check = RawCheck::kScan;                // all but kLine and kProgress
  uint64_t deviceBytes = 0;                        // kDevice
  uint32_t sectorBytes = 0;                        // kDevice
  RegionResult region;                             // kRegion
  EdgeKind edge = EdgeKind::kRealCapacity;         // kEdge
  uint64_t offset = 0;                             // kEdge, kSpeed
  SpeedPhase phase = SpeedPhase::kWrite;           // kSpeed
  uint64_t bytes = 0;                              // kSpeed
  uint64_t ns = 0;                                 // kSpeed
  PositionKind positions = PositionKind::kDevice;  // kPositions
  uint32_t permille = 0;                           // kFraction
  int status = 0;                                  // kEnd: a RawExit
};

// One protocol line, without its newline. Texts never hold a newline: one would end the line.
std::string EncodeLine(MessageKind kind, std::string_view text);
std::string EncodeDevice(RawCheck check, uint64_t deviceBytes, uint32_t sectorBytes);
std::string EncodeRegion(const RegionResult& region);
std::string EncodeEdge(RawCheck check, EdgeKind edge, uint64_t offset);
std::string EncodeSpeed(RawCheck check, SpeedPhase phase, uint64_t offset, uint64_t bytes,
                        uint64_t ns);
std::string EncodePositions(RawCheck check, PositionKind positions);
std::string EncodeVerdict(RawCheck check, std::string_view text);
// A region's verdict as the protocol spells it (the report's JSON too).
std::string_view VerdictWord(RegionVerdict verdict);
std::string EncodeFraction(RawCheck check, uint32_t permille);
std::string EncodeEnd(int status);
std::string EncodeBusy();
std::string EncodeMountRequest(MessageKind kind, std::string_view device,
                               std::string_view mountPoint);
// The window's answer to a U or M request: yes (and where, for M) or no.
std::string EncodeMountAnswer(bool yes, std::string_view where = {});
// nullopt for a line that is no answer; else whether yes, and *where.
std::optional<bool> DecodeMountAnswer(std::string_view line, std::string* where);

// A line the helper printed, without its newline; nullopt for lines that are no message (or a
// message whose fields do not parse).
std::optional<Message> DecodeMessage(std::string_view line);

// A line of one stick in a run over several: its place among the targets and its message.
struct StickLine {
  std::size_t stick = 0;
  std::string_view message;  // points into the decoded line
};
std::string EncodeStickLine(std::size_t stick, std::string_view message);
// nullopt for a line without a stick's tag.
std::optional<StickLine> DecodeStickLine(std::string_view line);

// What a stop names: every stick, or the one at `stick`.
struct StopRequest {
  bool all = true;
  std::size_t stick = 0;
  bool operator==(const StopRequest&) const = default;
};
std::string EncodeStop(const StopRequest& request);
// nullopt for a line that is no stop.
std::optional<StopRequest> DecodeStop(std::string_view line);

}  // namespace korvane::raw
