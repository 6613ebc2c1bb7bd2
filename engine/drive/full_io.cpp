// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/full_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvane {

namespace {

// Serves as both address alignment and rounding unit, because aligned_alloc expects a size that is
// a multiple of the alignment.
constexpr std::size_t kAlignment = 4096;

// `call` gets the bytes done so far and answers like read(2). For length 10, a call that moves 4
// is followed by one asked for the other 6. Length 0 makes no call and is ok.
template <typename Call>
IoResult Loop(std::size_t length, Call call) {
  IoResult r;
  while (r.done < length) {
    const ssize_t n = call(r.done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.error = errno;
      return r;
    }
    // ok stays false and error stays 0, which ErrnoOf turns into EIO.
    if (n == 0) return r;  // nothing more: a short transfer
    r.done += static_cast<std::size_t>(n);
  }
  r.ok = true;
  return r;
}

}  // namespace

IoResult ReadFullAt(int fd, void* buffer, std::size_t length, uint64_t offset) {
  auto* p = static_cast<uint8_t*>(buffer);
  return Loop(length, [&](std::size_t done) {
    return ::pread(fd, p + done, length - done, static_cast<off_t>(offset + done));
  });
}

IoResult WriteFullAt(int fd, const void* buffer, std::size_t length, uint64_t offset) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  return Loop(length, [&](std::size_t done) {
    return ::pwrite(fd, p + done, length - done, static_cast<off_t>(offset + done));
  });
}

// write() advances the file position itself, so only the buffer pointer moves on; this also works
// on pipes, which have no offsets.
IoResult WriteFull(int fd, const void* buffer, std::size_t length) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  return Loop(length, [&](std::size_t done) { return ::write(fd, p + done, length - done); });
}

AlignedBuffer AllocateAligned(std::size_t bytes) {
  // 0 and 1 give 4096, 4097 gives 8192.
  const std::size_t rounded =
      (std::max<std::size_t>(bytes, 1) + kAlignment - 1) / kAlignment * kAlignment;
  auto* p = static_cast<uint8_t*>(std::aligned_alloc(kAlignment, rounded));
  if (p != nullptr) std::memset(p, 0, rounded);
  return AlignedBuffer(p);
}

// The view handed to onLine_ points into pending_, so it holds only during the callback, which
// must not feed this same splitter.
void LineSplitter::Feed(const char* data, std::size_t length) {
  pending_.append(data, length);
  std::size_t start = 0;
  for (std::size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string_view line(pending_.data() + start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    onLine_(line);
  }
  pending_.erase(0, start);
}

void LineSplitter::Finish() {
  if (pending_.empty()) return;
  std::string rest;
  // Emptied before the callback, so a second Finish() hands on nothing.
  rest.swap(pending_);
  if (!rest.empty() && rest.back() == '\r') rest.pop_back();
  onLine_(rest);
}

}  // namespace korvane
