/*
 * Checks the dialog-unit arithmetic against hand-worked cases, and that the main template's six
 * controls lie inside its client area with distinct ids.
 */
#include "platform/ui/fltk_dialog_template.h"

#include <gtest/gtest.h>

namespace Platform::Ui {
namespace {

struct MapCase {
  DialogRect units;
  DialogBaseUnits base;
  DialogRect pixels;
};

TEST(DialogUnitsTest, MapsQuarterWidthAndEighthHeightRoundingToNearest) {
  // E.g. x 8 at width base 6 gives 8×6/4 = 12; y 11 at height base 12 gives 16.5, rounded to 17;
  // negative offsets round alike, -4×12/8 = -6.
  const MapCase cases[] = {
      {{8, 11, 227, 11}, {6, 12}, {12, 17, 341, 17}},       // 16.5 rounds away from zero
      {{239, 79, 239, 79}, {6, 13}, {359, 128, 359, 128}},  // 358.5 → 359, 128.375 → 128
      {{4, 8, 1, 3}, {4, 8}, {4, 8, 1, 3}},                 // the identity base
      {{0, 0, 0, 0}, {7, 15}, {0, 0, 0, 0}},
      {{-8, -4, 10, 10}, {6, 12}, {-12, -6, 15, 15}},
  };
  for (const MapCase& c : cases) {
    EXPECT_EQ(MapDialogRect(c.units, c.base), c.pixels)
        << c.units.x << "," << c.units.y << " base " << c.base.width << "x" << c.base.height;
  }
}

TEST(DialogUnitsTest, AverageCharWidthIsTheRoundedMeanOfTheLatinLetters) {
  // 338.0/52 = 6.5 rounds up to 7, while 337.9 gives about 6.498 and stays 6; no letter width
  // gives 0.
  const struct {
    double letters;
    int width;
  } cases[] = {{312.0, 6}, {337.9, 6}, {338.0, 7}, {364.0, 7}, {0.0, 0}};
  for (const auto& c : cases) EXPECT_EQ(AverageCharWidth(c.letters), c.width) << c.letters;
}

TEST(MainDialogTemplateTest, EveryControlLiesInsideTheDialogAndIdsAreDistinct) {
  const DialogRect size = MainDialogSize();
  const auto controls = MainDialogControls();
  ASSERT_EQ(controls.size(), 6u);
  for (size_t i = 0; i < controls.size(); ++i) {
    const DialogRect& r = controls[i].rect;
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    // A control may end on the client edge; Cancel ends at 180 + 55 = 235, within 239.
    EXPECT_LE(r.x + r.width, size.width) << controls[i].id;
    EXPECT_LE(r.y + r.height, size.height) << controls[i].id;
    for (size_t j = i + 1; j < controls.size(); ++j) EXPECT_NE(controls[i].id, controls[j].id);
  }
}

}  // namespace
}  // namespace Platform::Ui
