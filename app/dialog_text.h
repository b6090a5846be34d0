#pragma once

#include <cstddef>
#include <initializer_list>

#include "foundation/misc/utf8_string.h"

namespace App {

// The loaded text of a message id, as UTF-8.
Dorn::Misc::Utf8String MessageText(int id);

// `format` with each "%s" replaced by the next argument and "%%" by "%",
// cut to `bufferChars` - 1 characters as a buffer of that size would hold it.
// Message texts come from the program's tables, but the arguments carry file
// names, so nothing here is read as a printf format.
Dorn::Misc::Utf8String FormatText(const Dorn::Misc::Utf8String& format,
                                  std::initializer_list<Dorn::Misc::Utf8String> arguments,
                                  size_t bufferChars);

// A percentage label: "% 3.1f %%" (45.67 gives " 45.7 %").
Dorn::Misc::Utf8String PercentLabel(float percent);

// A bar position on the 0..1000 range: percent / 100 * 1000, truncated and
// kept inside the range.
int BarPosition(float percent);

}  // namespace App
