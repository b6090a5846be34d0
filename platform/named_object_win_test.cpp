#include "platform/named_object.h"

#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <string>

#include "platform/holder_win_test_support.h"

namespace Platform {
namespace {

// A name of this test run's own, so that parallel runs do not meet.
std::string UniqueName(const char* what) {
  return std::string("HalcyonTest-") + what + "-" + std::to_string(GetCurrentProcessId());
}

// The game holds its lock by owning a mutex in another process: the updater
// sees it exists, and sees it gone once that process lets go.
TEST(NamedObjectTest, AMutexHeldByAnotherProcessExistsUntilItLetsGo) {
  const std::string name = UniqueName("game");
  Testing::Holder game("mutex", name);
  ASSERT_TRUE(game.Held());
  NamedObject lock;
  EXPECT_EQ(NamedObject::CreateResult::AlreadyExists, lock.Create(name));
  EXPECT_FALSE(lock.IsHeld());
  game.Release();
  EXPECT_EQ(NamedObject::CreateResult::Created, lock.Create(name));
  EXPECT_TRUE(lock.IsHeld());
}

// A second instance in the same session is refused; closing frees the name.
TEST(NamedObjectTest, ASecondCreateOfTheSameNameFindsTheFirst) {
  const std::string name = UniqueName("instance");
  NamedObject first;
  ASSERT_EQ(NamedObject::CreateResult::Created, first.Create(name));
  NamedObject second;
  EXPECT_EQ(NamedObject::CreateResult::AlreadyExists, second.Create(name));
  first.Close();
  EXPECT_EQ(NamedObject::CreateResult::Created, second.Create(name));
}

}  // namespace
}  // namespace Platform
