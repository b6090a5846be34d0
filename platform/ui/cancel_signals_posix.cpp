#include "platform/ui/cancel_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace Platform::Ui {
namespace {

volatile sig_atomic_t g_writeEnd = -1;

constexpr char kCancelByte = 1;
constexpr char kStopByte = 2;

void OnSignal(int signal) {
  const int saved = errno;
  const char byte = signal == SIGINT ? kCancelByte : kStopByte;
  if (g_writeEnd >= 0) {
    // A full pipe already holds a request; a stop may then be lost, but
    // hardly 64 KiB of Ctrl-C come first.
    [[maybe_unused]] ssize_t ignored = write(g_writeEnd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

CancelSignals::CancelSignals() {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipe_[0] = pipe_[1] = -1;
    return;
  }
  g_writeEnd = pipe_[1];
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking read of an answer sees EINTR and can look again.
  sigaction(SIGINT, &action, &previousInterrupt_);
  sigaction(SIGTERM, &action, &previousTerminate_);
  sigaction(SIGQUIT, &action, &previousQuit_);
}

CancelSignals::~CancelSignals() {
  if (pipe_[0] < 0) return;
  sigaction(SIGINT, &previousInterrupt_, nullptr);
  sigaction(SIGTERM, &previousTerminate_, nullptr);
  sigaction(SIGQUIT, &previousQuit_, nullptr);
  g_writeEnd = -1;
  close(pipe_[0]);
  close(pipe_[1]);
}

void CancelSignals::Wait(int milliseconds) {
  pollfd signal = {pipe_[0], POLLIN, 0};
  if (signal.fd < 0 && milliseconds < 0) milliseconds = 100;  // no pipe: look again now and then
  poll(&signal, 1, milliseconds);
}

CancelSignals::Request CancelSignals::Take() {
  if (pipe_[0] < 0) return Request::kNone;
  Request request = Request::kNone;
  char buffer[64];
  ssize_t n;
  while ((n = read(pipe_[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == kStopByte) request = Request::kStop;
      if (buffer[i] == kCancelByte && request == Request::kNone) request = Request::kCancel;
    }
  }
  return request;
}

}  // namespace Platform::Ui
