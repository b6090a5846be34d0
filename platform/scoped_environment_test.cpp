/*
 * Checks that nested scopes restore each earlier state, with absence and an empty value treated as
 * different states.
 */
#include "platform/scoped_environment.h"

#include <gtest/gtest.h>

#include "platform/environment.h"

namespace Platform {
namespace {

std::optional<std::string> Get(const char* name) {
  std::string value;
  return GetEnvironmentValue(name, &value) ? std::optional<std::string>(value) : std::nullopt;
}

TEST(ScopedEnvironmentTest, RestoresThePreviousValueOrAbsence) {
  const char* kName = "HALCYON_SCOPED_ENVIRONMENT_TEST";
  ASSERT_EQ(Get(kName), std::nullopt);
  {
    ScopedEnvironment outer(kName, "outer");
    EXPECT_EQ(Get(kName), "outer");
    {
      ScopedEnvironment inner(kName, std::nullopt);
      EXPECT_EQ(Get(kName), std::nullopt);
      // empty is destroyed before inner: it restores absence, then inner restores "outer".
      ScopedEnvironment empty(kName, "");
      EXPECT_EQ(Get(kName), "");
    }
    EXPECT_EQ(Get(kName), "outer");
  }
  EXPECT_EQ(Get(kName), std::nullopt);
}

}  // namespace
}  // namespace Platform
