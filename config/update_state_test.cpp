/*
 * Tests the update-state files through a fault-injecting file system installed with
 * Platform::ScopedFileSystem. ReplacementFaults adds failing syncs, SIGKILLs in the middle of a
 * replacement, timed unlink failures and a log of syncs and renames, each limited to paths
 * containing its target string. UpdateStateTest gives each test a temporary folder holding the
 * version file, marker and patch list names, and Names() checks that no replacement is left beside
 * them. The cases cover marker creation and retries, raw version text, patch list contents, the
 * sync-rename-sync order, and old content kept after a failure or a kill. They also cover refusing
 * links, FIFOs and devices, and cleaning up applied patches through the record.
 */
#include "config/update_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/error/error.h"
#include "foundation/file/file_test_support.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/temporary_directory.h"

namespace Config {
namespace {

namespace fs = std::filesystem;
using Dorn::Misc::Utf8String;

using Dorn::File::Testing::FaultyFileSystem;
using Dorn::File::Testing::ReadRaw;
using Dorn::File::Testing::WriteRaw;

// Adds to the file layer's faults what a replacement needs: failing or
// logging the syncs, and killing the process right after the new content is
// written or right before it is renamed into place.
class ReplacementFaults : public FaultyFileSystem {
 public:
  std::string target;             // the calls below affect paths containing this
  int failSync = 0;               // errno for syncing the target
  int failFolderSync = 0;         // errno for syncing any folder
  bool killAfterWrite = false;    // SIGKILL once the target has been written to
  bool killBeforeRename = false;  // SIGKILL when the target is about to be renamed
  uint32_t unlinkFailsForMs = 0;  // EBUSY for the target until this long after its first unlink
  bool unlinkThenFail = false;    // the target's unlink happens but reports EIO
  std::vector<std::string> log;   // syncs and renames, in order

  // Counts every unlink of an affected path, failed ones too, so retries can be counted.
  int UnlinksOfTarget() const { return targetUnlinks_; }

  int Open(const char* path, unsigned flags, Platform::FileHandle* handle) override {
    const int error = FaultyFileSystem::Open(path, flags, handle);
    // Remembers the handles of affected paths so Write and Sync, which get only a handle, can tell
    // the target apart.
    if (error == 0 && Affected(path)) targetHandles_.push_back(*handle);
    return error;
  }
  int Write(Platform::FileHandle handle, const void* buffer, size_t count, size_t* done) override {
    const int error = FaultyFileSystem::Write(handle, buffer, count, done);
    // Kills the process after the bytes reached the replacement but before any sync or rename.
    if (killAfterWrite && IsTarget(handle)) std::raise(SIGKILL);
    return error;
  }
  int Sync(Platform::FileHandle handle) override {
    // Every sync is logged, the target's or not, so the order test sees the whole sequence.
    log.push_back("sync file");
    if (failSync != 0 && IsTarget(handle)) return failSync;
    return FaultyFileSystem::Sync(handle);
  }
  int Rename(const char* from, const char* to) override {
    log.push_back("rename");
    // Raised before the rename happens, so the old file must still be in place.
    if (killBeforeRename && Affected(from)) std::raise(SIGKILL);
    return FaultyFileSystem::Rename(from, to);
  }
  int SyncDirectory(const char* path) override {
    log.push_back("sync folder");
    // Unlike the other faults this one ignores target: every folder flush fails.
    if (failFolderSync != 0) return failFolderSync;
    return FaultyFileSystem::SyncDirectory(path);
  }
  int Unlink(const char* path) override {
    if (!Affected(path)) return FaultyFileSystem::Unlink(path);
    // The first affected unlink starts the clock for unlinkFailsForMs.
    if (targetUnlinks_++ == 0) firstUnlink_ = Platform::TickCount();
    // With 250 ms and pauses of 100 ms, the attempts near 0, 100 and 200 ms get EBUSY, and the
    // fourth, near 300 ms, goes through.
    if (Platform::TickCount() - firstUnlink_ < unlinkFailsForMs) return EBUSY;
    const int error = FaultyFileSystem::Unlink(path);
    // The file is gone, yet the call reports EIO.
    return error == 0 && unlinkThenFail ? EIO : error;
  }

