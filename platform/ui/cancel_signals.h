#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

namespace Platform::Ui {

// Turns signals into requests to the dialog: SIGINT presses Cancel (which
// asks first); SIGTERM and SIGQUIT ask for a stop (Cancel answered Yes), as a
// process manager or Ctrl-\ means it. While an object lives, each signal
// writes a byte to a pipe that the event loop watches, instead of ending the
// process. On Windows the console's events play the signals' parts: Ctrl-C
// and Ctrl-Break press Cancel; closing the console, log-off and shut-down
// ask for a stop. One object at a time.
class CancelSignals {
 public:
  CancelSignals();
  ~CancelSignals();
  CancelSignals(const CancelSignals&) = delete;
  CancelSignals& operator=(const CancelSignals&) = delete;

  // Waits until a signal arrives or `milliseconds` pass (negative: no limit).
  void Wait(int milliseconds);
#ifndef _WIN32
  // Becomes readable when a signal arrived, for event loops that watch
  // descriptors; -1 when the pipe is missing.
  int WaitDescriptor() const { return pipe_[0]; }
#endif
  enum class Request { kNone, kCancel, kStop };
  // Empties the pipe: kStop when a stop signal had arrived, else kCancel when
  // SIGINT had, else kNone.
  Request Take();

 private:
#ifdef _WIN32
  void* event_ = nullptr;  // set by the console's control handler
#else
  int pipe_[2] = {-1, -1};
  struct sigaction previousInterrupt_ = {};
  struct sigaction previousTerminate_ = {};
  struct sigaction previousQuit_ = {};
#endif
};

}  // namespace Platform::Ui
