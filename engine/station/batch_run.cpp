// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/station/batch_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "engine/drive/full_io.h"
#include "engine/raw/raw_opening.h"
#include "engine/station/station_words.h"

namespace korvane::station {

namespace {

using raw::MessageKind;

// Runs one forked worker per stick and gathers what they say from a single poll loop. Start makes
// the pipes and the process; Drain feeds a worker's output to its line splitter, which calls
// OnLine to update that stick's map and StickEnd and to pass the line on. Stop requests, from
// signals or from the window, become one SIGTERM per worker. Reap notices each exit, and Run
// returns once no worker is left. Lists of sticks, workers and ends share one index throughout.
void Write(int fd, const std::string& s) {
  WriteFull(fd, s.data(), s.size());
}

// The parent's side of one worker. `reaped` alone decides whether Run still waits for it; a closed
// `fd` does not.
struct Worker {
  pid_t pid = -1;
  int fd = -1;       // the read end of its output; -1 once closed
  int answers = -1;  // the write end of its input: the window's answers to its questions
  bool reaped = false;
  bool stopSent = false;
  std::unique_ptr<LineSplitter> lines;
  std::unique_ptr<map::MapSink> sink;
};

// Both vectors get their full size in the constructor and never grow, so references to their
// elements stay valid during Run.
class Batch {
 public:
  Batch(const std::vector<Stick>& sticks, const BatchSettings& settings)
      : sticks_(sticks), settings_(settings), workers_(sticks.size()), ends_(sticks.size()) {
    for (std::size_t i = 0; i < sticks.size(); ++i) {
      // The map comes first because the sink is built on it.
      ends_[i].map = std::make_unique<map::DriveMap>();
      workers_[i].sink = std::make_unique<map::MapSink>(*ends_[i].map, nullptr);
      // The callback keeps `this` and the index, so a Batch must stay where it was built while
      // lines can still arrive.
      workers_[i].lines =
          std::make_unique<LineSplitter>([this, i](std::string_view line) { OnLine(i, line); });
    }
  }

