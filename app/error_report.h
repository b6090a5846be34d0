#pragma once

#include <cstdint>
#include <deque>

#include "foundation/misc/utf8_string.h"

namespace App {

// The text of the updater's error report for `codes` (oldest first):
// kMessageErrorReport, then kMessageNotEnoughSpace when the first code is
// kNotEnoughSpace or kMessageDamagedFiles when the list holds kBlockUnpack or
// kChecksumDiffers, then one "Error %d\r\n" line per code. `language` orders
// the arguments of kMessageNotEnoughSpace (0: drive first, otherwise size
// first).
Dorn::Misc::Utf8String ErrorReportText(const std::deque<int>& codes,
                                       const Dorn::Misc::Utf8String& installDir,
                                       int64_t requiredDiskSize, int language);

// "%4.2f%s" of the size in the largest unit (messages 212-216) that keeps it
// at least 1: 1.5 * 2^30 gives "1.50GB".
Dorn::Misc::Utf8String DiskSizeText(int64_t bytes);

// The drive of a path as the report names it: the first ':'-separated piece
// that is not empty once spaces, CR, LF and tabs are trimmed.
Dorn::Misc::Utf8String DriveOf(const Dorn::Misc::Utf8String& installDir);

}  // namespace App
