// SPDX-License-Identifier: GPL-3.0-or-later
// The one way Korvane moves whole buffers to and from files, devices and pipes, the one kind of
// buffer raw transfers use, and the one reader of newline-ended messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace korvane {

// How a transfer ended. `error` is the errno of the call that failed; 0 with !ok is a transfer
// that moved fewer bytes than asked and then nothing more.
struct IoResult {
  bool ok = false;
  std::size_t done = 0;
  int error = 0;
};

// Moves all `length` bytes at `offset` (or at the file position for the sequential forms),
// going on after partial transfers and EINTR.
IoResult ReadFullAt(int fd, void* buffer, std::size_t length, uint64_t offset);
IoResult WriteFullAt(int fd, const void* buffer, std::size_t length, uint64_t offset);
IoResult WriteFull(int fd, const void* buffer, std::size_t length);
// The errno a failed IoResult stands for (EIO for a short one): for callers that report errno.
inline int ErrnoOf(const IoResult& r) {
  return r.ok ? 0 : (r.error != 0 ? r.error : 5 /* EIO */);
}

// Memory for O_DIRECT transfers: aligned to 4096, rounded up to whole 4096-byte units, zeroed
// (nothing left over in memory ever reaches a drive). Empty when memory runs out.
struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<uint8_t, FreeDeleter>;
AlignedBuffer AllocateAligned(std::size_t bytes);

// Splits a byte stream into lines at '\n' (a '\r' before it is dropped) and hands each whole line
// on; Finish() hands on what is left without a newline.
class LineSplitter {
 public:
  explicit LineSplitter(std::function<void(std::string_view)> onLine)
      : onLine_(std::move(onLine)) {}
  void Feed(const char* data, std::size_t length);
  void Finish();

 private:
  std::function<void(std::string_view)> onLine_;
  std::string pending_;
};

}  // namespace korvane
