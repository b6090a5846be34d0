#pragma once

#include <cstddef>

// The console view's access to its standard handles, by C runtime descriptor
// (0 input, 2 error).
namespace Platform::Ui {

// True when `output` is a terminal that understands the cursor movements the
// view redraws with (on Windows: a console, switched to VT processing here).
bool PrepareTerminal(int output);
// The terminal's width in columns; 0 when unknown.
int TerminalColumns(int output);

// What ReadSome returns when a signal interrupted the wait for input, so the
// caller can look at the request before it waits again.
constexpr long kReadInterrupted = -2;
// One write, retried when a signal interrupts it: the bytes written, negative
// on failure.
long WriteSome(int output, const char* bytes, size_t count);
// One read: the bytes read, 0 at the end of input, kReadInterrupted, or -1 on
// failure.
long ReadSome(int input, char* bytes, size_t count);

}  // namespace Platform::Ui
