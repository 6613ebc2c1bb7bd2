// Speaks korvane-raw's side of the line protocol with the in-process scan, for the window's tests
// while the build has no korvane-raw of its own: `[--gui] scan PATH|DEVICE`. It knows nothing
// else: `capacity` gets the usage status, as from a helper that predates the black-block check.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "engine/scan/bad_block_scan.h"
#include "engine/scan/raw_protocol.h"
#include "engine/scan/scan_report.h"
#include "engine/test_page_state.h"

namespace {

using korvane::raw::EncodeMessage;
using korvane::raw::MessageKind;

bool g_gui = false;

class LineOut : public korvane::WindowOps {
 public:
  explicit LineOut(MessageKind kind) : kind_(kind) {}
  void AddString(const std::string& line) override { Put(line); }
  void SetWindowText(const std::string& text) override { Put(text); }
  int GetCount() override { return 0; }
  void DeleteString(int) override {}
  void EnableWindow(bool) override {}

 private:
  void Put(const std::string& text) {
    if (!g_gui && kind_ == MessageKind::kProgress) return;
    std::printf("%s\n", g_gui ? EncodeMessage(kind_, text).c_str() : text.c_str());
    std::fflush(stdout);
  }
  MessageKind kind_;
};

}  // namespace

int main(int argc, char** argv) {
  using korvane::ScanReport;
  namespace raw = korvane::raw;
  const int first = argc > 1 && std::string(argv[1]) == "--gui" ? 2 : 1;
  g_gui = first == 2;
  if (argc != first + 2 || std::string(argv[first]) != "scan") return raw::kExitUsage;
  const std::string target = argv[first + 1];

  if (g_gui) {
    // "stop", or the window gone, ends the scan after the step in hand.
    std::thread([] {
      std::string line;
      for (int c; (c = std::getchar()) != EOF;) {
        if (c != '\n') {
          line += static_cast<char>(c);
          continue;
        }
        if (line == raw::kStopCommand) break;
        line.clear();
      }
      korvane::RequestStop();
    }).detach();
  }

  LineOut list(MessageKind::kLine), progress(MessageKind::kProgress);
  const ScanReport r = korvane::RunBadBlockScanOn(target, &list, &progress);
  const std::string tested = std::to_string(r.testedSteps), good = std::to_string(r.goodSteps);
  switch (r.end) {
    case ScanReport::End::kCompleted:
      list.AddString("完好的磁盘容量" + good + "M");
      return r.testedSteps == static_cast<uint64_t>(r.goodSteps) ? raw::kExitOk
                                                                 : raw::kExitDriveFaults;
    case ScanReport::End::kStopped:
      list.AddString("检测已中止：已测试" + tested + "M，其中完好" + good + "M");
      return raw::kExitStopped;
    case ScanReport::End::kHalted:
      list.AddString("检测未完成：已测试" + tested + "M，其中完好" + good + "M");
      return raw::kExitDriveFaults;
    case ScanReport::End::kNotStarted:
      return raw::kExitCannotRun;
  }
  return raw::kExitCannotRun;
}
