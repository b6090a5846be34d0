#pragma once

#include <signal.h>

namespace Platform::Ui {

// Turns SIGINT and SIGTERM into presses of the Cancel button: while an
// object lives, each signal writes a byte to a pipe that the event loop
// watches, instead of ending the process. One object at a time.
class CancelSignals {
 public:
  CancelSignals();
  ~CancelSignals();
  CancelSignals(const CancelSignals&) = delete;
  CancelSignals& operator=(const CancelSignals&) = delete;

  // Becomes readable when a signal arrived; -1 when the pipe is missing.
  int WaitDescriptor() const { return pipe_[0]; }
  // Empties the pipe; true when at least one signal had arrived.
  bool Take();

 private:
  int pipe_[2] = {-1, -1};
  struct sigaction previousInterrupt_ = {};
  struct sigaction previousTerminate_ = {};
};

}  // namespace Platform::Ui
