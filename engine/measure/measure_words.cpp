// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/measure/measure_words.h"

#include "engine/i18n/tr.h"

namespace korvane::measure_words {

using i18n::Tr;

const char* TinyFilesSlow() {
  return Tr("measure", "小文件操作性能不好。");
}
// Also chosen when the write speed equals the threshold: 100.0 against the default 100.0 lands
// here. The read speed plays no part.
const char* TinyFilesFine() {
  return Tr("measure", "小文件操作性能不错。");
}
const char* ApplicationsSlow() {
  return Tr("measure", "在u盘上运行Nubo等应用程序时，会不太流畅。");
}
const char* ApplicationsFine() {
  return Tr("measure", "在u盘上运行Nubo等应用程序时，流畅。");
}
const char* OrdinaryFilesSlow() {
  return Tr("measure", "普通文件操作性能不好。");
}
const char* OrdinaryFilesFine() {
  return Tr("measure", "普通文件操作性能好。");
}
// Judged by the tiny-file key, so a profile value of 100 replaces the 5000 default here too.
const char* LargeMediaSlow() {
  return Tr("measure", "拷贝如媒体视频大文件操作性能不好。");
}
const char* LargeMediaFine() {
  return Tr("measure", "拷贝如媒体视频大文件操作性能优秀。");
}

const char* SweepRunning() {
  return Tr("measure", "正在测试中请耐心等候...");
}
// RowLine passes its values in placeholder order; %1 doubles per row, from 1 to 1024.
const char* SweepRow() {
  return Tr("measure", "%1kFiles:WriteFile-%2M/s-ReadFile-%3M/s");
}
const char* OpenFileFailed() {
  return Tr("measure", "OpenFile Failed");
}

}  // namespace korvane::measure_words
