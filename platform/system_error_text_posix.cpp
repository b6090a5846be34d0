/*
 * Returns strerror's text for the code, copied into a std::string.
 */
#include <cstring>

#include "platform/system_error_text.h"

namespace Platform {

std::string SystemErrorText(int code) { return std::strerror(code); }

}  // namespace Platform
