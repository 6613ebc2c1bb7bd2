// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a recovery record file, the way korvane-raw reads one as root before it
// writes a single byte to a drive. Beyond "no crash, no hang, no read outside the bytes": a record
// it accepts must hold only regions inside its drive, aligned and within the data it has, and the
// same bytes must parse the same way twice.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/raw/recovery_record.h"

using korvane::record::LoadedRecord;
using korvane::record::ParseRecord;
using korvane::record::RecordError;

namespace {

std::optional<LoadedRecord> Parse(const uint8_t* data, std::size_t size, RecordError* why) {
  return ParseRecord(
      size,
      [&](void* out, std::size_t n, uint64_t at) {
        if (at > size || n > size - at) return false;
        std::memcpy(out, data + at, n);
        return true;
      },
      why);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  RecordError why;
  const auto rec = Parse(data, size, &why);
  if (!rec) {
    if (why.problem == korvane::record::RecordProblem::kNone) std::abort();
    return 0;
  }
  if (rec->regions.size() != rec->dataOffsets.size()) std::abort();
  const uint32_t block = rec->identity.logicalBlockSize == 0 ? 1 : rec->identity.logicalBlockSize;
  for (std::size_t i = 0; i < rec->regions.size(); ++i) {
    const auto& r = rec->regions[i];
    if (r.length == 0 || r.length % block != 0 || r.offset % block != 0) std::abort();
    if (r.offset > rec->identity.sizeBytes || r.length > rec->identity.sizeBytes - r.offset)
      std::abort();
    if (rec->dataOffsets[i] > size || r.length > size - rec->dataOffsets[i]) std::abort();
  }
  RecordError again;
  const auto second = Parse(data, size, &again);
  if (!second || second->regions.size() != rec->regions.size() ||
      second->sequence != rec->sequence || second->pending != rec->pending)
    std::abort();
  return 0;
}