  std::vector<StickEnd> Run(const std::function<int(std::size_t)>& work) {
    // Blocked before the first fork, so a stop that arrives while workers are being started waits
    // for the signalfd instead of killing the parent halfway. fork copies the mask, so `work` also
    // begins with these signals blocked.
    const sigset_t stops = StopSignals();
    sigset_t old;
    ::sigprocmask(SIG_BLOCK, &stops, &old);
    std::fflush(nullptr);  // nothing buffered is written twice
    SayShared();
    for (std::size_t i = 0; i < workers_.size(); ++i) Start(i, work);
    // Opened after the forks, so no worker inherits it. Non-blocking, so the read loop below ends
    // once the queued signals are used up.
    const int signals = ::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
    // A stop request is tried first. A line that is neither a stop nor a mount answer for a known
    // stick whose input is still open is dropped.
    LineSplitter input([this](std::string_view line) {
      if (const auto stop = raw::DecodeStop(line)) return Stop(*stop);
      // The window's answer to one stick's question goes to that stick's worker.
      if (const auto tagged = raw::DecodeStickLine(line);
          tagged && tagged->stick < workers_.size() &&
          raw::DecodeMountAnswer(tagged->message, nullptr) && workers_[tagged->stick].answers >= 0)
        Write(workers_[tagged->stick].answers, std::string(tagged->message) + "\n");
    });
    // Without a window the input is never polled, and stops come only as signals.
    bool inputOpen = settings_.gui;
    while (
        std::any_of(workers_.begin(), workers_.end(), [](const Worker& w) { return !w.reaped; })) {
      // Built anew each round, because pipes and the input can close between rounds. `polled` and
      // `owner` must grow together: entry k of one describes entry k of the other.
      std::vector<pollfd> polled;
      std::vector<std::size_t> owner;  // worker of each pipe; SIZE_MAX: signals or input
      for (std::size_t i = 0; i < workers_.size(); ++i)
        if (workers_[i].fd >= 0) {
          polled.push_back({workers_[i].fd, POLLIN, 0});
          owner.push_back(i);
        }
      if (signals >= 0) {
        polled.push_back({signals, POLLIN, 0});
        owner.push_back(SIZE_MAX);
      }
      if (inputOpen) {
        // SIZE_MAX - 1 marks the input and SIZE_MAX the signals; neither can be a real worker
        // index.
        polled.push_back({settings_.in, POLLIN, 0});
        owner.push_back(SIZE_MAX - 1);
      }
      // A worker's end is seen by reaping it: its guardian may hold the pipe open a while.
      const int ready = ::poll(polled.data(), polled.size(), 200);
      // On a timeout or a failed poll `ready` is not positive, and the whole pass is skipped.
      for (std::size_t k = 0; ready > 0 && k < polled.size(); ++k) {
        if (polled[k].revents == 0) continue;
        if (owner[k] == SIZE_MAX) {
          signalfd_siginfo info{};
          while (::read(signals, &info, sizeof info) == sizeof info) Stop({});
        } else if (owner[k] == SIZE_MAX - 1) {
          char buf[256];
          const ssize_t n = ::read(settings_.in, buf, sizeof buf);
          // This continues the loop over the polled entries; unread input is simply reported again
          // by the next poll.
          if (n < 0 && errno == EINTR) continue;
          if (n > 0) {
            input.Feed(buf, static_cast<std::size_t>(n));
          } else {
            // Korvane closed or died: every stick stops.
            inputOpen = false;
            Stop({});
          }
        } else {
          Drain(owner[k]);
        }
      }
      // Runs after every poll, timeouts included, so a worker that exits without closing its pipe
      // is noticed after about 200 ms at most when nothing else happens.
      Reap();
    }
    if (signals >= 0) ::close(signals);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    ClearProgress();
    // Moves the results out, so Run can be called only once per Batch.
    return std::move(ends_);
  }

 private:
  void Start(std::size_t i, const std::function<int(std::size_t)>& work) {
    Worker& w = workers_[i];
    int fds[2], in[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return NotStarted(i, errno);
    if (::pipe2(in, O_CLOEXEC) != 0) {
      // Saved before the closes, which may change errno.
      const int e = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      return NotStarted(i, e);
    }
    // Taken before the fork so the child has something to compare getppid() with.
    const pid_t parent = ::getpid();
    w.pid = ::fork();
    if (w.pid < 0) {
      const int e = errno;
      for (int fd : {fds[0], fds[1], in[0], in[1]}) ::close(fd);
      return NotStarted(i, e);
    }
    if (w.pid == 0) {
      // A helper that dies leaves no worker writing on: each stops, restoring its step.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // If the parent died before prctl took effect, no death signal would come. The changed
      // parent pid reveals that, and the worker signals itself.
      if (::getppid() != parent) ::raise(SIGTERM);
      // The child inherits the parent's ends of the pipes of workers started earlier. Were a later
      // worker to keep the write end of an earlier one's input, that earlier worker would not see
      // its input end when the parent dies.
      for (const Worker& other : workers_) {
        if (other.fd >= 0) ::close(other.fd);
        if (other.answers >= 0) ::close(other.answers);
      }
      ::close(fds[0]);
      ::dup2(fds[1], 1);
      ::close(fds[1]);
      // Stops come as signals; its input brings only the window's answers to its questions
      // (and its end, the parent's end).
      ::close(in[1]);
      ::dup2(in[0], 0);
      ::close(in[0]);
      const int status = work(i);
      // _exit skips the stdio flush that exit would do, so buffered output must be pushed into the
      // pipe here.
      std::fflush(nullptr);
      ::_exit(status);
    }
    ::close(fds[1]);
    ::close(in[0]);
    // The read end is then made non-blocking, which lets Drain empty the pipe and return rather
    // than wait for more.
    w.fd = fds[0];
    w.answers = in[1];
    ::fcntl(w.fd, F_SETFL, ::fcntl(w.fd, F_GETFL) | O_NONBLOCK);
  }

  // Marks the worker reaped first, so Run does not wait for a process that never existed and the
  // progress line leaves it out. The stick still gets an end like the others.
  void NotStarted(std::size_t i, int err) {
    workers_[i].reaped = true;
    Say(i, WorkerNotStartedLine(err));
    Ended(i, raw::kExitCannotRun);
  }

  // Everything in the pipe now; closes it at its end.
  void Drain(std::size_t i) {
    Worker& w = workers_[i];
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(w.fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        w.lines->Feed(buf, static_cast<std::size_t>(n));
        continue;
      }
      // EAGAIN means empty for now, and the pipe stays open. A read of 0 means every write end is
      // closed; that and other errors close it here.
      if (n == 0 || errno != EAGAIN) {
        ::close(w.fd);
        w.fd = -1;
      }
      return;
    }
  }

