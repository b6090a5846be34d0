#pragma once

#include <string>

namespace Platform {

// The system's own one-line description of one of its error codes (errno on
// Linux, a GetLastError value on Windows), without a trailing period or line
// end; empty when the system has none.
std::string SystemErrorText(int code);

}  // namespace Platform
