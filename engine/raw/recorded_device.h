// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery record as a device: writes reach the drive only inside regions whose old data is
// durable in the record's pending batch. A check saves a batch (Begin, Save…, Commit), writes its
// pattern and the saved data back inside it, flushes, reads back, and lets the batch go (Done).
// A write anywhere else is refused and nothing is written: no raw write can skip the record.
#pragma once

#include <cerrno>
#include <future>

#include "engine/drive/block_device.h"
#include "engine/raw/recovery_record.h"

namespace korvane {

// The errno of a write the decorator refused: a check tried to write where nothing was saved.
inline constexpr int kUnsavedWrite = EPROTO;

class RecordedDevice : public BlockDevice {
 public:
  // Without a record (benchmarks measuring what it costs) writes go straight through.
  RecordedDevice(BlockDevice& drive, record::RecoveryRecord* record)
      : drive_(drive), record_(record) {}

  bool Begin() { return record_ == nullptr || record_->Begin(); }
  bool Save(uint64_t offset, const uint8_t* oldData, uint32_t length,
            const record::Pattern& pattern) {
    return record_ == nullptr || record_->Add(offset, oldData, length, pattern);
  }
  bool Commit() { return record_ == nullptr || record_->Commit(); }
  // Every region of the batch is back, flushed and read back equal.
  bool Done() { return record_ == nullptr || !record_->pending() || record_->MarkDone(); }
  bool pending() const { return record_ != nullptr && record_->pending(); }
  int recordError() const { return record_ != nullptr ? record_->lastError() : 0; }
  record::RecoveryRecord* record() { return record_; }

  IoResult Read(uint64_t offset, void* buffer, std::size_t length) override {
    return drive_.Read(offset, buffer, length);
  }
  IoResult Write(uint64_t offset, const void* buffer, std::size_t length) override {
    if (record_ != nullptr && !record_->Covers(offset, length)) {
      IoResult refused;
      refused.error = kUnsavedWrite;
      return refused;
    }
    return drive_.Write(offset, buffer, length);
  }
  int Flush() override { return drive_.Flush(); }
  uint64_t Size() const override { return drive_.Size(); }
  uint32_t SectorSize() const override { return drive_.SectorSize(); }

 private:
  BlockDevice& drive_;
  record::RecoveryRecord* record_;
};

// Saves a batch's regions on a thread of its own, in order and one at a time, so that the
// record's writing and hashing of one region overlap the caller's reading of the next. Each
// region's data must stay as it is until the next Save or Wait returns. Wait before Commit.
class SaveAhead {
 public:
  explicit SaveAhead(RecordedDevice& device) : device_(device) {}
  ~SaveAhead() { Wait(); }
  SaveAhead(const SaveAhead&) = delete;
  SaveAhead& operator=(const SaveAhead&) = delete;

  // False when an earlier region could not be saved: nothing more is.
  bool Save(uint64_t offset, const uint8_t* oldData, uint32_t length,
            const record::Pattern& pattern) {
    if (!Wait()) return false;
    saving_ = std::async(std::launch::async, [this, offset, oldData, length, pattern] {
      return device_.Save(offset, oldData, length, pattern);
    });
    return true;
  }
  // Every region handed over is saved (not yet durable); false when one could not be.
  bool Wait() {
    if (saving_.valid()) ok_ = saving_.get() && ok_;
    return ok_;
  }

 private:
  RecordedDevice& device_;
  std::future<bool> saving_;
  bool ok_ = true;
};

}  // namespace korvane
