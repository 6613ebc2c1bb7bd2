// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/emulated_stick.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace korvane {

namespace {

// Answers transfers from memory: bytes below the real size come from 1 MiB chunks, bytes past it
// from the chosen fake behaviour and an optional block cache. Read and Write first let Refusal
// rule on the transfer, then split it at realBytes between the two halves. Content nobody wrote is
// computed from seed and position, so it takes no memory and reads the same each time. The public
// calls that touch changing state lock mu_, and the private helpers count on it being held.
uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Bytes that depend on the position and a seed: what a stick held before, or garbage.
void Noise(uint64_t seed, uint64_t pos, uint8_t* out, std::size_t n) {
  for (std::size_t i = 0; i < n;) {
    // Words are counted from position 0, not from the start of the request, so a byte is the same
    // however a transfer is cut. With pos 13 and n 10: word 1 from byte 5 gives 3 bytes, then word
    // 2 from byte 0 gives the other 7.
    const uint64_t word = (pos + i) / 8;
    const uint64_t v = Mix(seed * 0x9E3779B97F4A7C15ull ^ word);
    const std::size_t from = (pos + i) % 8;
    const std::size_t take = std::min<std::size_t>(8 - from, n - i);
    std::memcpy(out + i, reinterpret_cast<const uint8_t*>(&v) + from, take);
    i += take;
  }
}

}  // namespace

EmulatedStick::EmulatedStick(const Options& options) : o_(options) {
  // From here on realBytes never exceeds announcedBytes, which the splitting in Read and Write
  // relies on. When both are equal, nothing is ever past the real size and the fake mode has no
  // effect.
  if (o_.realBytes == 0 || o_.realBytes > o_.announcedBytes) o_.realBytes = o_.announcedBytes;
  // Refusal takes remainders by this value, so it must not be zero.
  if (o_.sectorBytes == 0) o_.sectorBytes = 512;
}

bool EmulatedStick::Hits(const std::vector<Range>& ranges, uint64_t offset,
                         std::size_t length) const {
  // Both are inclusive MiB numbers. 1024 bytes at 1 MiB - 512 give first 0 and last 1, so a fault
  // on either MiB hits.
  const uint64_t first = offset / kChunk, last = (offset + length - 1) / kChunk;
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const Range& r) { return first <= r.last && last >= r.first; });
}

void EmulatedStick::Initial(uint64_t pos, uint8_t* out, std::size_t n) const {
  Noise(o_.seed, pos, out, n);
}

std::vector<uint8_t>& EmulatedStick::Chunk(uint64_t index) {
  auto it = chunks_.find(index);
  if (it == chunks_.end()) {
    // The whole MiB gets its initial content before the first write lands, so the bytes around a
    // small write still read as they did before.
    std::vector<uint8_t> data(kChunk);
    Initial(index * kChunk, data.data(), kChunk);
    it = chunks_.emplace(index, std::move(data)).first;
  }
  return it->second;
}

void EmulatedStick::ReadReal(uint64_t pos, uint8_t* out, std::size_t n) const {
  while (n > 0) {
    const uint64_t index = pos / kChunk, at = pos % kChunk;
    const std::size_t take = std::min<std::size_t>(n, kChunk - at);
    // A MiB never written is computed, not stored: reading a large stick allocates nothing, and
    // this method can stay const.
    if (auto it = chunks_.find(index); it != chunks_.end())
      std::memcpy(out, it->second.data() + at, take);
    else
      Initial(pos, out, take);
    pos += take, out += take, n -= take;
  }
}

// Goes MiB by MiB so that a bad one spoils only its own part: a write over MiBs 2 to 4 with 3 bad
// stores 2 and 4, and Write still reports success.
void EmulatedStick::WriteReal(uint64_t pos, const uint8_t* in, std::size_t n) {
  while (n > 0) {
    const uint64_t index = pos / kChunk, at = pos % kChunk;
    const std::size_t take = std::min<std::size_t>(n, kChunk - at);
    // A bad MiB keeps what it held.
    if (std::find(o_.badMiBs.begin(), o_.badMiBs.end(), index) == o_.badMiBs.end())
      std::memcpy(Chunk(index).data() + at, in, take);
    pos += take, in += take, n -= take;
  }
}

