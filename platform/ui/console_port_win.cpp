/*
 * Does the console view's terminal work on Windows through the native handles behind the C runtime
 * descriptors. Console calls set the mode and give the width, and ReadFile and WriteFile move the
 * bytes.
 */
#include <io.h>
#include <windows.h>

#include "platform/ui/console_port.h"

namespace Platform::Ui {
namespace {

HANDLE NativeHandle(int descriptor) {
  const intptr_t handle = _get_osfhandle(descriptor);
  if (handle != -1 && handle != -2) return reinterpret_cast<HANDLE>(handle);
  // A GUI program has no C runtime descriptors: take the standard handles,
  // inherited or from the parent's console.
  return GetStdHandle(descriptor == 0 ? STD_INPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

bool PrepareTerminal(int output) {
  HANDLE console = NativeHandle(output);
  DWORD mode = 0;
  if (!GetConsoleMode(console, &mode)) return false;
  // A handle that is not a console fails GetConsoleMode, so the view falls back to printing lines
  // as a log.
  return SetConsoleMode(
             console, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != FALSE;
}

int TerminalColumns(int output) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(NativeHandle(output), &info)) return 0;
  // The width of the visible window rather than the buffer: Left 0 and Right 119 give 120 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

long WriteSome(int output, const char* bytes, size_t count) {
  DWORD written = 0;
  // Large counts are capped to 2^30 so they fit a DWORD; the caller loops over partial writes.
  const DWORD ask = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
  if (!WriteFile(NativeHandle(output), bytes, ask, &written, nullptr)) return -1;
  return static_cast<long>(written);
}

long ReadSome(int input, char* bytes, size_t count) {
  DWORD got = 0;
  const DWORD ask = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
  if (!ReadFile(NativeHandle(input), bytes, ask, &got, nullptr)) {
    // A closed pipe counts as the end of input, so a question gets its default answer instead of
    // failing.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<long>(got);
}

}  // namespace Platform::Ui
