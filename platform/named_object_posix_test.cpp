#include "platform/named_object.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/scoped_environment.h"
#include "platform/temporary_directory.h"

namespace Platform {
namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool WaitFor(const std::string& path) {
  for (int i = 0; i < 200 && !Exists(path); ++i) SleepMilliseconds(25);
  return Exists(path);
}

// flock(1) is the independent judge of whether the file is locked.
bool HeldAccordingToFlock(const std::string& path) {
  return system(("flock -n '" + path + "' true").c_str()) != 0;
}

class NamedObjectTest : public ::testing::Test {
 protected:
  void TearDown() override { signal(SIGCHLD, SIG_DFL); }

  TemporaryDirectory folder_;
  ScopedEnvironment lockDir_{"HALCYON_LOCK_DIR", folder_.GetPath()};
};

TEST_F(NamedObjectTest, CreateHoldsTheLockFileUntilClosed) {
  NamedObject object;
  ASSERT_EQ(NamedObject::CreateResult::Created, object.Create("A-B"));
  const std::string path = folder_.Join("A-B.lock");
  EXPECT_EQ(path, NamedObjectPath("A-B"));
  EXPECT_TRUE(object.IsHeld());
  EXPECT_TRUE(HeldAccordingToFlock(path));
  object.Close();
  EXPECT_FALSE(object.IsHeld());
  EXPECT_FALSE(HeldAccordingToFlock(path));
}

TEST_F(NamedObjectTest, SecondCreatorSeesItExistUntilTheFirstLetsGo) {
  std::optional<NamedObject> first(std::in_place);
  NamedObject second;
  ASSERT_EQ(NamedObject::CreateResult::Created, first->Create("name"));
  EXPECT_EQ(NamedObject::CreateResult::AlreadyExists, second.Create("name"));
  EXPECT_FALSE(second.IsHeld());
  first.reset();  // the destructor releases it
  EXPECT_EQ(NamedObject::CreateResult::Created, second.Create("name"));
}

TEST_F(NamedObjectTest, ObjectHeldByAnotherProcessExistsUntilReleased) {
  const std::string path = folder_.Join("game.lock");
  const std::string ready = folder_.Join("ready");
  const std::string hold = folder_.Join("hold");
  std::ofstream(hold).put('x');
  ASSERT_EQ(0, system(("flock '" + path + "' -c 'touch " + ready + "; while [ -e " + hold +
                       " ]; do sleep 0.02; done' &")
                          .c_str()));
  ASSERT_TRUE(WaitFor(ready));
  NamedObject object;
  EXPECT_EQ(NamedObject::CreateResult::AlreadyExists, object.Create("game"));
  unlink(hold.c_str());
  NamedObject::CreateResult result = NamedObject::CreateResult::AlreadyExists;
  for (int i = 0; i < 200 && result != NamedObject::CreateResult::Created; ++i) {
    SleepMilliseconds(25);
    result = object.Create("game");
  }
  EXPECT_EQ(NamedObject::CreateResult::Created, result);
}

TEST_F(NamedObjectTest, MissingFolderFailsWithoutHoldingAnything) {
  ScopedEnvironment missing("HALCYON_LOCK_DIR", folder_.Join("missing"));
  NamedObject object;
  EXPECT_EQ(NamedObject::CreateResult::Failed, object.Create("x"));
  EXPECT_FALSE(object.IsHeld());
}

TEST_F(NamedObjectTest, StartedProgramDoesNotInheritTheLock) {
  NamedObject object;
  ASSERT_EQ(NamedObject::CreateResult::Created, object.Create("inherit"));
  const std::string report = folder_.Join("fds");
  ASSERT_TRUE(SpawnDetached("/bin/sh",
                            {"-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done > '" + report +
                                       ".part'; mv '" + report + ".part' '" + report + "'"},
                            ""));
  ASSERT_TRUE(WaitFor(report));
  std::ifstream in(report);
  const std::string descriptors((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  EXPECT_EQ(std::string::npos, descriptors.find("inherit.lock")) << descriptors;
}

TEST(NamedObjectFolderTest, FirstSetVariableWins) {
  struct Case {
    std::optional<std::string> lockDir;
    std::optional<std::string> runtimeDir;
    const char* expected;
  };
  const Case cases[] = {
      {"/locks", "/run/user/1", "/locks"},
      {std::nullopt, "/run/user/1", "/run/user/1"},
      {"", "/run/user/1", "/run/user/1"},
      {std::nullopt, std::nullopt, "/tmp"},
  };
  for (const Case& c : cases) {
    ScopedEnvironment lock("HALCYON_LOCK_DIR", c.lockDir);
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtimeDir);
    EXPECT_EQ(c.expected, NamedObjectFolder());
    EXPECT_EQ(std::string(c.expected) + "/N.lock", NamedObjectPath("N"));
  }
}

}  // namespace
}  // namespace Platform