void EmulatedStick::ReadPast(uint64_t pos, uint8_t* out, std::size_t n) const {
  while (n > 0) {
    const uint64_t block = pos / kBlock, at = pos % kBlock;
    const std::size_t take = std::min<std::size_t>(n, kBlock - at);
    // A cached block hides what the fake would answer, so recent writes past the real size read
    // back correctly until they are evicted. Reading does not renew a block's place in the order.
    if (auto it = cache_.find(block); it != cache_.end()) {
      std::memcpy(out, it->second.first.data() + at, take);
    } else {
      switch (o_.fake) {
        case Fake::kWrap:
          // With 8 MiB real, position 9 MiB reads the real store at 1 MiB.
          ReadReal(pos % o_.realBytes, out, take);
          break;
        case Fake::kDropGarbage:
          // The changed seed keeps this garbage apart from the initial content. It does not depend
          // on what was written, and it repeats on every read.
          Noise(o_.seed ^ 0x5bd1e995, pos, out, take);
          break;
        default:
          std::memset(out, 0, take);
      }
    }
    pos += take, out += take, n -= take;
  }
}

void EmulatedStick::WritePast(uint64_t pos, const uint8_t* in, std::size_t n) {
  while (n > 0) {
    const uint64_t block = pos / kBlock, at = pos % kBlock;
    const std::size_t take = std::min<std::size_t>(n, kBlock - at);
    // Done whether or not there is a cache: the data at the aliased low address is overwritten at
    // once, even while the cache answers for the high one.
    if (o_.fake == Fake::kWrap) WriteReal(pos % o_.realBytes, in, take);
    if (o_.cacheBytes >= kBlock) {
      std::vector<uint8_t> whole(kBlock);
      // Starts from what a read would return now, so a partial write merges with the rest of the
      // block. This has to come before the old cache entry is erased below.
      ReadPast(block * kBlock, whole.data(), kBlock);
      std::memcpy(whole.data() + at, in, take);
      // A rewritten block moves to the recent end. Its list node goes first, because the iterator
      // to it is held in the map entry.
      if (auto it = cache_.find(block); it != cache_.end()) {
        cacheOrder_.erase(it->second.second);
        cache_.erase(it);
      }
      cacheOrder_.push_back(block);
      cache_.emplace(block, std::make_pair(std::move(whole), std::prev(cacheOrder_.end())));
      // cacheBytes 10000 makes room for 2 blocks, so a third one pushes out the least recently
      // written. The limit is at least 1 here, so the block just added stays.
      while (cache_.size() > o_.cacheBytes / kBlock) {
        cache_.erase(cacheOrder_.front());
        cacheOrder_.pop_front();
      }
    }
    pos += take, in += take, n -= take;
  }
}

// Why a transfer fails before it starts (0: it does not), as the kernel would say it.
int EmulatedStick::Refusal(const std::vector<Range>& faults, uint64_t offset,
                           std::size_t length) const {
  if (pulled_) return ENODEV;
  if (offset % o_.sectorBytes != 0 || length % o_.sectorBytes != 0) return EINVAL;
  // A transfer of no bytes touches no MiB, and the last byte Hits works out would lie before the
  // offset.
  if (length > 0 && Hits(faults, offset, length)) return EIO;
  return 0;
}

IoResult EmulatedStick::Read(uint64_t offset, void* buffer, std::size_t length) {
  std::unique_lock lock(mu_);
  uint64_t delayUs = 0;
  for (SlowRange& slow : slowReads_) {
    if (!Hits({slow.range}, offset, length)) continue;
    // Counted under the MiB where the read starts, even if it reaches into the next. With times 2,
    // the first two such reads are delayed and the third is not. Delays of overlapping ranges add
    // up.
    int& seen = slow.seen[offset / kChunk];
    if (slow.times < 0 || seen++ < slow.times) delayUs += slow.delayUs;
  }
  if (delayUs > 0) {
    // Slow, not stuck: other transfers (and the test's thread) go on meanwhile.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    lock.lock();
  }
  IoResult r;
  // Asked after the wait, so a stick pulled while a slow read slept fails that read too.
  if ((r.error = Refusal(failReads_, offset, length)) != 0) return r;
  // Past the end a device reads nothing more: a short transfer.
  const std::size_t n =
      offset >= o_.announcedBytes ? 0 : std::min<uint64_t>(length, o_.announcedBytes - offset);
  auto* out = static_cast<uint8_t*>(buffer);
  const std::size_t real =
      offset >= o_.realBytes ? 0 : std::min<uint64_t>(n, o_.realBytes - offset);
  // With 8 MiB real, 1 MiB read at 7.5 MiB takes 512 KiB from the real store and 512 KiB from past
  // it.
  ReadReal(offset, out, real);
  ReadPast(offset + real, out + real, n - real);
  r.done = n;
  r.ok = n == length;
  return r;
}

