#include "platform/confined_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/temporary_directory.h"

namespace Platform {
namespace {

// Each case runs twice: with the kernel's one-call resolution and with the
// walk one component at a time that stands in where the kernel lacks it.
class ConfinedTreeTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    previous_ = UseBeneathResolution(GetParam());
    ASSERT_EQ(0, fs.MakeDirectory(Inside("").c_str()));
    ASSERT_EQ(0, fs.MakeDirectory(Outside("").c_str()));
    ASSERT_EQ(0, fs.MakeDirectory(Inside("sub").c_str()));
    Write(Outside("secret"), "secret");
    ASSERT_EQ(0, fs.SetPermissions(Outside("secret").c_str(), 0444));
    ASSERT_EQ(0, tree.Open(Inside("")));
  }
  void TearDown() override { UseBeneathResolution(previous_); }

  std::string Inside(const std::string& name) const { return dir.Join("inst/" + name); }
  std::string Outside(const std::string& name) const { return dir.Join("outside/" + name); }

  void Link(const std::string& target, const std::string& at) {
    ASSERT_EQ(0, fs.CreateSymbolicLink(target.c_str(), at.c_str())) << at;
  }
  void Write(const std::string& path, const std::string& bytes) {
    FileHandle handle;
    ASSERT_EQ(0, fs.Open(path.c_str(), kOpenWrite | kOpenCreate | kOpenTruncate, &handle));
    size_t done = 0;
    EXPECT_EQ(0, fs.Write(handle, bytes.data(), bytes.size(), &done));
    EXPECT_EQ(0, fs.Close(handle));
  }
  // The names in the outside folder, sorted.
  std::string OutsideNames() {
    std::vector<DirectoryEntry> entries;
    fs.ListDirectory(Outside("").c_str(), &entries);
    std::vector<std::string> names;
    for (const DirectoryEntry& e : entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& n : names) joined += n + " ";
    return joined;
  }
  uint32_t SecretMode() {
    FileStatus status;
    return fs.GetStatus(Outside("secret").c_str(), &status) == 0 ? status.permissions : 0;
  }

  FileSystem& fs = GetDefaultFileSystem();
  TemporaryDirectory dir;
  ConfinedTree tree;
  bool previous_ = true;
};

// Every operation, aimed through a planted link, fails and leaves the
// outside folder as it was: no new name, no write, no mode change.
TEST_P(ConfinedTreeTest, NoOperationPassesAPlantedLink) {
  Link(Outside(""), Inside("linked"));
  Link(Outside("secret"), Inside("sub/to-secret"));
  Link(Outside("new-file"), Inside("sub/dangling"));
  FileHandle handle = kInvalidFileHandle;
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"create under a linked folder",
       [&] { return tree.OpenFile("linked/x", kOpenWrite | kOpenCreate, &handle); }},
      {"exclusive create under a linked folder",
       [&] {
         return tree.OpenFile("linked\\x", kOpenWrite | kOpenCreate | kOpenExclusive, &handle);
       }},
      {"write through a link at the name",
       [&] { return tree.OpenFile("sub/to-secret", kOpenWrite | kOpenTruncate, &handle); }},
      {"create through a dangling link",
       [&] { return tree.OpenFile("sub/dangling", kOpenWrite | kOpenCreate, &handle); }},
      {"read through a link at the name",
       [&] { return tree.OpenFile("sub/to-secret", kOpenRead, &handle); }},
      {"chmod through a link at the name",
       [&] { return tree.SetPermissions("sub/to-secret", 0666); }},
      {"chmod under a linked folder", [&] { return tree.SetPermissions("linked/secret", 0666); }},
      {"status under a linked folder",
       [&] {
         FileStatus status;
         return tree.GetStatus("linked/secret", &status);
       }},
      {"rename into a linked folder", [&] { return tree.Rename("sub/x", "linked/x", true); }},
      {"rename out of a linked folder",
       [&] { return tree.Rename("linked/secret", "sub/stolen", true); }},
      {"unlink under a linked folder", [&] { return tree.Unlink("linked/secret"); }},
      {"folders under a linked folder", [&] { return tree.MakeFolders("linked/a/b"); }},
      {"remove a linked folder's content", [&] { return tree.RemoveFolder("linked/a"); }},
      {"remove the link as a folder", [&] { return tree.RemoveFolder("linked"); }},
  };
  Write(Inside("sub/x"), "x");
  for (const Case& c : cases) {
    const int error = c.call();
    EXPECT_TRUE(error == kErrorLink || error == ENOTDIR) << c.name << ": " << error;
    EXPECT_EQ(kInvalidFileHandle, handle) << c.name;
    EXPECT_EQ("secret ", OutsideNames()) << c.name;
    EXPECT_EQ(0444u, SecretMode()) << c.name;
  }
}

