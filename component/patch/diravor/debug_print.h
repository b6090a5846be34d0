#pragma once
// printf-style progress log of the applier, written to standard output.

namespace Component::Patch::DiRavor {

// Formats into a 4096-byte buffer. A format string of 4096 bytes or more
// prints nothing; a longer result is cut to the buffer, keeping a final "\n"
// so that the next line still starts on its own.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Component::Patch::DiRavor
