// SPDX-License-Identifier: GPL-3.0-or-later
// The words of the fill-and-verify check: why it does not start, what it does, how far it got.
// The verdict lines and the size text are declared in fill_verify.h.
#pragma once

#include <cstdint>
#include <string>

#include "engine/verify/extent_map.h"

namespace korvane {

std::string VerifyName();  // "全盘写满校验"

// Refusals: nothing is written.
std::string NoFileSystemLine(const std::string& target);
std::string RootFileSystemLine(const std::string& driveText);
std::string NoDeviceLine(const std::string& driveText);
std::string SystemDiskLine(const std::string& driveText, const std::string& device);
std::string ReadOnlyLine(const std::string& driveText);
std::string NotOursLine(const std::string& path);
std::string CannotOpenFolderLine(const std::string& path, int err);
std::string InvalidStateLine(const std::string& path);
std::string LeftoverAskLine(const std::string& done);
std::string CannotRemoveLeftoverLine(const std::string& path);
std::string CapacityUnsureLine();
std::string CounterfeitLine(bool wraps);
std::string NoSpaceLine(uint64_t freeBytes, uint64_t reserveBytes);
std::string CannotMakeFolderLine(const std::string& root, int err);

// What the run does.
std::string LeftoverRemovedLine(const std::string& done);
std::string NothingToRemoveLine();
std::string NothingToContinueLine();
std::string ResumeFailedLine();
std::string ResumedLine(uint64_t written);
std::string PlanLine(uint64_t freeBytes, uint64_t toWrite, const std::string& root,
                     uint64_t reserveBytes);
std::string TransferWayLine(bool buffered);
std::string WriteErrorLine(uint64_t written, const std::string& reason);
std::string AliasDuringFillLine();
std::string MapWayLine(MapWay way, const std::string& fsType);
std::string WriteProgressText(uint64_t pct, uint64_t pos, uint64_t planned, double mbps,
                              double leftSeconds);
std::string ReadProgressText(uint64_t pct, uint64_t pos, uint64_t total, double mbps,
                             double leftSeconds);

}  // namespace korvane
