#pragma once

#include <cstddef>
#include <initializer_list>

#include "foundation/misc/utf8_string.h"

namespace App {

// Ids of the updater's texts in the message tables (config/messages).
inline constexpr int kMessageTitle = 100;
inline constexpr int kMessageCancelQuestion = 202;
inline constexpr int kMessageWaitingForGame = 203;
inline constexpr int kMessageCancelButton = 205;
inline constexpr int kMessageChecking = 207;  // "%s": the patch's name
inline constexpr int kMessageApplying = 208;  // "%s": the patch's name
inline constexpr int kMessageErrorReport = 209;
inline constexpr int kMessageNotEnoughSpace = 210;  // "%s" twice: drive and size
inline constexpr int kMessageDamagedFiles = 211;
inline constexpr int kMessageFirstUnit = 212;  // 212-216: Bytes, KB, MB, GB, TB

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
