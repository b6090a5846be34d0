/*
 * Tests the POSIX named lock on real lock files in a fresh temporary folder that HALCYON_LOCK_DIR
 * names. Whether a file is held is judged from outside with the flock(1) tool and background
 * shells. Results from started programs are polled for. Tests that need another user run only as
 * root.
 */
#include "platform/named_object.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/scoped_environment.h"
#include "platform/temporary_directory.h"
#include "platform/unprivileged_child_test_support.h"

namespace Platform {
namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Polls every 25 ms, at most 200 times (about five seconds), for a file that a started program
// writes.
bool WaitFor(const std::string& path) {
  for (int i = 0; i < 200 && !Exists(path); ++i) SleepMilliseconds(25);
  return Exists(path);
}

// flock(1) is the independent judge of whether the file is locked.
bool HeldAccordingToFlock(const std::string& path) {
  // flock -n exits nonzero at once instead of waiting when the lock is held elsewhere, and runs
  // true only when it got it.
  return system(("flock -n '" + path + "' true").c_str()) != 0;
}

class NamedObjectTest : public ::testing::Test {
 protected:
  // SpawnDetached leaves SIGCHLD ignored in this process; the default is put back for later tests.
  void TearDown() override { signal(SIGCHLD, SIG_DFL); }

  TemporaryDirectory folder_;
  // Declared after folder_, so it is built second and names a folder that already exists.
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
  // optional lets the test end the first object's life midway and so run its destructor.
  std::optional<NamedObject> first(std::in_place);
  NamedObject second;
  ASSERT_EQ(NamedObject::CreateResult::Created, first->Create("name"));
  // Two opens of one file conflict under flock even within one process, so the second object sees
  // AlreadyExists.
  EXPECT_EQ(NamedObject::CreateResult::AlreadyExists, second.Create("name"));
  EXPECT_FALSE(second.IsHeld());
  first.reset();  // the destructor releases it
  EXPECT_EQ(NamedObject::CreateResult::Created, second.Create("name"));
}

TEST_F(NamedObjectTest, ObjectHeldByAnotherProcessExistsUntilReleased) {
  const std::string path = folder_.Join("game.lock");
  const std::string ready = folder_.Join("ready");
  const std::string hold = folder_.Join("hold");
  // The background holder keeps the lock while this file exists; removing it tells the holder to
  // let go.
  std::ofstream(hold).put('x');
  // The trailing & makes system return at once, with the status of the shell that started the job.
  ASSERT_EQ(0, system(("flock '" + path + "' -c 'touch " + ready + "; while [ -e " + hold +
                       " ]; do sleep 0.02; done' &")
                          .c_str()));
  // ready is touched only after flock has the lock, so waiting for it avoids racing the holder.
  ASSERT_TRUE(WaitFor(ready));
  NamedObject object;
  EXPECT_EQ(NamedObject::CreateResult::AlreadyExists, object.Create("game"));
  unlink(hold.c_str());
  NamedObject::CreateResult result = NamedObject::CreateResult::AlreadyExists;
  // The holder notices the removal only on its next 20 ms check, so Create is retried up to 200
  // times, 25 ms apart.
  for (int i = 0; i < 200 && result != NamedObject::CreateResult::Created; ++i) {
    SleepMilliseconds(25);
    result = object.Create("game");
  }
  EXPECT_EQ(NamedObject::CreateResult::Created, result);
}

TEST_F(NamedObjectTest, MissingFolderFailsWithoutHoldingAnything) {
  // Overrides the fixture's folder for this test only; open cannot create a file in a missing
  // folder.
  ScopedEnvironment missing("HALCYON_LOCK_DIR", folder_.Join("missing"));
  NamedObject object;
  EXPECT_EQ(NamedObject::CreateResult::Failed, object.Create("x"));
  EXPECT_FALSE(object.IsHeld());
}

TEST_F(NamedObjectTest, StartedProgramDoesNotInheritTheLock) {
  NamedObject object;
  ASSERT_EQ(NamedObject::CreateResult::Created, object.Create("inherit"));
  const std::string report = folder_.Join("fds");
  // The shell lists the targets of its own open descriptors and renames the report into place only
  // when complete.
  ASSERT_TRUE(SpawnDetached("/bin/sh",
                            {"-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done > '" + report +
                                       ".part'; mv '" + report + ".part' '" + report + "'"},
                            ""));
  ASSERT_TRUE(WaitFor(report));
  std::ifstream in(report);
  const std::string descriptors((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  // An inherited descriptor would show up as a link to inherit.lock.
  EXPECT_EQ(std::string::npos, descriptors.find("inherit.lock")) << descriptors;
}

TEST(NamedObjectFolderTest, FirstSetVariableWins) {
  struct Case {
    std::optional<std::string> lockDir;
    std::optional<std::string> runtimeDir;
    const char* expected;
  };
  // The empty HALCYON_LOCK_DIR case shows an empty value is passed over like an unset one.
  const Case cases[] = {
      {"/locks", "/run/user/1", "/locks"},
      {std::nullopt, "/run/user/1", "/run/user/1"},
      {"", "/run/user/1", "/run/user/1"},
      {std::nullopt, std::nullopt, Testing::IsRoot() ? kRootLockFolder : "/tmp"},
  };
  for (const Case& c : cases) {
    ScopedEnvironment lock("HALCYON_LOCK_DIR", c.lockDir);
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtimeDir);
    EXPECT_EQ(c.expected, NamedObjectFolder());
    EXPECT_EQ(std::string(c.expected) + "/N.lock", NamedObjectPath("N"));
  }
}

// Whatever is planted at the lock file's name, the lock is not taken, nothing
// is created through it and nothing waits: the updater ends as a second
// instance would.
TEST_F(NamedObjectTest, APlantedNameIsNeverFollowedNorWaitedOn) {
  TemporaryDirectory outside;
  struct Case {
    const char* name;
    std::function<int(const std::string&)> plant;
  };
  const Case cases[] = {
      {"dangling link",
       [&](const std::string& at) { return symlink(outside.Join("created").c_str(), at.c_str()); }},
      {"link to a file",
       [&](const std::string& at) {
         std::ofstream(outside.Join("file")).put('x');
         return symlink(outside.Join("file").c_str(), at.c_str());
       }},
      {"fifo", [](const std::string& at) { return mkfifo(at.c_str(), 0666); }},
      {"folder", [](const std::string& at) { return mkdir(at.c_str(), 0777); }},
  };
  for (const Case& c : cases) {
    const std::string name = std::string("planted-") + c.name;
    // The thing is planted at the very path Create opens; planting must return 0 for the case to
    // count.
    ASSERT_EQ(0, c.plant(NamedObjectPath(name))) << c.name;
    // Both owner rules must fail alike: the open or the regular-file check refuses these names
    // before the owner matters.
    for (NamedObject::Owner owner : {NamedObject::Owner::kAnyUser, NamedObject::Owner::kThisUser}) {
      NamedObject object;
      EXPECT_EQ(NamedObject::CreateResult::Failed, object.Create(name, owner)) << c.name;
      EXPECT_FALSE(object.IsHeld());
    }
    // The dangling link points here; an open that followed it would have created this file with
    // O_CREAT.
    EXPECT_FALSE(Exists(outside.Join("created"))) << c.name;
  }
}

TEST_F(NamedObjectTest, AnotherUsersInstanceLockInASharedFolderIsRefused) {
  if (!Testing::IsRoot()) GTEST_SKIP() << "needs root to act as another user";
  // 01777 is the sticky, world-writable mode of /tmp, so IsSharedFolder is true.
  ASSERT_EQ(0, chmod(folder_.GetPath().c_str(), 01777));
  const std::string path = NamedObjectPath("foreign");
  // nobody creates the file with O_EXCL, so it is owned by a user other than root.
  ASSERT_EQ(0, Testing::RunAsNobody([&] {
              const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL, 0644);
              return fd >= 0 ? 0 : 1;
            }));
  NamedObject object;
  EXPECT_EQ(NamedObject::CreateResult::Failed,
            object.Create("foreign", NamedObject::Owner::kThisUser));
  // A lock another user's process may hold (the game's) is taken as before.
  EXPECT_EQ(NamedObject::CreateResult::Created,
            object.Create("foreign", NamedObject::Owner::kAnyUser));
  object.Close();
  // In a folder only this user writes, the owner of the file does not matter.
  ASSERT_EQ(0, chmod(folder_.GetPath().c_str(), 0755));
  EXPECT_EQ(NamedObject::CreateResult::Created,
            object.Create("foreign", NamedObject::Owner::kThisUser));
}

// root's default folder is its own (0755, repaired when found otherwise),
// and the game, an unprivileged process, can still hold the game lock in it.
TEST(NamedObjectRootFolderTest, RootsFolderIsPrivateAndTheGameCanStillLock) {
  if (!Testing::IsRoot()) GTEST_SKIP() << "root's folder";
  ScopedEnvironment lock("HALCYON_LOCK_DIR", std::nullopt);
  ScopedEnvironment runtime("XDG_RUNTIME_DIR", std::nullopt);
  ASSERT_EQ(kRootLockFolder, NamedObjectFolder());
  // The folder is left world-writable on purpose so that Create must repair it; mkdir may fail
  // because it already exists.
  mkdir(kRootLockFolder, 0777);
  ASSERT_EQ(0, chmod(kRootLockFolder, 0777));
  NamedObject game;
  const std::string name = "game-" + std::to_string(getpid());
  ASSERT_EQ(NamedObject::CreateResult::Created, game.Create(name));
  struct stat info;
  ASSERT_EQ(0, stat(kRootLockFolder, &info));
  // PrepareRootFolder set the mode back to 0755 during Create.
  EXPECT_EQ(0755u, info.st_mode & 07777);
  EXPECT_EQ(0u, info.st_uid);
  const std::string path = NamedObjectPath(name);
  ASSERT_EQ(0, stat(path.c_str(), &info));
  EXPECT_EQ(0644u, info.st_mode & 07777);
  game.Close();
  // The game opens the existing file for reading and locks it; another user
  // cannot add a file of its own to the folder.
  EXPECT_EQ(0, Testing::RunAsNobody([&] {
              // As nobody, opening and locking the existing file must work and creating a new file
              // must fail; 1 or 2 tells which step went wrong.
              const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
              if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) return 1;
              const int planted = open((std::string(kRootLockFolder) + "/planted").c_str(),
                                       O_WRONLY | O_CREAT, 0644);
              return planted < 0 ? 0 : 2;
            }));
  unlink(path.c_str());
}

}  // namespace
}  // namespace Platform