IoResult EmulatedStick::Write(uint64_t offset, const void* buffer, std::size_t length) {
  std::lock_guard lock(mu_);
  IoResult r;
  if ((r.error = Refusal(failWrites_, offset, length)) != 0) return r;
  // Unlike a read, a write that runs over the end is refused whole and stores nothing.
  if (offset + length > o_.announcedBytes) {
    r.error = ENOSPC;
    return r;
  }
  // Counts accepted writes, those dropped after a power cut included; refused ones have already
  // returned.
  ++writes_;
  if (!powerCut_) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    const std::size_t real =
        offset >= o_.realBytes ? 0 : std::min<uint64_t>(length, o_.realBytes - offset);
    WriteReal(offset, in, real);
    WritePast(offset + real, in + real, length - real);
  }
  r.done = length;
  r.ok = true;
  return r;
}

int EmulatedStick::Flush() {
  std::lock_guard lock(mu_);
  if (pulled_) return ENODEV;
  // Writes reach the store at once, so there is nothing to push out, only a call to count.
  ++flushes_;
  return 0;
}

void EmulatedStick::FailReads(uint64_t firstMiB, uint64_t lastMiB) {
  std::lock_guard lock(mu_);
  failReads_.push_back({firstMiB, lastMiB});
}

void EmulatedStick::SlowReads(uint64_t firstMiB, uint64_t lastMiB, uint64_t delayUs, int times) {
  std::lock_guard lock(mu_);
  slowReads_.push_back({{firstMiB, lastMiB}, delayUs, times, {}});
}

void EmulatedStick::FailWrites(uint64_t firstMiB, uint64_t lastMiB) {
  std::lock_guard lock(mu_);
  failWrites_.push_back({firstMiB, lastMiB});
}

void EmulatedStick::Pull(bool pulled) {
  std::lock_guard lock(mu_);
  pulled_ = pulled;
}

void EmulatedStick::CutPower() {
  std::lock_guard lock(mu_);
  powerCut_ = true;
}

void EmulatedStick::ClearFaults() {
  std::lock_guard lock(mu_);
  failReads_.clear();
  failWrites_.clear();
  slowReads_.clear();
  // The stick answers again, but writes dropped meanwhile stay lost. Bad MiBs and the fake mode
  // are options, not faults, and remain.
  pulled_ = powerCut_ = false;
}

std::vector<uint64_t> EmulatedStick::FingerprintPerMiB() const {
  std::lock_guard lock(mu_);
  std::vector<uint64_t> out;
  std::vector<uint8_t> buf(kChunk);
  for (uint64_t pos = 0; pos < o_.realBytes; pos += kChunk) {
    const std::size_t n = std::min<uint64_t>(kChunk, o_.realBytes - pos);
    ReadReal(pos, buf.data(), n);
    uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; i += 8) {
      // Zeroed for each word, so a tail shorter than 8 bytes is hashed as if padded with zeros.
      uint64_t w = 0;
      std::memcpy(&w, buf.data() + i, std::min<std::size_t>(8, n - i));
      h = Mix(h ^ w);
    }
    out.push_back(h);
  }
  return out;
}

std::string EmulatedStick::RealMiB(uint64_t index) const {
  std::lock_guard lock(mu_);
  std::string out(kChunk, '\0');
  // With 2.5 MiB real, index 2 gives the last 512 KiB and index 3 an empty string.
  if (index * kChunk >= o_.realBytes) return {};
  const std::size_t n = std::min<uint64_t>(kChunk, o_.realBytes - index * kChunk);
  out.resize(n);
  ReadReal(index * kChunk, reinterpret_cast<uint8_t*>(out.data()), n);
  return out;
}

uint64_t EmulatedStick::writes() const {
  std::lock_guard lock(mu_);
  return writes_;
}

uint64_t EmulatedStick::flushes() const {
  std::lock_guard lock(mu_);
  return flushes_;
}

}  // namespace korvane