TEST_P(ConfinedTreeTest, PathsThatLeaveOrNameTheRootAreRefused) {
  for (const char* path : {"", ".", "..", "../outside/secret", "sub/../../outside/secret", "sub//x",
                           "sub/./x", "sub/", "/etc/passwd", "\\etc\\passwd"}) {
    FileHandle handle = kInvalidFileHandle;
    EXPECT_EQ(kErrorInvalid, tree.OpenFile(path, kOpenWrite | kOpenCreate, &handle)) << path;
    EXPECT_EQ(kErrorInvalid, tree.MakeFolders(path)) << path;
  }
  EXPECT_EQ("secret ", OutsideNames());
}

// An exclusive open removes the planted link itself and makes a real file
// in its place; the link's target stays as it was.
TEST_P(ConfinedTreeTest, ExclusiveOpenReplacesALinkAtTheName) {
  Link(Outside("secret"), Inside("sub/to-secret"));
  Link(Outside("new-file"), Inside("sub/dangling"));
  for (const char* name : {"sub/to-secret", "sub/dangling"}) {
    FileHandle handle;
    ASSERT_EQ(0, tree.OpenFile(name, kOpenWrite | kOpenCreate | kOpenExclusive, &handle)) << name;
    FileStatus status;
    EXPECT_EQ(0, fs.GetHandleStatus(handle, &status));
    EXPECT_TRUE(status.isRegular);
    EXPECT_EQ(0, fs.Close(handle));
    EXPECT_EQ(0, tree.GetStatus(name, &status));
    EXPECT_FALSE(status.isSymbolicLink) << name;
  }
  EXPECT_EQ("secret ", OutsideNames());
}

// The check-then-use race: the folder is swapped for a link after a first
// look and before the open. Resolution happens inside the open, so the
// swapped link is met and refused.
TEST_P(ConfinedTreeTest, AFolderSwappedForALinkBeforeTheOpenIsNotFollowed) {
  class Swapper : public FileSystemWrapper {
   public:
    Swapper(FileSystem& target, std::function<void()> swap)
        : FileSystemWrapper(target), swap_(std::move(swap)) {}
    int OpenFolderBeneath(FileHandle base, const char* relative, FileHandle* folder) override {
      if (swap_) std::exchange(swap_, nullptr)();
      return FileSystemWrapper::OpenFolderBeneath(base, relative, folder);
    }

   private:
    std::function<void()> swap_;
  };
  FileStatus status;
  ASSERT_EQ(0, tree.GetStatus("sub", &status));
  ASSERT_TRUE(status.isDirectory);
  Swapper swapper(fs, [&] {
    ASSERT_EQ(0, fs.Rename(Inside("sub").c_str(), Inside("sub.old").c_str()));
    Link(Outside(""), Inside("sub"));
  });
  ScopedFileSystem scoped(swapper);
  FileHandle handle = kInvalidFileHandle;
  const int error = tree.OpenFile("sub/x.conf", kOpenWrite | kOpenCreate | kOpenExclusive, &handle);
  EXPECT_TRUE(error == kErrorLink || error == ENOTDIR) << error;
  EXPECT_EQ("secret ", OutsideNames());
}

// The folder of the last call is held for the next: a folder swapped for a
// link, or moved out of the tree, after it was reached keeps taking the
// calls in the folder itself, never through the link; once the held folder
// is forgotten, the next call walks afresh and meets what is at the name now.
TEST_P(ConfinedTreeTest, AHeldFolderIsTheFolderReachedNotWhatItsNameBecomes) {
  struct Case {
    const char* name;
    std::function<void()> attack;
    const char* heldFolderNow;  // where the held folder is after the attack
    const char* outsideNames;   // sorted, once the calls are done
    int afterForgetting;        // the error of a read walked afresh
  };
  const Case cases[] = {
      {"swapped for a link",
       [&] {
         ASSERT_EQ(0, fs.Rename(Inside("sub").c_str(), Inside("sub.old").c_str()));
         Link(Outside(""), Inside("sub"));
       },
       "inst/sub.old", "secret ", kErrorLink},
      {"moved out of the tree",
       [&] { ASSERT_EQ(0, fs.Rename(Inside("sub").c_str(), Outside("moved").c_str())); },
       "outside/moved", "moved secret ", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, tree.Open(Inside("")));
    FileHandle handle = kInvalidFileHandle;
    ASSERT_EQ(0, tree.OpenFile("sub/a", kOpenWrite | kOpenCreate | kOpenExclusive, &handle));
    ASSERT_EQ(0, fs.Close(handle));
    c.attack();
    ASSERT_EQ(0, tree.OpenFile("sub/b", kOpenWrite | kOpenCreate | kOpenExclusive, &handle));
    ASSERT_EQ(0, fs.Close(handle));
    ASSERT_EQ(0, tree.Rename("sub/b", "sub/c", false));
    FileStatus status;
    EXPECT_EQ(0, fs.GetLinkStatus(dir.Join(std::string(c.heldFolderNow) + "/c").c_str(), &status));
    EXPECT_TRUE(status.isRegular);
    tree.ForgetHeldFolder();
    const int error = tree.OpenFile("sub/c", kOpenRead, &handle);
    EXPECT_TRUE(error == c.afterForgetting || (error == ENOTDIR && c.afterForgetting == kErrorLink))
        << error;
    EXPECT_EQ(kInvalidFileHandle, handle);
    EXPECT_EQ(c.outsideNames, OutsideNames());
    EXPECT_EQ(0444u, SecretMode());
    // The next case starts from a real folder again.
    fs.Unlink(Inside("sub").c_str());
    fs.MakeDirectory(Inside("sub").c_str());
  }
}

