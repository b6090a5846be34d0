/*
 * Builds the dialog's texts: message lookups, substitution of "%s" and "%%" with a character
 * limit, percentage labels, and bar positions on a 0..1000 scale.
 */
#include "app/dialog_text.h"

#include <cstdio>

#include "config/message_table.h"

namespace App {

using Dorn::Misc::Utf8String;

Utf8String MessageText(int id) { return Utf8String(Config::GetText(id)); }

Utf8String FormatText(const Utf8String& format, std::initializer_list<Utf8String> arguments,
                      size_t bufferChars) {
  const std::string source = format.ToStdString();
  const Utf8String* next = arguments.begin();
  Utf8String text;
  // Any other '%' is copied as it is, a trailing '%' included. A "%s" with no argument left adds
  // nothing: "%s and %s" with only "one" gives "one and ".
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '%' && i + 1 < source.size() && source[i + 1] == 's') {
      if (next != arguments.end()) text += *next++;
      ++i;
    } else if (source[i] == '%' && i + 1 < source.size() && source[i + 1] == '%') {
      text += '%';
      ++i;
    } else {
      text += source[i];
    }
  }
  // A buffer of 4 keeps 3 characters ("abcdef" becomes "abc"); a buffer of 0 keeps none.
  const int limit = bufferChars == 0 ? 0 : static_cast<int>(bufferChars - 1);
  if (text.GetLength() > limit) text = text.Substring(0, limit);
  return text;
}

Utf8String PercentLabel(float percent) {
  char label[20];
  snprintf(label, sizeof label, "% 3.1f %%", percent);
  return Utf8String(label);
}

int BarPosition(float percent) {
  // For example, 45.67 gives 456.7, which is truncated to 456; NaN fails the "> 0" test and gives
  // 0.
  const double position = static_cast<double>(percent) / 100 * 1000;
  // A figure outside 0..100 (or not a number) must not overflow the cast.
  if (!(position > 0)) return 0;
  return position < 1000 ? static_cast<int>(position) : 1000;
}

}  // namespace App
