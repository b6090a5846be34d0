#include "platform/scoped_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace Platform {
namespace {

const char* Get(const char* name) { return std::getenv(name); }

TEST(ScopedEnvironmentTest, RestoresThePreviousValueOrAbsence) {
    const char* kName = "HALCYON_SCOPED_ENVIRONMENT_TEST";
    ASSERT_EQ(Get(kName), nullptr);
    {
        ScopedEnvironment outer(kName, "outer");
        ASSERT_NE(Get(kName), nullptr);
        EXPECT_STREQ(Get(kName), "outer");
        {
            ScopedEnvironment inner(kName, std::nullopt);
            EXPECT_EQ(Get(kName), nullptr);
        }
        EXPECT_STREQ(Get(kName), "outer");
    }
    EXPECT_EQ(Get(kName), nullptr);
}

}  // namespace
}  // namespace Platform
