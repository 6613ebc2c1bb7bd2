// SPDX-License-Identifier: GPL-3.0-or-later
// The fill's hidden folder at the root of the drive's file system: one state file and the fill
// files, nothing else. A folder of that name holding anything else, or that is no plain folder,
// is not Korvane's and is never written to or emptied. Every open is relative to the folder and
// follows no symlink.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

inline constexpr char kFillFolderName[] = ".korvane-fill";
inline constexpr char kFillStateName[] = "korvane-fill.state";

// What the state file says: which run, how the fill is cut into files, how far it got durably.
struct FillState {
  uint64_t run = 0;
  uint64_t fileBytes = 0;  // each file but the last holds this much
  uint64_t written = 0;    // fill bytes written and flushed
  uint64_t planned = 0;    // fill bytes the run set out to write
  bool operator==(const FillState&) const = default;
};
// Text form, for the state file and its tests.
std::string FormatFillState(const FillState& state);
std::optional<FillState> ParseFillState(const std::string& text);

// "000007.fill": the name of fill file number `number`.
std::string FillFileName(uint64_t number);

class FillFolder {
 public:
  enum class Problem {
    kNone,
    kNotOurs,     // a folder (or anything) of that name that Korvane did not make
    kCannotOpen,  // `error` says why
  };
  FillFolder() = default;
  FillFolder(FillFolder&& other) noexcept;
  FillFolder& operator=(FillFolder&& other) noexcept;
  ~FillFolder();

  // The folder under the root `root`; made when `create` and it is missing. Refuses a folder of
  // that name that is not ours.
  static FillFolder Open(const std::string& root, bool create, Problem* problem, int* error);
  bool valid() const { return dir_ >= 0; }
  int fd() const { return dir_; }
  const std::string& path() const { return path_; }

  std::optional<FillState> ReadState() const;
  // Written whole to a new file, flushed and renamed over the old: a crash leaves one or the other.
  bool WriteState(const FillState& state);
  // Opens fill file `number` for writing (made, or emptied when `create`) or reading. O_DIRECT
  // unless the file system refuses it or `direct` is false; *buffered tells which.
  int OpenFile(uint64_t number, bool forWriting, bool create, bool direct, bool* buffered,
               int* error) const;
  // The fill files present, by number.
  std::vector<uint64_t> Files() const;
  // Removes the fill files, the state file and the folder; false when something stayed.
  bool RemoveAll();

 private:
  int dir_ = -1;
  std::string path_;
};

// Read-only look, for the window: what a run left on the drive whose root is `root`. Nothing when
// there is no folder, or it is not ours.
std::optional<FillState> FindLeftoverFill(const std::string& root);

}  // namespace korvane