  void Reap() {
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      Worker& w = workers_[i];
      // The pid test matters: waitpid with -1 would collect whichever child ended first.
      if (w.reaped || w.pid <= 0) continue;
      int status = 0;
      const pid_t got = ::waitpid(w.pid, &status, WNOHANG);
      if (got != w.pid) continue;
      w.reaped = true;
      if (w.answers >= 0) ::close(w.answers), w.answers = -1;
      // Takes what the worker wrote before it died, then closes the pipe even if another process
      // still holds the write end.
      if (w.fd >= 0) {
        Drain(i);
        if (w.fd >= 0) ::close(w.fd);
        w.fd = -1;
      }
      // Must follow the last Drain and precede Ended, so the worker's own words come before its
      // end.
      w.lines->Finish();
      if (WIFEXITED(status)) {
        Ended(i, WEXITSTATUS(status));
      } else {
        // A killed worker left no exit status, so kExitNotRestored is reported for it, and Say
        // replaces its last verdict in `lastWords`.
        ends_[i].signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        Say(i, WorkerKilledLine(ends_[i].signal));
        Ended(i, raw::kExitNotRestored);
      }
    }
  }

  void Stop(const raw::StopRequest& request) {
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      Worker& w = workers_[i];
      // A reaped pid may already belong to another process, so it must not be signalled.
      // `stopSent` keeps repeated requests down to one SIGTERM per worker.
      if ((!request.all && request.stick != i) || w.reaped || w.pid <= 0 || w.stopSent) continue;
      ::kill(w.pid, SIGTERM);
      w.stopSent = true;
    }
  }

  // One whole line of a worker: to the window tagged, to a terminal named; into its map always.
  void OnLine(std::size_t i, std::string_view line) {
    // Forwarded before decoding, so the window also gets lines that this process cannot decode.
    if (settings_.gui) Write(settings_.out, raw::EncodeStickLine(i, line) + "\n");
    const auto message = raw::DecodeMessage(line);
    if (!message) return;
    Deliver(*message, *workers_[i].sink);
    if (message->kind == MessageKind::kVerdict) ends_[i].lastWords = message->text;
    if (message->kind == MessageKind::kFraction) {
      ends_[i].permille = message->permille;
      ShowProgress();
    }
    if (!settings_.gui && message->kind == MessageKind::kLine) Print(i, message->text);
  }

  // A line of the batch's own about stick i.
  void Say(std::size_t i, const std::string& text) {
    // This text did not come through the worker's pipe, so it is put into the map's sink by hand.
    workers_[i].sink->Line(text);
    ends_[i].lastWords = text;
    if (settings_.gui) {
      Write(settings_.out,
            raw::EncodeStickLine(i, raw::EncodeLine(MessageKind::kLine, text)) + "\n");
    } else {
      Print(i, text);
    }
  }

