/*
 * Gives the console view its terminal test, width and raw reads and writes on POSIX descriptors.
 */
#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/ui/console_port.h"

namespace Platform::Ui {

bool PrepareTerminal(int output) { return isatty(output) == 1; }

int TerminalColumns(int output) {
  winsize size = {};
  return ioctl(output, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

long WriteSome(int output, const char* bytes, size_t count) {
  ssize_t n;
  do {
    n = write(output, bytes, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

long ReadSome(int input, char* bytes, size_t count) {
  const ssize_t n = read(input, bytes, count);
  // A read interrupted by a signal is reported rather than retried, unlike in WriteSome, so a
  // signal can end the wait for an answer.
  if (n < 0 && errno == EINTR) return kReadInterrupted;
  return n < 0 ? -1 : n;
}

}  // namespace Platform::Ui
