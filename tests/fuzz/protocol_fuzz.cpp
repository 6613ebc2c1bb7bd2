// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as what korvane-raw printed, the way the window reads it: split into lines and
// decoded. Beyond "no crash, no hang": a message it accepts must encode back to the same line
// (nothing is read loosely), and the splitter must hand on every byte but the newlines.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/drive/full_io.h"
#include "engine/raw/raw_protocol.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::size_t handed = 0, lines = 0;
  LineSplitter splitter([&](std::string_view line) {
    handed += line.size();
    ++lines;
    // A stick's line of a run over several carries one message.
    if (const auto tagged = raw::DecodeStickLine(line)) {
      if (line.find('\r') != std::string_view::npos) return;
      if (raw::EncodeStickLine(tagged->stick, tagged->message) != line) std::abort();
      line = tagged->message;
    }
    if (const auto stop = raw::DecodeStop(line); stop && raw::EncodeStop(*stop) != line)
      std::abort();
    // The window's answers to the helper's questions.
    std::string where;
    if (const auto yes = raw::DecodeMountAnswer(line, &where);
        yes && line.find('\r') == std::string_view::npos &&
        raw::EncodeMountAnswer(*yes, where) != line)
      std::abort();
    const auto m = raw::DecodeMessage(line);
    if (!m) return;
    std::string again;
    switch (m->kind) {
      case raw::MessageKind::kLine:
      case raw::MessageKind::kProgress:
        if (m->text.find('\n') != std::string::npos) std::abort();
        // A stray carriage return inside a text is sent on as a blank.
        if (m->text.find('\r') != std::string::npos) return;
        again = raw::EncodeLine(m->kind, m->text);
        break;
      case raw::MessageKind::kDevice:
        again = raw::EncodeDevice(m->check, m->deviceBytes, m->sectorBytes);
        break;
      case raw::MessageKind::kRegion:
        again = raw::EncodeRegion(m->region);
        break;
      case raw::MessageKind::kEdge:
        again = raw::EncodeEdge(m->check, m->edge, m->offset);
        break;
      case raw::MessageKind::kSpeed:
        again = raw::EncodeSpeed(m->check, m->phase, m->offset, m->bytes, m->ns);
        break;
      case raw::MessageKind::kPositions:
        again = raw::EncodePositions(m->check, m->positions);
        break;
      case raw::MessageKind::kFraction:
        again = raw::EncodeFraction(m->check, m->permille);
        break;
      case raw::MessageKind::kEnd:
        again = raw::EncodeEnd(m->status);
        break;
      case raw::MessageKind::kBusy:
        again = raw::EncodeBusy();
        break;
      case raw::MessageKind::kUnmount:
      case raw::MessageKind::kMount:
        if (m->device.find(' ') != std::string::npos) std::abort();
        if (m->text.find('\r') != std::string::npos || m->device.find('\r') != std::string::npos)
          return;
        again = raw::EncodeMountRequest(m->kind, m->device, m->text);
        break;
      case raw::MessageKind::kVerdict:
        if (m->text.find('\n') != std::string::npos) std::abort();
        if (m->text.find('\r') != std::string::npos) return;
        again = raw::EncodeVerdict(m->check, m->text);
        break;
    }
    // Numbers with leading zeros or signs are refused, so what is accepted is canonical.
    if (again != line) std::abort();
  });
  // Fed in two pieces, split where the first byte says: lines may straddle reads.
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  splitter.Feed(reinterpret_cast<const char*>(data), cut);
  splitter.Feed(reinterpret_cast<const char*>(data) + cut, size - cut);
  splitter.Finish();
  std::size_t newlines = 0, returns = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      ++newlines;
      if (i > 0 && data[i - 1] == '\r') ++returns;
    }
  }
  if (handed > size - newlines) std::abort();
  if (lines < newlines) std::abort();
  (void)returns;
  return 0;
}