// Another thread may forget the held folder while a call walks to it: the
// folder that walk reached is used by that call only, never held for later.
TEST_P(ConfinedTreeTest, AFolderForgottenDuringItsWalkIsNotHeld) {
  class Counter : public FileSystemWrapper {
   public:
    Counter(FileSystem& target, const ConfinedTree& tree)
        : FileSystemWrapper(target), tree_(tree) {}
    int OpenFolderBeneath(FileHandle base, const char* relative, FileHandle* folder) override {
      if (++walks == 1) tree_.ForgetHeldFolder();
      return FileSystemWrapper::OpenFolderBeneath(base, relative, folder);
    }
    int walks = 0;

   private:
    const ConfinedTree& tree_;
  };
  Counter counter(fs, tree);
  ScopedFileSystem scoped(counter);
  FileStatus status;
  EXPECT_EQ(ENOENT, tree.GetStatus("sub/x", &status));
  EXPECT_EQ(ENOENT, tree.GetStatus("sub/y", &status));
  EXPECT_EQ(2, counter.walks);
  EXPECT_EQ(ENOENT, tree.GetStatus("sub/z", &status));
  EXPECT_EQ(2, counter.walks);
}

TEST_P(ConfinedTreeTest, SpecialFilesAreRefusedWithoutWaiting) {
  ASSERT_EQ(0, ::mkfifo(Inside("sub/fifo").c_str(), 0666));
  for (unsigned flags : {unsigned{kOpenRead}, unsigned{kOpenWrite}, kOpenWrite | kOpenCreate}) {
    FileHandle handle = kInvalidFileHandle;
    EXPECT_EQ(kErrorNotRegular, tree.OpenFile("sub/fifo", flags, &handle)) << flags;
    EXPECT_EQ(kErrorNotRegular, fs.Open(Inside("sub/fifo").c_str(), flags, &handle)) << flags;
  }
  FileHandle handle = kInvalidFileHandle;
  EXPECT_EQ(EISDIR, tree.OpenFile("sub", kOpenRead, &handle));
}

// What an honest install needs: nested folders made on demand, files
// written, renamed over, their modes set, folders removed.
TEST_P(ConfinedTreeTest, HonestTreeOperationsWork) {
  ASSERT_EQ(0, tree.MakeFolders("a/b\\c"));
  ASSERT_EQ(0, tree.MakeFolders("a/b/c"));
  FileHandle handle;
  ASSERT_EQ(0, tree.OpenFile("d/e/new.tmp", kOpenWrite | kOpenCreate | kOpenExclusive, &handle));
  size_t done = 0;
  ASSERT_EQ(0, fs.Write(handle, "new", 3, &done));
  ASSERT_EQ(0, fs.SetHandlePermissions(handle, 0755));
  ASSERT_EQ(0, fs.Close(handle));
  Write(Inside("a/b/c/old"), "old");
  EXPECT_EQ(EEXIST, tree.Rename("d/e/new.tmp", "a/b/c/old", false));
  ASSERT_EQ(0, tree.Rename("d/e/new.tmp", "a/b/c/old", true));
  FileStatus status;
  ASSERT_EQ(0, tree.GetStatus("a/b/c/old", &status));
  EXPECT_EQ(0755u, status.permissions);
  EXPECT_EQ(3u, status.size);
  ASSERT_EQ(0, tree.SetPermissions("a/b/c/old", 0444));
  ASSERT_EQ(0, tree.GetStatus("a/b/c/old", &status));
  EXPECT_EQ(0444u, status.permissions);
  EXPECT_EQ(0, tree.SyncFolderOf("a/b/c/old"));
  EXPECT_EQ(ENOTEMPTY, tree.RemoveFolder("a/b/c"));
  ASSERT_EQ(0, tree.Unlink("a/b/c/old"));
  EXPECT_EQ(0, tree.RemoveFolder("a/b/c"));
  EXPECT_EQ(ENOENT, tree.GetStatus("a/b/c", &status));
  EXPECT_EQ(ENOENT, tree.OpenFile("none/x", kOpenRead, &handle));
}

INSTANTIATE_TEST_SUITE_P(Resolution, ConfinedTreeTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Openat2" : "Walk"; });

}  // namespace
}  // namespace Platform
