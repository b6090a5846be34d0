#pragma once

#include <signal.h>

namespace Platform::Ui {

// Turns signals into requests to the dialog: SIGINT presses Cancel (which
// asks first); SIGTERM and SIGQUIT ask for a stop (Cancel answered Yes), as a
// process manager or Ctrl-\ means it. While an object lives, each signal
// writes a byte to a pipe that the event loop watches, instead of ending the
// process. One object at a time.
class CancelSignals {
 public:
  CancelSignals();
  ~CancelSignals();
  CancelSignals(const CancelSignals&) = delete;
  CancelSignals& operator=(const CancelSignals&) = delete;

  // Becomes readable when a signal arrived; -1 when the pipe is missing.
  int WaitDescriptor() const { return pipe_[0]; }
  enum class Request { kNone, kCancel, kStop };
  // Empties the pipe: kStop when a stop signal had arrived, else kCancel when
  // SIGINT had, else kNone.
  Request Take();

 private:
  int pipe_[2] = {-1, -1};
  struct sigaction previousInterrupt_ = {};
  struct sigaction previousTerminate_ = {};
  struct sigaction previousQuit_ = {};
};

}  // namespace Platform::Ui
