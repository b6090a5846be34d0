/*
 * Checks the frame's lines: what a fresh frame shows, the keys line coming and going, bars filling
 * across different ranges, and lines cut by characters rather than bytes.
 */
#include "platform/ui/console_frame.h"

#include <gtest/gtest.h>

namespace Platform::Ui {
namespace {

// The expected bar line: `filled` '#' cells, then '.' up to kBarCells, then the label after a
// space.
std::string Bar(int filled, const std::string& percent) {
  return "[" + std::string(filled, '#') + std::string(ConsoleFrame::kBarCells - filled, '.') +
         "] " + percent;
}

// Not the window's template texts: a bar at 0 labelled 100.0 % would be a wrong figure.
TEST(ConsoleFrameTest, StartsEmptyAtZeroAndShowsKeysOnlyWhenSet) {
  ConsoleFrame frame;
  // Three lines and no keys line: an empty message and two empty bars labelled " 0.0 %".
  const std::vector<std::string> fresh = {"", Bar(0, " 0.0 %"), Bar(0, " 0.0 %")};
  EXPECT_EQ(fresh, frame.Lines(1000));
  frame.SetKeys("Ctrl-C: Cancel");
  EXPECT_EQ("Ctrl-C: Cancel", frame.Lines(1000).at(3));
  // The keys line is cut like the others, so 4 columns keep "Ctrl".
  EXPECT_EQ("Ctrl", frame.Lines(4).at(3));
  frame.SetKeys("");
  EXPECT_EQ(fresh, frame.Lines(1000));
}

TEST(ConsoleFrameTest, BarsFillInProportionToTheirRange) {
  struct Case {
    int low, high, position, filled;
  };
  // Positions outside the range are clamped: 2000 fills all 40 cells and -5 fills none. 150 in
  // 100..200 is halfway, so 20 cells. A 0..0 range fills nothing.
  const Case cases[] = {
      {0, 1000, 0, 0},  {0, 1000, 456, 18},  {0, 1000, 1000, 40}, {0, 1000, 2000, 40},
      {0, 1000, -5, 0}, {100, 200, 150, 20}, {0, 0, 5, 0},
  };
  for (const Case& c : cases) {
    ConsoleFrame frame;
    frame.SetRange(DialogView::Bar::Apply, c.low, c.high);
    frame.SetPosition(DialogView::Bar::Apply, c.position);
    frame.SetPercent(DialogView::Bar::Apply, " 45.7 %");
    const std::vector<std::string> lines = frame.Lines(1000);
    EXPECT_EQ(Bar(c.filled, " 45.7 %"), lines[2]) << c.low << ".." << c.high << " @" << c.position;
    // Only the Apply bar was set, so the Check bar stays as it was in a fresh frame.
    EXPECT_EQ(Bar(0, " 0.0 %"), lines[1]);
  }
}

TEST(ConsoleFrameTest, LinesAreCutByCharactersNotBytes) {
  struct Case {
    std::string text;
    int columns;
    std::string cut;
  };
  // The multi-byte cases keep whole characters, so a cut never ends inside one.
  const Case cases[] = {
      {"abcdef", 3, "abc"},
      {"abc", 3, "abc"},
      {"\xC3\xBC"
       "ber",
       2,
       "\xC3\xBC"
       "b"},
      {"\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97", 2, "\xE3\x82\xA2\xE3\x83\x83"},
      {"", 5, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.cut, CutToColumns(c.text, c.columns)) << c.text;

  ConsoleFrame frame;
  frame.SetMessage("Checking update file v2...");
  EXPECT_EQ("Checking", frame.Lines(8)[0]);
}

}  // namespace
}  // namespace Platform::Ui
