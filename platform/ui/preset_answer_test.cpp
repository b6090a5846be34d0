/*
 * Checks that only the whole words yes and no, in any letter case, preset an answer, while unset,
 * empty and near misses such as "yes " leave it to the user.
 */
#include "platform/ui/preset_answer.h"

#include <gtest/gtest.h>

#include "platform/scoped_environment.h"

namespace Platform::Ui {
namespace {

TEST(PresetAnswerTest, OnlyYesAndNoAnswer) {
  struct Case {
    std::optional<std::string> value;
    std::optional<bool> answer;
  };
  const Case cases[] = {
      {"yes", true},       {"YES", true},          {"no", false},
      {"No", false},       {"", std::nullopt},     {"y", std::nullopt},
      {"1", std::nullopt}, {"yes ", std::nullopt}, {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedEnvironment answer("HALCYON_ANSWER", c.value);
    // The streamed value names the failing case, with "(unset)" for no variable.
    EXPECT_EQ(c.answer, PresetAnswer()) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace Platform::Ui
