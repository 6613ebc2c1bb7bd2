// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/measure/measure_words.h"

namespace korvane::measure_words {

const char* TinyFilesSlow() {
  return "小文件操作性能不好。";
}
const char* TinyFilesFine() {
  return "小文件操作性能不错。";
}
const char* ApplicationsSlow() {
  return "在u盘上运行Nubo等应用程序时，会不太流畅。";
}
const char* ApplicationsFine() {
  return "在u盘上运行Nubo等应用程序时，流畅。";
}
const char* OrdinaryFilesSlow() {
  return "普通文件操作性能不好。";
}
const char* OrdinaryFilesFine() {
  return "普通文件操作性能好。";
}
const char* LargeMediaSlow() {
  return "拷贝如媒体视频大文件操作性能不好。";
}
const char* LargeMediaFine() {
  return "拷贝如媒体视频大文件操作性能优秀。";
}

const char* SweepRunning() {
  return "正在测试中请耐心等候...";
}
const char* SweepRow() {
  return "%1kFiles:WriteFile-%2k/s-ReadFile-%3k/s";
}
const char* OpenFileFailed() {
  return "OpenFile Failed";
}

}  // namespace korvane::measure_words
