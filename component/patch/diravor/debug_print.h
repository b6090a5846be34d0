#pragma once
// printf-style progress log of the applier, written to standard output.

#include <string>

#include "foundation/misc/utf8_string.h"

namespace Component::Patch::DiRavor {

// Formats into a 4096-byte buffer. A format string of 4096 bytes or more
// prints nothing; a longer result is cut to the buffer, keeping a final "\n"
// so that the next line still starts on its own.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A patch path as the log shows it: in the narrow code page, with control
// characters (ESC, newline, DEL...) written as "\xNN" so that a path cannot
// forge log lines or drive the terminal.
std::string ForLog(const Dorn::Misc::Utf8String& path);

}  // namespace Component::Patch::DiRavor
