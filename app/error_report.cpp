/*
 * Composes the error report from a list of error codes. A fixed header comes first, then one extra
 * sentence chosen by the codes (not enough disk space, or damaged files), then one line per code.
 * DiskSizeText and DriveOf supply the arguments of the disk-space sentence.
 */
#include "app/error_report.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "app/dialog_text.h"
#include "foundation/error/error_codes.h"

namespace App {

using Dorn::Misc::Utf8String;

namespace {

constexpr int kUnitCount = 5;
const char* const kParagraph = "\r\n\r\n";

// The units are read once per process, like the other fixed texts of the report.
const std::array<Utf8String, kUnitCount>& SizeUnits() {
  // The first call fixes the unit texts for the rest of the process, so the message tables must
  // already be loaded by then.
  static const std::array<Utf8String, kUnitCount> units = [] {
    std::array<Utf8String, kUnitCount> loaded;
    for (int i = 0; i < kUnitCount; ++i) loaded[i] = MessageText(kMessageFirstUnit + i);
    return loaded;
  }();
  return units;
}

bool Holds(const std::deque<int>& codes, int code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

Utf8String DiskSizeText(int64_t bytes) {
  double size = static_cast<double>(bytes);
  int unit = 0;
  // The division stops at the last unit: 3 << 50 bytes stays at "3072.00TB". One byte short of
  // 2^40 prints "1024.00GB", because 1023.999... rounds up only in the formatting.
  while (size >= 1024 && unit < kUnitCount - 1) {
    size /= 1024;
    ++unit;
  }
  char text[60];
  snprintf(text, sizeof text, "%4.2f%s", size, SizeUnits()[unit].GetData());
  return Utf8String(text);
}

Utf8String DriveOf(const Utf8String& installDir) {
  const Utf8String trimmed(" \r\n\t");
  const std::string path = installDir.ToStdString();
  size_t start = 0;
  // Using "<=" lets an empty path run once and return empty. A path without a colon yields itself
  // whole; "::E:\\" skips two empty pieces and yields "E". Setting start past the end stops the
  // loop.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const Utf8String piece(path.substr(start, end - start));
    const int first = piece.FindFirstNotOf(trimmed);
    if (first >= 0) {
      const int last = piece.FindLastNotOf(trimmed);
      return piece.Substring(first, last - first + 1);
    }
    start = end + 1;
  }
  return Utf8String();
}

Utf8String ErrorReportText(const std::deque<int>& codes, const Utf8String& installDir,
                           int64_t requiredDiskSize, int language) {
  Utf8String text = MessageText(kMessageErrorReport);
  text += kParagraph;
  // With no codes the report is only the header.
  if (codes.empty()) return text;
  // The disk-space sentence is chosen only by the first code; a later one, even after a damage
  // code, gives the damaged-files sentence instead.
  if (codes.front() == Dorn::Error::kNotEnoughSpace) {
    const Utf8String drive = DriveOf(installDir);
    const Utf8String size = DiskSizeText(requiredDiskSize);
    // The Japanese sentence names the drive first, the others the size.
    text += language == 0 ? FormatText(MessageText(kMessageNotEnoughSpace), {drive, size}, 2048)
                          : FormatText(MessageText(kMessageNotEnoughSpace), {size, drive}, 2048);
    text += kParagraph;
  } else if (Holds(codes, Dorn::Error::kBlockUnpack) ||
             Holds(codes, Dorn::Error::kChecksumDiffers)) {
    text += MessageText(kMessageDamagedFiles);
    text += kParagraph;
  }
  // Every code gets its own line, including those that chose a sentence.
  for (int code : codes) text += Utf8String::Formatted("Error %d\r\n", code);
  return text;
}

}  // namespace App