 private:
  bool Affected(const char* path) const {
    // An empty target affects nothing, so a default instance only logs syncs and renames.
    return !target.empty() && std::string(path).find(target) != std::string::npos;
  }
  bool IsTarget(Platform::FileHandle handle) const {
    return std::find(targetHandles_.begin(), targetHandles_.end(), handle) != targetHandles_.end();
  }
  std::vector<Platform::FileHandle> targetHandles_;
  int targetUnlinks_ = 0;
  uint32_t firstUnlink_ = 0;
};

class UpdateStateTest : public ::testing::Test {
 protected:
  // Fails the test early when the temporary folder could not be made.
  void SetUp() override { ASSERT_FALSE(dir_.GetPath().empty()); }

  std::string Path(const std::string& name) const { return dir_.Join(name); }
  // Only the expected files: no replacement left over beside them.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.GetPath()))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static uint32_t Since(uint32_t start) { return Platform::TickCount() - start; }

  Platform::TemporaryDirectory dir_;
  // Declared after dir_, so dir_ is built first and Path can use it.
  const std::string version_ = Path("version.txt");
  const std::string marker_ = Path("version.txt.updating");
  const std::string list_ = Path("patchlist.txt");
};

TEST_F(UpdateStateTest, MarkerIsCreatedOnceTestedAndRemoved) {
  EXPECT_FALSE(UpdateMarkerExists(version_.c_str()));
  EXPECT_TRUE(CreateUpdateMarker(version_.c_str()));
  EXPECT_TRUE(UpdateMarkerExists(version_.c_str()));
  EXPECT_EQ(ReadRaw(marker_), "");
  EXPECT_FALSE(CreateUpdateMarker(version_.c_str()));  // a marker from an earlier run stays
  EXPECT_TRUE(RemoveUpdateMarker(version_.c_str()));
  EXPECT_FALSE(UpdateMarkerExists(version_.c_str()));
  // The folder is empty again: nothing but the marker was ever created.
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

TEST_F(UpdateStateTest, MarkerCannotBeCreatedInAMissingFolder) {
  EXPECT_FALSE(CreateUpdateMarker(Path("missing/version.txt").c_str()));
}

TEST_F(UpdateStateTest, ReadOnlyMarkerIsRemoved) {
  ASSERT_TRUE(CreateUpdateMarker(version_.c_str()));
  fs::permissions(marker_, fs::perms::owner_read | fs::perms::group_read);
  EXPECT_TRUE(RemoveUpdateMarker(version_.c_str()));
  EXPECT_FALSE(fs::exists(marker_));
}

TEST_F(UpdateStateTest, RemovingAMissingMarkerFailsAtOnce) {
  const uint32_t start = Platform::TickCount();
  EXPECT_FALSE(RemoveUpdateMarker(version_.c_str()));
  // A missing marker is refused before any attempt, so not even one 100 ms pause passes.
  EXPECT_LT(Since(start), 100u);
}

TEST_F(UpdateStateTest, MarkerRemovalRetriesElevenTimesAHundredMillisecondsApart) {
  struct Case {
    const char* name;
    bool alwaysFails;
    uint32_t failsForMs;
    bool thenFail;
    bool removed;
    uint32_t minMs, maxMs;
  };
  // Always failing: 11 attempts with 10 pauses, so at least 1000 ms. Deletable on the fourth
  // attempt: three pauses, at least 300 ms. Reported failure with the file gone: KindAt finds the
  // marker missing on the first attempt, with no pause.
  const Case cases[] = {
      {"stays undeletable", true, 0, false, false, 1000, 1800},
      {"deletable from the fourth attempt", false, 250, false, true, 300, 700},
      {"gone although the delete reported a failure", false, 0, true, true, 0, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(CreateUpdateMarker(version_.c_str()));
    ReplacementFaults faulty;
    faulty.target = ".updating";
    if (c.alwaysFails) faulty.Fail(FaultyFileSystem::kUnlink, EBUSY, -1, ".updating");
    faulty.unlinkFailsForMs = c.failsForMs;
    faulty.unlinkThenFail = c.thenFail;
    bool removed;
    uint32_t elapsed;
    {
      // Installed only around the call, so the timing and the unlink count cover
      // RemoveUpdateMarker alone.
      Platform::ScopedFileSystem installed(faulty);
      const uint32_t start = Platform::TickCount();
      removed = RemoveUpdateMarker(version_.c_str());
      elapsed = Since(start);
    }
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(fs::exists(marker_), !c.removed);
    EXPECT_GE(elapsed, c.minMs);
    EXPECT_LT(elapsed, c.maxMs);
    if (c.alwaysFails) {
      // Eleven attempts, each with the same number of unlinks.
      EXPECT_GE(faulty.UnlinksOfTarget(), 11);
      EXPECT_EQ(faulty.UnlinksOfTarget() % 11, 0);
    }
    // Clears a marker that a failing case left, so the next CreateUpdateMarker can succeed.
    fs::remove(marker_);
  }
}

TEST_F(UpdateStateTest, VersionFileHoldsTheRawVersionText) {
  struct Case {
    const char* old;  // nullptr: no version file yet
    bool readOnly;
    std::string version;
  };
  // The cases cover a new file, a longer old content fully replaced, a read-only old file, an
  // empty version, and six raw bytes holding a line end and a NUL, built with an explicit length
  // so the NUL is kept.
  const Case cases[] = {
      {nullptr, false, "1234"},
      {"0999 and a much longer old content", false, "1000"},
      {"1000", true, "1001"},
      {"1001", false, ""},
      {nullptr, false, std::string("\xE7\x89\x88\n\0x", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // Each case starts with no version file unless it gives old content.
    fs::remove(version_);
    if (c.old) {
      ASSERT_TRUE(WriteRaw(version_, c.old));
    }
    if (c.readOnly) fs::permissions(version_, fs::perms::owner_read);
    EXPECT_TRUE(WriteVersionFile(version_.c_str(), c.version));
    EXPECT_EQ(ReadRaw(version_), c.version);
    // Only version.txt: the .tmp replacement was renamed, not left beside it.
    EXPECT_EQ(Names(), std::vector<std::string>{"version.txt"});
  }
}

// A link planted at the replacement's name, or at the status file's own name
// (which the launcher chooses), must not carry the write to the file it points at.
TEST_F(UpdateStateTest, LinksAtTheReplacementNameAreNotFollowed) {
  const std::string outside = Path("elsewhere.txt");
  const std::vector<Utf8String> patches = {"a.patch", "b.patch"};
  struct Case {
    const char* name;
    std::string path;
    std::function<bool()> write;
    std::string content;
    bool linkAtName;
  };
  const std::string status = Path("status.txt");
  // The patch list with finishedIndex 0 keeps only b.patch, written in text mode with CR LF.
  const Case cases[] = {
      {"version file", version_, [&] { return WriteVersionFile(version_.c_str(), "7"); }, "7",
       false},
      {"patch list", list_, [&] { return WritePatchList(list_.c_str(), patches, 0); },
       "b.patch\r\n", false},
      {"status file", status, [&] { return WriteStatusFile(status.c_str(), "end=1\n"); }, "end=1\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteRaw(outside, "keep me"));
    fs::remove(c.path + ".tmp");
    // A link at the replacement name points at outside; the write must make a fresh file instead
    // of writing through it.
    fs::create_symlink(outside, c.path + ".tmp");
    // Only the status file also has a link at its own name; the rename replaces the link itself.
    if (c.linkAtName) fs::create_symlink(outside, c.path);
    EXPECT_TRUE(c.write());
    // outside still holds its old text: neither link carried the write.
    EXPECT_EQ("keep me", ReadRaw(outside));
    EXPECT_EQ(c.content, ReadRaw(c.path));
    EXPECT_FALSE(fs::is_symlink(c.path));
    // symlink_status sees a link itself, so this checks that nothing at all is left at the .tmp
    // name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.path + ".tmp")));
  }
}

// Another user plants something at a state file's own name: a device node,
// a FIFO, a link (dangling or not). The updater writes, creates and changes
// the mode of regular files only; the planted thing and whatever it points
// at stay as they were.
TEST_F(UpdateStateTest, OnlyRegularFilesAreWrittenCreatedOrChanged) {
  const std::string outside = Path("outside");
  struct Plant {
    const char* name;
    std::function<int(const std::string&)> at;
    bool needsRoot;
  };
  const Plant plants[] = {
      {"char device",
       [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 5)); }, true},
      {"fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0666); }, false},
      {"link to a file",
       [&](const std::string& p) {
         WriteRaw(outside, "keep me");
         // Read-only, so a mode change made through the link would show in outsideNow.
         chmod(outside.c_str(), 0444);
         return symlink(outside.c_str(), p.c_str());
       },
       false},
      {"dangling link", [&](const std::string& p) { return symlink(outside.c_str(), p.c_str()); },
       false},
  };
  const std::vector<Utf8String> patches = {"a.patch", "b.patch"};
  for (const Plant& plant : plants) {
    // Creating the device node needs root; without root that plant is skipped.
    if (plant.needsRoot && geteuid() != 0) continue;
    SCOPED_TRACE(plant.name);
    // Every plant starts from a regular version file and patch list, and no marker.
    for (const std::string& file : {version_, list_, marker_}) fs::remove(file);
    fs::remove(outside);
    ASSERT_TRUE(WriteRaw(version_, "3"));
    ASSERT_TRUE(WriteRaw(list_, "a.patch\r\n"));
    // The content and mode of what a link points at.
    const auto outsideNow = [&] {
      if (!fs::exists(outside)) return std::string("<none>");
      return ReadRaw(outside) + " " +
             std::to_string(static_cast<int>(fs::status(outside).permissions()));
    };
    // symlink_status does not follow links: this gives the kind of the planted thing itself.
    const auto kindOf = [](const std::string& p) { return fs::symlink_status(p).type(); };

    // The marker: not created through the thing, not taken for a marker,
    // not removed (its mode not changed on the way).
    ASSERT_EQ(0, plant.at(marker_));
    const std::string outsideBefore = outsideNow();
    const fs::file_type markerKind = kindOf(marker_);
    // A non-regular marker on its own makes the state files unusable.
    EXPECT_FALSE(UpdateStateFilesAreRegular(version_.c_str(), list_.c_str()));
    // Create refuses because something is there; Exists and Remove refuse because it is not a
    // regular file, and Remove does so without retrying.
    EXPECT_FALSE(CreateUpdateMarker(version_.c_str()));
    EXPECT_FALSE(UpdateMarkerExists(version_.c_str()));
    EXPECT_FALSE(RemoveUpdateMarker(version_.c_str()));
    EXPECT_EQ(markerKind, kindOf(marker_));
    EXPECT_EQ(outsideBefore, outsideNow());
    fs::remove(marker_);

    // The version file and the patch list: refused, not replaced.
    for (const std::string& file : {version_, list_}) {
      fs::remove(file);
      fs::remove(outside);
      ASSERT_EQ(0, plant.at(file));
      const std::string targetBefore = outsideNow();
      const fs::file_type kind = kindOf(file);
      EXPECT_FALSE(UpdateStateFilesAreRegular(version_.c_str(), list_.c_str()));
      // Cleared so that GetNewestError shows only what this write recorded.
      Dorn::Error::ClearErrors();
      EXPECT_FALSE(file == version_ ? WriteVersionFile(version_.c_str(), "4")
                                    : WritePatchList(list_.c_str(), patches, 0));
      EXPECT_EQ(Dorn::Error::kUpdateStateNotRegular, Dorn::Error::GetNewestError());
      EXPECT_EQ(kind, kindOf(file));
      EXPECT_EQ(targetBefore, outsideNow());
      // The write is refused before the replacement is opened, so no .tmp appears.
      EXPECT_FALSE(fs::exists(fs::symlink_status(file + ".tmp")));
      fs::remove(file);
      // Restores a regular file so that the other state file's round sees a regular partner.
      ASSERT_TRUE(WriteRaw(file, "restored"));
    }
    fs::remove(outside);
  }
}

TEST_F(UpdateStateTest, PatchListKeepsThePatchesAfterTheFinishedOne) {
  const std::vector<Utf8String> patches = {"patches\\X1001.patch", "patches/X1002.patch",
                                           "X1003.patch"};
  struct Case {
    size_t finished;
    const char* content;
  };
  // finished 2 is the last index and 99 lies past the end: both empty the list. For size_t(-1),
  // finishedIndex + 1 would wrap to 0, but the code compares with the size first, so the list
  // empties too.
  const Case cases[] = {
      {0, "patches/X1002.patch\r\nX1003.patch\r\n"},
      {1, "X1003.patch\r\n"},
      {2, ""},
      {99, ""},
      {static_cast<size_t>(-1), ""},
  };
  // The old list uses the same CR LF lines the writes produce.
  ASSERT_TRUE(WriteRaw(list_, "patches\\X1001.patch\r\npatches/X1002.patch\r\nX1003.patch\r\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finished);
    EXPECT_TRUE(WritePatchList(list_.c_str(), patches, c.finished));
    EXPECT_EQ(ReadRaw(list_), c.content);
    EXPECT_EQ(Names(), std::vector<std::string>{"patchlist.txt"});
  }
}

TEST_F(UpdateStateTest, RecordsWithAFilePathAreAcceptedAsTheyAre) {
  struct Record {
    Utf8String filePath;
    int other;
  };
  const std::vector<Record> records = {{"a.patch", 1}, {"b.patch", 2}};
  ASSERT_TRUE(WriteRaw(Path("a.patch"), "a"));
  ASSERT_TRUE(WriteRaw(Path("b.patch"), "b"));
  // The entries' filePath values go into the list as given, relative ones included.
  EXPECT_TRUE(WritePatchList(list_.c_str(), records, 0));
  EXPECT_EQ(ReadRaw(list_), "b.patch\r\n");
  // Full paths here, since DeleteAppliedPatches uses each path as it stands.
  const std::vector<Record> files = {{Path("a.patch").c_str(), 1}, {Path("b.patch").c_str(), 2}};
  EXPECT_TRUE(DeleteAppliedPatches(files, 0));
  EXPECT_FALSE(fs::exists(Path("a.patch")));
  EXPECT_TRUE(fs::exists(Path("b.patch")));
}

TEST_F(UpdateStateTest, ReplacementIsOnDiskBeforeItsRenameAndTheRenameAfterIt) {
  ASSERT_TRUE(WriteRaw(list_, "old\r\n"));
  ReplacementFaults faulty;
  {
    Platform::ScopedFileSystem installed(faulty);
    ASSERT_TRUE(WritePatchList(list_.c_str(), {"a", "b"}, 0));
  }
  // The content is synced before the rename, and the rename is synced by flushing its folder after
  // it.
  EXPECT_EQ(faulty.log, (std::vector<std::string>{"sync file", "rename", "sync folder"}));
  faulty.log.clear();
  {
    Platform::ScopedFileSystem installed(faulty);
    ASSERT_TRUE(WriteVersionFile(version_.c_str(), "7"));
  }
  EXPECT_EQ(faulty.log, (std::vector<std::string>{"sync file", "rename", "sync folder"}));
}

TEST_F(UpdateStateTest, FailedReplacementKeepsTheOldFileAndSaysWhy) {
  struct Case {
    const char* name;
    FaultyFileSystem::Operation operation;  // kOperationCount: the sync fails
    int error;
    int recorded;  // the code below 19900
  };
  // A failed write is recorded as EIO whatever its cause, since ReplaceFile records its own I/O
  // error for a lost write; EXDEV from the rename is recorded as itself.
  const Case cases[] = {
      {"disk full while writing", FaultyFileSystem::kWrite, ENOSPC, EIO},
      {"sync fails", FaultyFileSystem::kOperationCount, EIO, EIO},
      {"rename fails", FaultyFileSystem::kRename, EXDEV, EXDEV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteRaw(list_, "b\r\nc\r\n"));
    ASSERT_TRUE(WriteRaw(version_, "1001"));
    ReplacementFaults faulty;
    // Only names containing .tmp, the replacement, are affected; the real files are untouched.
    faulty.target = ".tmp";
    // kOperationCount means no file-layer fault: the replacement's sync fails through failSync
    // instead.
    if (c.operation == FaultyFileSystem::kOperationCount) {
      faulty.failSync = c.error;
    } else {
      faulty.Fail(c.operation, c.error);
    }
    {
      Platform::ScopedFileSystem installed(faulty);
      EXPECT_FALSE(WritePatchList(list_.c_str(), {"a", "b", "c"}, 1));
      // Oldest first: the error code, then the system error marker.
      EXPECT_EQ(Dorn::File::Testing::ErrorsOldestFirst(),
                (std::deque<int>{c.recorded, Dorn::Error::kSystemErrorMarker}));
      // The version file fails the same way under the same faults.
      EXPECT_FALSE(WriteVersionFile(version_.c_str(), "1002"));
    }
    EXPECT_EQ(ReadRaw(list_), "b\r\nc\r\n");
    EXPECT_EQ(ReadRaw(version_), "1001");
    // No .tmp is left: ReplaceFile unlinks the replacement after any failure.
    EXPECT_EQ(Names(), (std::vector<std::string>{"patchlist.txt", "version.txt"}));
  }
}

// A folder flush comes after the rename: its failure leaves the new content
// in place and says why, except on a file system that cannot flush a folder
// at all (EINVAL), whose renames are as durable as they get.
TEST_F(UpdateStateTest, FolderFlushFailsAfterTheRenameUnlessTheFolderCannotBeFlushed) {
  // EIO must fail the write; EINVAL must count as success, with no error recorded.
  for (int error : {EIO, EINVAL}) {
    SCOPED_TRACE(error);
    ASSERT_TRUE(WriteRaw(version_, "1001"));
    // Cleared so that only this write's errors are compared below.
    Dorn::Error::ClearErrors();
    ReplacementFaults faulty;
    faulty.failFolderSync = error;
    {
      Platform::ScopedFileSystem installed(faulty);
      EXPECT_EQ(error == EINVAL, WriteVersionFile(version_.c_str(), "1002"));
    }
    const std::deque<int> expected =
        error == EINVAL ? std::deque<int>()
                        : std::deque<int>({error, Dorn::Error::kSystemErrorMarker});
    EXPECT_EQ(Dorn::File::Testing::ErrorsOldestFirst(), expected);
    // New content either way: the folder flush comes after the rename.
    EXPECT_EQ(ReadRaw(version_), "1002");
    EXPECT_EQ(Names(), (std::vector<std::string>{"version.txt"}));
  }
}

// A real death of the process in the middle of a replacement: the child is
// killed by SIGKILL right after writing the new content, or right before
// renaming it, and the list it was replacing must be untouched.
TEST_F(UpdateStateTest, KilledReplacementLeavesTheOldFileIntact) {
  // The threadsafe style re-runs the test binary for the child instead of only forking this
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool beforeRename : {false, true}) {
    SCOPED_TRACE(beforeRename ? "killed before rename" : "killed after write");
    ASSERT_TRUE(WriteRaw(list_, "b\r\nc\r\n"));
    // The child dies by SIGKILL inside WritePatchList; reaching std::exit(0) would mean no kill
    // happened, and the expectation fails.
    EXPECT_EXIT(
        {
          ReplacementFaults faulty;
          faulty.target = "patchlist.txt.tmp";
          faulty.killBeforeRename = beforeRename;
          faulty.killAfterWrite = !beforeRename;
          Platform::ScopedFileSystem installed(faulty);
          WritePatchList(list_.c_str(), {"a", "b", "c"}, 1);
          std::exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    // The parent finds the old list: both kills come before the rename.
    EXPECT_EQ(ReadRaw(list_), "b\r\nc\r\n");
    // The next run's write replaces the leftover as well.
    EXPECT_TRUE(WritePatchList(list_.c_str(), {"a", "b", "c"}, 1));
    // finishedIndex 1 of a, b and c leaves only c.
    EXPECT_EQ(ReadRaw(list_), "c\r\n");
    // The .tmp left by the killed child is gone too.
    EXPECT_EQ(Names(), std::vector<std::string>{"patchlist.txt"});
  }
}

TEST_F(UpdateStateTest, AppliedPatchesAreDeletedUpToTheFinishedOne) {
  const std::vector<std::string> names = {"p0.patch", "p1.patch", "p2.patch", "p3.patch"};
  std::vector<Utf8String> patches;
  for (const std::string& name : names) patches.emplace_back(Path(name).c_str());
  struct Case {
    size_t finished;
    std::vector<bool> present;  // which files exist before
    std::vector<bool> left;     // which files exist after
  };
  // finished 9 lies past the end, so every file goes; files already missing count as deleted.
  const Case cases[] = {
      {0, {true, true, true, true}, {false, true, true, true}},
      {2, {true, true, true, true}, {false, false, false, true}},
      {2, {false, true, false, true}, {false, false, false, true}},  // missing ones count as done
      {9, {true, true, true, true}, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finished);
    for (size_t i = 0; i < names.size(); ++i) {
      fs::remove(Path(names[i]));
      if (c.present[i]) {
        ASSERT_TRUE(WriteRaw(Path(names[i]), "x"));
      }
    }
    // The first patch, when present, is made read-only and must still be deleted.
    if (c.present[0]) fs::permissions(Path(names[0]), fs::perms::owner_read);
    EXPECT_TRUE(DeleteAppliedPatches(patches, c.finished));
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(fs::exists(Path(names[i])), c.left[i]) << i;
  }
}

TEST_F(UpdateStateTest, UndeletablePatchMakesTheResultFalseButTheOthersGo) {
  std::vector<Utf8String> patches = {Path("p0.patch").c_str(), Path("p1.patch").c_str()};
  ASSERT_TRUE(WriteRaw(Path("p0.patch"), "x"));
  ASSERT_TRUE(WriteRaw(Path("p1.patch"), "x"));
  ReplacementFaults faulty;
  // Only p0's unlink fails; p1 is still deleted, and the result is false.
  faulty.Fail(FaultyFileSystem::kUnlink, EBUSY, -1, "p0.patch");
  {
    Platform::ScopedFileSystem installed(faulty);
    EXPECT_FALSE(DeleteAppliedPatches(patches, 1));
  }
  EXPECT_TRUE(fs::exists(Path("p0.patch")));
  EXPECT_FALSE(fs::exists(Path("p1.patch")));
}

TEST_F(UpdateStateTest, AppliedPatchRecordNamesThePatchesUpToTheFinishedOne) {
  // finishedIndex 1 records a and b b; spaces are kept, and lines end in LF because the record is
  // written in binary mode.
  EXPECT_TRUE(WriteAppliedPatchRecord(list_.c_str(), {"a", "b b", "c"}, 1));
  EXPECT_EQ("a\nb b\n", ReadRaw(list_ + ".applied"));
  EXPECT_TRUE(RemoveAppliedPatchRecord(list_.c_str()));
  EXPECT_TRUE(RemoveAppliedPatchRecord(list_.c_str()));  // missing counts as removed
  // Nothing is left: the record is removed, and no patch list was ever created.
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

// Other users may write the store: whatever the record names, only regular
// files inside the store that the list no longer names are deleted, never
// through a link, and only a record of this process's user counts.
TEST_F(UpdateStateTest, LeftAppliedPatchesAreDeletedOnlyInsideTheStore) {
  Platform::TemporaryDirectory outside;
  const std::string store = Path("store");
  const std::string list = store + "/patches.txt";
  const std::string record = list + ".applied";
  // Inside the store: two regular files, the listed one, a link to an outside file, a folder, a
  // name reached through a linked folder, and a missing one. Outside it: a file in another folder,
  // and one reached through a .. step.
  const std::vector<std::string> named = {
      store + "/done.patch",       store + "/sub/done.patch",  store + "/listed.patch",
      store + "/link.patch",       store + "/dir.patch",       outside.Join("out.patch"),
      store + "/../outside.patch", store + "/linkdir/x.patch", store + "/missing.patch",
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<bool> left;  // which named paths exist afterwards
    bool recordLeft;
  };
  // This user's record: only done.patch and sub/done.patch go, as regular files inside the store
  // that the list does not name, and the record is removed. A record of another user, or a link at
  // the record's name, is ignored but still removed, and nothing is deleted. When done.patch
  // cannot be deleted, sub/done.patch still goes and the record stays.
  const Case cases[] = {
      {"record of this user",
       [] {},
       {false, false, true, true, true, true, true, true, false},
       false},
      {"record of another user",
       [&] { ASSERT_EQ(0, ::chown(record.c_str(), 4242, static_cast<gid_t>(-1))); },
       {true, true, true, true, true, true, true, true, false},
       false},
      {"record is a link",
       [&] {
         fs::rename(record, outside.Join("record"));
         fs::create_symlink(outside.Join("record"), record);
       },
       {true, true, true, true, true, true, true, true, false},
       false},
      {"a named file cannot be deleted",
       [] {},
       {true, false, true, true, true, true, true, true, false},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(store);
    // outside.patch sits beside the store and is what store/../outside.patch names.
    fs::remove_all(Path("outside.patch"));
    fs::create_directories(store + "/sub");
    fs::create_directories(store + "/dir.patch");
    for (const std::string& path : {named[0], named[1], named[2], named[5], named[6]}) {
      ASSERT_TRUE(WriteRaw(path.c_str(), "patch"));
    }
    // Reached only as store/linkdir/x.patch, through the folder link.
    ASSERT_TRUE(WriteRaw(outside.Join("x.patch").c_str(), "patch"));
    fs::create_symlink(named[5], store + "/link.patch");
    fs::create_directory_symlink(outside.GetPath(), store + "/linkdir");
    std::vector<Utf8String> paths;
    for (const std::string& path : named) paths.emplace_back(path.c_str());
    // An index past the end records every named path.
    ASSERT_TRUE(WriteAppliedPatchRecord(list.c_str(), paths, paths.size()));
    c.arrange();
    ReplacementFaults faulty;
    if (c.recordLeft) faulty.Fail(FaultyFileSystem::kUnlink, EBUSY, -1, "store/done.patch");
    {
      Platform::ScopedFileSystem installed(faulty);
      // The current list names only listed.patch.
      DeleteLeftAppliedPatches(list.c_str(), std::vector<Utf8String>{named[2].c_str()});
    }
    for (size_t i = 0; i < named.size(); ++i) {
      // symlink_status, so a link counts as existing by itself.
      EXPECT_EQ(c.left[i], fs::exists(fs::symlink_status(named[i]))) << named[i];
    }
    // The file behind the folder link survives in every case.
    EXPECT_TRUE(fs::exists(outside.Join("x.patch")));
    EXPECT_EQ(c.recordLeft, fs::exists(fs::symlink_status(record)));
  }
}

}  // namespace
}  // namespace Config