  void Ended(std::size_t i, int status) {
    ends_[i].status = status;
    if (settings_.gui) {
      Write(settings_.out, raw::EncodeStickLine(i, raw::EncodeEnd(status)) + "\n");
    } else {
      Print(i, StickEndedLine(status));
    }
    ShowProgress();
  }

  // The progress line is wiped first and redrawn after, or the text would land on top of it.
  void Print(std::size_t i, const std::string& text) {
    ClearProgress();
    Write(settings_.out, StickLabel(sticks_[i]) + " " + text + "\n");
    ShowProgress();
  }

  // Sticks that share a serial number are told so before anything runs.
  void SayShared() {
    std::vector<std::string> serials;
    for (const Stick& s : sticks_) serials.push_back(s.facts.serial);
    // Entry i lists the other places with the same serial, so each stick of a sharing group gets
    // its own line naming the rest.
    const auto shared = SharedSerials(serials);
    for (std::size_t i = 0; i < shared.size(); ++i) {
      if (shared[i].empty()) continue;
      std::vector<std::string> others;
      for (std::size_t j : shared[i]) others.push_back(sticks_[j].name());
      Say(i, SharedSerialLine(serials[i], others));
    }
  }

  void ShowProgress() {
    if (!settings_.progress) return;
    std::string text;
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      if (workers_[i].reaped) continue;
      // Permille is cut to whole percent: 125 shows as 12%, and 999 still as 99%.
      text += (text.empty() ? "" : " · ") + ProgressPart(sticks_[i].name(), ends_[i].permille / 10);
    }
    if (text.empty()) return ClearProgress();
    // The return goes back to the line's start, and the escape erases what remains of a longer
    // earlier text.
    Write(settings_.err, "\r" + text + "\033[K");
    progressShown_ = true;
  }
  void ClearProgress() {
    if (progressShown_) Write(settings_.err, "\r\033[K");
    progressShown_ = false;
  }

  // Only a reference: the caller's list must outlive the Batch, whereas the settings are copied.
  const std::vector<Stick>& sticks_;
  BatchSettings settings_;
  std::vector<Worker> workers_;
  std::vector<StickEnd> ends_;
  bool progressShown_ = false;
};

}  // namespace

// Kinds that carry no fact about the stick fall to the last cases and leave the sink untouched.
void Deliver(const raw::Message& m, RawSink& sink) {
  switch (m.kind) {
    case MessageKind::kLine:
      return sink.Line(m.text);
    case MessageKind::kProgress:
      return sink.Progress(m.text);
    case MessageKind::kDevice:
      return sink.Device(m.check, m.deviceBytes, m.sectorBytes);
    case MessageKind::kRegion:
      return sink.Region(m.region);
    case MessageKind::kEdge:
      return sink.Edge(m.check, m.edge, m.offset);
    case MessageKind::kSpeed:
      return sink.Speed(m.check, m.phase, m.offset, m.bytes, m.ns);
    case MessageKind::kPositions:
      return sink.Positions(m.check, m.positions);
    case MessageKind::kVerdict:
      return sink.Verdict(m.check, m.text);
    case MessageKind::kFraction:
      return sink.Fraction(m.check, m.permille);
    case MessageKind::kBusy:
      return sink.Busy();
    case MessageKind::kEnd:
    case MessageKind::kUnmount:  // questions for the window, not facts of the stick
    case MessageKind::kMount:
      return;
  }
}

std::vector<StickEnd> RunBatch(const std::vector<Stick>& sticks, const BatchSettings& settings,
                               const std::function<int(std::size_t)>& work) {
  return Batch(sticks, settings).Run(work);
}

// Starts below any exit status, so -1 can only survive an empty list. Statuses 0, 3 and 1 give 3.
int WorstStatus(const std::vector<StickEnd>& ends) {
  int worst = -1;
  for (const StickEnd& e : ends) worst = std::max(worst, e.status);
  return worst < 0 ? raw::kExitCannotRun : worst;
}

}  // namespace korvane::station
