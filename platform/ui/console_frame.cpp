/*
 * Holds the message, keys line and the state of both bars, and turns them into text lines. Each
 * bar becomes kBarCells cells of '#' and '.' followed by its percentage label, and every line is
 * cut to a number of UTF-8 characters.
 */
#include "platform/ui/console_frame.h"

#include <algorithm>

namespace Platform::Ui {

void ConsoleFrame::SetRange(DialogView::Bar bar, int low, int high) {
  BarState& state = Get(bar);
  state.low = low;
  state.high = high;
}

std::string ConsoleFrame::BarLine(const BarState& bar) {
  // Widened to long long so that high minus low cannot overflow int.
  const long long span = static_cast<long long>(bar.high) - bar.low;
  long long position = std::clamp<long long>(static_cast<long long>(bar.position) - bar.low, 0,
                                             std::max<long long>(span, 0));
  // The bar fills in proportion to the position within its range, rounded down: 0..1000 at 456
  // gives 456*40/1000 = 18 cells. An empty or inverted range fills nothing.
  const int filled = span > 0 ? static_cast<int>(position * kBarCells / span) : 0;
  std::string line = "[";
  line.append(filled, '#');
  line.append(kBarCells - filled, '.');
  line += "] ";
  line += bar.percent;
  return line;
}

std::vector<std::string> ConsoleFrame::Lines(int columns) const {
  std::vector<std::string> lines = {CutToColumns(message_, columns),
                                    CutToColumns(BarLine(check_), columns),
                                    CutToColumns(BarLine(apply_), columns)};
  if (!keys_.empty()) lines.push_back(CutToColumns(keys_, columns));
  return lines;
}

std::string CutToColumns(const std::string& text, int columns) {
  int seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes belong to the character before them.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The text is cut at the lead byte of the next character, so the last kept character keeps its
    // continuation bytes.
    if (seen == columns) return text.substr(0, i);
    ++seen;
  }
  return text;
}

}  // namespace Platform::Ui
