/*
 * Checks that a missing locale is refused without change, and that C.UTF-8 and C are set and read
 * back under those names.
 */
#include "platform/locale.h"

#include <gtest/gtest.h>

namespace Platform {
namespace {

TEST(LocaleTest, SetsKnownLocalesAndRefusesMissingOnes) {
  const std::string before = CurrentProcessLocale();
  EXPECT_FALSE(SetProcessLocale("xx_NOWHERE.UTF-8"));
  EXPECT_EQ(CurrentProcessLocale(), before);

  ASSERT_TRUE(SetProcessLocale("C.UTF-8"));
  EXPECT_EQ(CurrentProcessLocale(), "C.UTF-8");
  ASSERT_TRUE(SetProcessLocale("C"));
  EXPECT_EQ(CurrentProcessLocale(), "C");
}

}  // namespace
}  // namespace Platform
