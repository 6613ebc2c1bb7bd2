// SPDX-License-Identifier: GPL-3.0-or-later
// The record file's bytes: header slots, region tables, patterns, and the checks on reading.
#include <algorithm>
#include <cstring>

#include "engine/raw/probe_pattern.h"
#include "engine/raw/record_internal.h"
#include "engine/raw/recovery_record.h"

namespace korvane::record {

using namespace internal;

namespace {

// Turns record headers and region tables into bytes and back, and rebuilds the test patterns they
// name. ParseRecord reads both header slots, keeps the valid one with the higher sequence and,
// only if that one is pending, reads the region table stored behind the saved data. A slot's hash
// is checked before its numbers steer the next read, the table's hash before its entries are used,
// and then each entry against the drive's size and block. EncodeHeader and DecodeHeader must keep
// the same fields in the same order, as must EncodeTable and the loop in ParseRecord.
constexpr char kMagic[8] = {'K', 'O', 'R', 'V', 'R', 'E', 'C', '\0'};
constexpr uint32_t kVersion = 1;
constexpr std::size_t kMaxText = 255;

// Little-endian field writer and reader over a byte string.
struct Writer {
  std::string out;
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
  }
  void Bytes(const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
  void Text(const std::string& s) {
    // The length is stored in one byte, so longer text is cut: 300 characters become 255, and the
    // short form is what reads back.
    const std::string t = s.substr(0, kMaxText);
    out += static_cast<char>(t.size());
    out += t;
  }
};

struct Reader {
  const uint8_t* p;
  std::size_t n, at = 0;
  bool ok = true;
  bool Take(std::size_t k) {
    // One short read clears ok for good, and later reads then give zero or empty. A caller can
    // read a run of fields and test ok once at the end. As at never passes n, the subtraction
    // cannot wrap.
    if (!ok || n - at < k) return ok = false;
    return true;
  }
  uint32_t U32() {
    if (!Take(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{p[at + i]} << (8 * i);
    at += 4;
    return v;
  }
  uint64_t U64() {
    if (!Take(8)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t{p[at + i]} << (8 * i);
    at += 8;
    return v;
  }
  void Bytes(void* out, std::size_t k) {
    if (!Take(k)) return;
    std::memcpy(out, p + at, k);
    at += k;
  }
  std::string Text() {
    if (!Take(1)) return {};
    const std::size_t k = p[at++];
    if (!Take(k)) return {};
    std::string s(reinterpret_cast<const char*>(p + at), k);
    at += k;
    return s;
  }
};

}  // namespace

std::string internal::EncodeHeader(const Header& h) {
  Writer w;
  w.Bytes(kMagic, sizeof kMagic);
  w.U32(kVersion);
  w.U32(h.pending ? 1 : 0);
  w.U64(h.sequence);
  w.U32(h.area);
  w.U64(h.areaBytes);
  w.U32(h.regionCount);
  w.U64(h.dataBytes);
  w.Bytes(h.tableHash.data(), h.tableHash.size());
  w.U32(h.identity.major);
  w.U32(h.identity.minor);
  w.U64(h.identity.sizeBytes);
  w.U32(h.identity.logicalBlockSize);
  w.Text(h.identity.serial);
  w.Text(h.identity.model);
  w.Text(h.identity.vendor);
  w.Text(h.identity.fsUuid);
  const Digest sum = Sha256Of(w.out.data(), w.out.size());
  w.Bytes(sum.data(), sum.size());
  // Pads without cutting: the fixed fields take 100 bytes, four texts at most 4 * 256 = 1024 and
  // the hash 32, so 1156 of 4096. New fields must keep the sum within the slot.
  w.out.resize(kSlotBytes, '\0');
  return w.out;
}

RecordProblem internal::DecodeHeader(const uint8_t* slot, Header* h) {
  Reader r{slot, kSlotBytes};
  char magic[8];
  r.Bytes(magic, sizeof magic);
  // Magic and version are judged before the hash, so a slot of zeros that was not yet written
  // reports kBadMagic and not a checksum error.
  if (std::memcmp(magic, kMagic, sizeof magic) != 0) return RecordProblem::kBadMagic;
  if (r.U32() != kVersion) return RecordProblem::kBadVersion;
  const uint32_t state = r.U32();
  h->pending = state == 1;
  h->sequence = r.U64();
  h->area = r.U32();
  h->areaBytes = r.U64();
  h->regionCount = r.U32();
  h->dataBytes = r.U64();
  r.Bytes(h->tableHash.data(), h->tableHash.size());
  h->identity.major = r.U32();
  h->identity.minor = r.U32();
  h->identity.sizeBytes = r.U64();
  h->identity.logicalBlockSize = r.U32();
  h->identity.serial = r.Text();
  h->identity.model = r.Text();
  h->identity.vendor = r.Text();
  h->identity.fsUuid = r.Text();
  // The texts vary in length, so the hash's place is known only after reading them. The padding
  // behind the hash is not covered by it.
  const std::size_t covered = r.at;
  Digest stored{};
  r.Bytes(stored.data(), stored.size());
  if (!r.ok || Sha256Of(slot, covered) != stored) return RecordProblem::kHeaderChecksum;
  if (state > 1 || h->area > 1) return RecordProblem::kHeaderInvalid;
  return RecordProblem::kNone;
}

std::string internal::EncodeTable(const std::vector<Region>& regions) {
  Writer w;
  for (const Region& r : regions) {
    w.U64(r.offset);
    w.U32(r.length);
    w.U32(r.pattern.kind);
    w.U64(r.pattern.seed);
    w.Bytes(r.hash.data(), r.hash.size());
  }
  return w.out;
}

bool FillPattern(const Pattern& pattern, uint64_t deviceOffset, uint8_t* out, std::size_t length) {
  switch (pattern.kind) {
    case kPatternFill:
      std::memset(out, static_cast<int>(pattern.seed & 0xff), length);
      return true;
    case kPatternProbe: {
      const uint32_t block = ProbeBlockOf(pattern.seed);
      // The lower limit also keeps a block of 0 away from the two divisions that follow.
      if (block < 512 || block > (1u << 20) || deviceOffset % block != 0 || length % block != 0)
        return false;
      FillProbe(ProbeSaltOf(pattern.seed), deviceOffset, block, out, length);
      return true;
    }
    default:
      // ParseRecord does not check the kind, so an unknown one from a file is turned down here,
      // with out untouched.
      return false;
  }
}

std::optional<LoadedRecord> ParseRecord(
    uint64_t fileBytes, const std::function<bool(void* out, std::size_t n, uint64_t at)>& readAt,
    RecordError* why) {
  auto fail = [why](RecordProblem problem, uint32_t region = 0) -> std::optional<LoadedRecord> {
    if (why != nullptr) {
      why->problem = problem;
      why->region = region;
    }
    return std::nullopt;
  };
  std::vector<uint8_t> slots(2 * kSlotBytes, 0);
  if (fileBytes < kAreasStart || !readAt(slots.data(), slots.size(), 0))
    return fail(RecordProblem::kTruncated);
  Header best;
  bool found = false;
  RecordProblem reason = RecordProblem::kNone;
  for (int s = 0; s < 2; ++s) {
    Header h;
    const RecordProblem r = DecodeHeader(slots.data() + s * kSlotBytes, &h);
    if (r != RecordProblem::kNone) {
      // With both slots bad, the first slot's reason is the one reported.
      if (reason == RecordProblem::kNone) reason = r;
      continue;
    }
    if (!found || h.sequence > best.sequence) best = h;
    found = true;
  }
  if (!found) return fail(reason);

  LoadedRecord rec;
  rec.identity = best.identity;
  rec.pending = best.pending;
  rec.sequence = best.sequence;
  if (!best.pending) return rec;

  const uint64_t tableBytes = uint64_t{best.regionCount} * kEntryBytes;
  // These limits also keep the sum from wrapping: the area is 0 or 1, and areaBytes and dataBytes
  // stay within 2^40.
  if (best.regionCount == 0 || best.regionCount > kMaxRegionsPerBatch ||
      best.areaBytes > (uint64_t{1} << 40) || best.dataBytes > best.areaBytes ||
      AreaStart(best.area, best.areaBytes) + best.dataBytes + tableBytes > fileBytes)
    return fail(RecordProblem::kHeaderInvalid);
  const uint64_t start = AreaStart(best.area, best.areaBytes);
  std::vector<uint8_t> table(tableBytes);
  if (!readAt(table.data(), table.size(), start + best.dataBytes))
    return fail(RecordProblem::kTruncated);
  if (Sha256Of(table.data(), table.size()) != best.tableHash)
    return fail(RecordProblem::kTableChecksum);
  Reader r{table.data(), table.size()};
  // A stored block size of 0 counts as 1, so the remainders below never divide by zero.
  const uint32_t block = std::max<uint32_t>(best.identity.logicalBlockSize, 1);
  uint64_t at = 0;
  for (uint32_t i = 0; i < best.regionCount; ++i) {
    Region g;
    g.offset = r.U64();
    g.length = r.U32();
    g.pattern.kind = r.U32();
    g.pattern.seed = r.U64();
    r.Bytes(g.hash.data(), g.hash.size());
    if (g.length == 0 || g.length > kMaxRegionBytes || g.length % block != 0 ||
        g.offset % block != 0 || g.offset > best.identity.sizeBytes ||
        g.length > best.identity.sizeBytes - g.offset)
      return fail(RecordProblem::kRegionOutOfBounds, i);
    // The saved pieces lie end to end, so their running total must stay inside dataBytes; beyond
    // it a piece would overlap the table.
    if (at + g.length > best.dataBytes) return fail(RecordProblem::kTableInvalid);
    rec.regions.push_back(g);
    rec.dataOffsets.push_back(start + at);
    at += g.length;
  }
  return rec;
}

}  // namespace korvane::record
