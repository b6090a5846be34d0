/*
 * Drives DiRavorApply end to end: each test writes a patch with DiRavorWriter into a temporary
 * folder and runs a fresh applier in mode 0 or 1 over the install folder beside it. It then checks
 * the files left there, the log printed to stdout, the codes left in the error ring and what the
 * listeners were told. The fixture installs a VolumeStub for the whole test, so free space and
 * cluster size are fixed. Run binds a Recorder whose answers steer the applier: whether the apply
 * pass follows the check, whether to cancel, and which code a listener adds. Some tests stack a
 * file-system wrapper or a FaultyFileSystem on top to fail calls or change the disk at a chosen
 * moment. The recorder and the disk persist across Run calls within a test unless reset.
 */
#include "component/patch/diravor/diravor_apply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "component/patch/diravor/diravor_test_support.h"
#include "component/patch/diravor/diravor_writer.h"
#include "component/patch/diravor/install_tree_test_support.h"
#include "foundation/error/error.h"
#include "platform/file_system.h"
#include "platform/temporary_directory.h"

namespace Component::Patch::DiRavor {
namespace {

using namespace Testing;
using Dorn::Misc::Utf8String;

// The VolumeStub's cluster size; every disk-size expectation below is a multiple of it, so 5000
// bytes take two clusters, or 8192 bytes.
constexpr uint32_t kCluster = 4096;
// One tebibyte free, so the free-space check never refuses unless a test lowers volume.freeSpace.
constexpr uint64_t kPlentyOfSpace = 1ull << 40;

DiRavorBlock Block(char operation, const std::string& oldDigest, const std::string& newDigest,
                   uint32_t newSize, const std::string& data = "", char compression = 'N',
                   uint8_t attributes = 0) {
  // Digests are given as raw bytes, from Digest(...) or kNoFile, and kDigestSize of them are
  // copied, so both strings must be at least that long. newSize and data are taken as given, which
  // lets a test make them disagree with the digest.
  DiRavorBlock block;
  block.header.operation = static_cast<uint8_t>(operation);
  std::memcpy(block.header.oldDigest, oldDigest.data(), kDigestSize);
  std::memcpy(block.header.newDigest, newDigest.data(), kDigestSize);
  block.header.compression = static_cast<uint8_t>(compression);
  block.header.attributes = attributes;
  block.header.newSize = newSize;
  block.data = data;
  return block;
}

// A modify step from `from` to `to`, carrying the whole new file when asked.
DiRavorBlock Modify(const std::string& from, const std::string& to, bool withData) {
  // Without data the block can only be a step the chain walks past. For example, with
  // Modify("a","b",false) then Modify("b","c",true) on a file holding "a", the first block moves
  // the projection to "b" and only the last one writes.
  return Block('M', Digest(from), Digest(to), to.size(), withData ? to : "");
}
// An add has no old version (kNoFile) and carries the whole content, stored uncompressed.
DiRavorBlock Add(const std::string& to) { return Block('A', kNoFile, Digest(to), to.size(), to); }
// A delete carries no data and a new size of 0.
DiRavorBlock Delete(const std::string& from) { return Block('D', Digest(from), kNoFile, 0); }

struct EntryReport {
  // Mirrors the arguments of the entry listeners: whether the entry reached its newest version,
  // the size it ends at, and its file and disk change.
  std::string path;
  bool resolved;
  unsigned long long size;
  long long fileChange;
  long long diskChange;
};

// What the listeners saw during one Run.
struct Recorder {
  // Returned from the check-result listener; false refuses the apply pass of mode 1.
  bool answerCheck = true;
  // Returned from every cancel query. OnEntryBegin asks after each entry is accepted, so true
  // stops the run at the first entry.
  bool cancel = false;
  int entryDoneCode = 0;  // recorded by the entry listeners when not 0
  // How often the check result was reported; mode 0 reports none.
  int checkResults = 0;
  ApplyCheckResult check;
  std::vector<EntryReport> checked;
  std::vector<EntryReport> applied;

  static bool OnCheckResult(const ApplyCheckResult& result, void* self) {
    auto* recorder = static_cast<Recorder*>(self);
    // Only the last result reported is kept, so a Recorder reused across runs holds the newest
    // run's result.
    recorder->check = result;
    ++recorder->checkResults;
    return recorder->answerCheck;
  }
  static bool OnCancelQuery(void* self) { return static_cast<Recorder*>(self)->cancel; }
  static void OnEntryChecked(const Utf8String& path, bool resolved, unsigned long long size,
                             long long file, long long disk, void* self) {
    static_cast<Recorder*>(self)->checked.push_back(
        {path.ToStdString(), resolved, size, file, disk});
    static_cast<Recorder*>(self)->RecordEntryDoneCode();
  }
  static void OnEntryApplied(const Utf8String& path, bool resolved, unsigned long long size,
                             long long file, long long disk, void* self) {
    static_cast<Recorder*>(self)->applied.push_back(
        {path.ToStdString(), resolved, size, file, disk});
    static_cast<Recorder*>(self)->RecordEntryDoneCode();
  }
  void RecordEntryDoneCode() const {
    // Added on top of the calling thread's error ring while OnEntryEnd is still running, so a
    // failing entry finds this code as the newest one.
    if (entryDoneCode != 0) Dorn::Error::AddError(entryDoneCode);
  }
};

struct RunOutcome {
  bool result;
  std::string log;
  // The error ring as it stood after Run, oldest first, newest at the back.
  std::deque<int> codes;
};

class DiRavorApplyTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(install); }

  // Writes the patch: header of `version`, then whatever `body` adds.
  void WritePatch(uint32_t entryCount, const std::function<void(DiRavorWriter&)>& body,
                  uint8_t version = 2) {
    DiRavorWriter writer;
    ASSERT_TRUE(writer.Open(Utf8String(patch.string())));
    FileHeaderV2 header{};
    // Only version and entryCount are set; every other header field is zero. Version 2 headers
    // carry each block's new size, version 1 headers do not.
    header.version = version;
    header.entryCount = entryCount;
    ASSERT_TRUE(writer.Magic());
    ASSERT_TRUE(writer.FileHeader(header));
    body(writer);
    ASSERT_TRUE(writer.Close());
  }

  void WriteEntryPatch(const std::string& path, const std::vector<DiRavorBlock>& blocks,
                       uint8_t version = 2) {
    WritePatch(
        1, [&](DiRavorWriter& w) { ASSERT_TRUE(w.Entry(Utf8String(path), blocks)); }, version);
  }

  // A fresh applier for each call, so nothing carries between runs except the disk and the
  // recorder. An ignore word of -1 leaves the choice to the patch's option chunk; OwnerOptionWins
  // shows a constructor 0 beating a chunk that says 1.
  RunOutcome Run(int mode = 1, int ignoreMissing = -1, int ignoreMismatch = -1) {
    DiRavorApply applier(Utf8String(patch.string()), Utf8String(install.string()), ignoreMissing,
                         ignoreMismatch);
    applier.onCheckResult.Bind(Recorder::OnCheckResult);
    applier.onCancelQuery.Bind(Recorder::OnCancelQuery);
    applier.onEntryChecked.Bind(Recorder::OnEntryChecked);
    applier.onEntryApplied.Bind(Recorder::OnEntryApplied);
    ::testing::internal::CaptureStdout();
    RunOutcome outcome;
    outcome.result = applier.Run(mode, &recorder);
    // The log is whatever the applier printed to stdout since the capture began.
    outcome.log = ::testing::internal::GetCapturedStdout();
    // The ring belongs to the thread, so it is read on the thread that ran the applier.
    Dorn::Error::CopyErrors(outcome.codes);
    return outcome;
  }

  static bool Holds(const RunOutcome& outcome, int code) {
    // Looks through the whole ring, not only its newest code.
    return std::find(outcome.codes.begin(), outcome.codes.end(), code) != outcome.codes.end();
  }

  // Names of the files left beside the targets by a write.
  std::vector<std::string> TemporaryFiles() const {
    std::vector<std::string> found;
    // Snapshot keys are relative to the install, so leftovers in nested folders are found too.
    for (const auto& [path, content] : Snapshot(install)) {
      if (path.ends_with(".tmp") || path.ends_with(".tmp2")) found.push_back(path);
    }
    return found;
  }

  // Declared first so the paths below can be built from it. Members are destroyed in reverse
  // order, so the scoped volume is undone before the stub it installed goes away.
  Platform::TemporaryDirectory temp;
  fs::path install = fs::path(temp.GetPath()) / "install";
  fs::path patch = fs::path(temp.GetPath()) / "update.patch";
  VolumeStub volume{kCluster, kPlentyOfSpace};
  // For the whole test, file-system calls go through the stub; wrappers built later take the
  // then-current file system, the stub, as their base.
  Platform::ScopedFileSystem scopedVolume{volume};
  Recorder recorder;
};

std::string CheckReport(bool result, unsigned files, unsigned created, unsigned removed,
                        long long fileSize, long long diskSize, long long maxDiskSize) {
  // The exact block the check pass prints after its last entry, blank line included; 1024 bytes
  // hold the fixed text with any seven numbers.
  char text[1024];
  std::snprintf(text, sizeof text,
                "APPLY CHECK RESULT\n    Apply result: %s\n    Num of apply entry files: %u\n"
                "    Num of create directories: %u\n    Num of remove directories: %u\n"
                "    Total incremental file size: %lld\n    Total incremental disk size: %lld\n"
                "    Total incremental max disk size: %lld\n\n",
                result ? "true" : "false", files, created, removed, fileSize, diskSize,
                maxDiskSize);
  return text;
}

// ------------------------------------------------------------ version chains

TEST_F(DiRavorApplyTest, ThreeBlockChainStartsFromTheMatchingVersion) {
  const std::string v1 = "version one", v2 = "version two!", v3 = "v3", v4(5000, 'x');
  // The file holds v2, so the first block, which starts from v1, does not fit and prints nothing.
  // The second block fits but is not last, so it only moves the projection to v3 (SKIP). The third
  // writes v4.
  WriteFile(install / "data/a.dat", v2);
  WriteEntryPatch("data/a.dat",
                  {Modify(v1, v2, false), Modify(v2, v3, false), Modify(v3, v4, true)});

  const RunOutcome outcome = Run();

  ASSERT_TRUE(outcome.result) << outcome.log;
  EXPECT_EQ(v4, ReadFile(install / "data/a.dat"));
  EXPECT_TRUE(TemporaryFiles().empty());
  // 12 bytes -> 2 -> 5000: one cluster to two.
  const std::string entryLog = "    MODIFY  SKIP\n    MODIFY  SUCCESS\n\n";
  const long long change = 5000 - 12;
  // The maximum is the cluster gained plus 8192 twice, room for two 5000-byte temporary files of
  // two clusters each: 4096 + 8192 + 8192.
  EXPECT_EQ("CHECK ENTRY FILE data/a.dat\n" + entryLog +
                CheckReport(true, 1, 0, 0, change, kCluster, kCluster + 8192 + 8192) +
                "ENTRY FILE data/a.dat\n" + entryLog,
            outcome.log);
  ASSERT_EQ(1u, recorder.applied.size());
  EXPECT_TRUE(recorder.applied[0].resolved);
  EXPECT_EQ(5000u, recorder.applied[0].size);
  EXPECT_EQ(change, recorder.applied[0].fileChange);
  EXPECT_EQ(kCluster, recorder.applied[0].diskChange);
}

TEST_F(DiRavorApplyTest, AddsAMissingFileAndLeavesTheNewestVersionAlone) {
  const std::string content = "fresh content";
  WriteEntryPatch("new.txt", {Add(content)});
  RunOutcome first = Run();
  ASSERT_TRUE(first.result);
  EXPECT_EQ(content, ReadFile(install / "new.txt"));
  // The content is 13 bytes: one cluster gained, plus one cluster of room for each of two
  // temporary files, giving 3 * kCluster.
  EXPECT_EQ("CHECK ENTRY FILE new.txt\n    ADD  SUCCESS\n\n" +
                CheckReport(true, 1, 0, 0, 13, kCluster, 3 * kCluster) +
                "ENTRY FILE new.txt\n    ADD  SUCCESS\n\n",
            first.log);

  // The second run finds the newest version already there. The add's last block is not written,
  // the entry is judged unresolved and then resolved as already newest, and such an entry is not
  // counted among the apply entry files. The maximum still holds the two clusters of room for the
  // block.
  RunOutcome second = Run();
  ASSERT_TRUE(second.result);
  EXPECT_EQ("CHECK ENTRY FILE new.txt\n    Already newest version\n\n" +
                CheckReport(true, 0, 0, 0, 0, 0, 2 * kCluster) +
                "ENTRY FILE new.txt\n    Already newest version\n\n",
            second.log);
}

// ------------------------------------------------- missing and mismatching

struct OldFileCase {
  const char* name;
  bool present;        // the target exists, with content that no block accepts
  bool optionInPatch;  // the option comes from an "APLY" chunk, else from the constructor
  bool ignore;
  bool expectResult;
  int expectCode;  // 0: none
  // A line the log must contain, printed when the check pass judges the entry.
  const char* expectLine;
};

void PrintTo(const OldFileCase& c, std::ostream* os) { *os << c.name; }

class OldFileTest : public DiRavorApplyTest, public ::testing::WithParamInterface<OldFileCase> {};

TEST_P(OldFileTest, FollowsTheIgnoreOptions) {
  const OldFileCase& c = GetParam();
  if (c.present) WriteFile(install / "f.bin", "edited by the user");
  // A present file meets the ignore-mismatch option and a missing one the ignore-missing option.
  const uint32_t option = c.present ? kOptionIgnoreMismatch : kOptionIgnoreMissing;
  WritePatch(1, [&](DiRavorWriter& w) {
    if (c.optionInPatch) {
      ASSERT_TRUE(w.Option(option, 0, c.ignore ? 1 : 0));
    }
    ASSERT_TRUE(w.Entry(Utf8String("f.bin"), {Modify("old", "new", true)}));
  });
  // -1 leaves the choice to the option chunk; otherwise the constructor supplies it.
  const int word = c.optionInPatch ? -1 : (c.ignore ? 1 : 0);
  // Only the option that matters is set; the other stays -1.
  const RunOutcome outcome = c.present ? Run(1, -1, word) : Run(1, word, -1);

  EXPECT_EQ(c.expectResult, outcome.result) << outcome.log;
  if (c.expectCode != 0) {
    EXPECT_TRUE(Holds(outcome, c.expectCode));
  } else {
    // An ignored failure leaves no code: its code is recorded and then cleared when the entry
    // ends.
    EXPECT_TRUE(outcome.codes.empty());
  }
  EXPECT_NE(std::string::npos, outcome.log.find(c.expectLine)) << outcome.log;
  // ReadFile gives "<missing>" for a file that is not there; in every case the file is left
  // untouched.
  EXPECT_EQ(c.present ? "edited by the user" : "<missing>", ReadFile(install / "f.bin"));
  EXPECT_TRUE(TemporaryFiles().empty());
  // One checked entry, whether the run fails in the check pass or goes on to apply.
  ASSERT_EQ(1u, recorder.checked.size());
  // A missing file that is ignored counts as done; an ignored mismatch does not.
  EXPECT_EQ(c.ignore && !c.present, recorder.checked[0].resolved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OldFileTest,
    ::testing::Values(
        OldFileCase{"MissingFails", false, false, false, false, 20620, "    Old file missing\n"},
        OldFileCase{"MissingIgnored", false, false, true, true, 0, "    Old file missing\n"},
        OldFileCase{"MissingIgnoredByPatch", false, true, true, true, 0, "    Old file missing\n"},
        OldFileCase{"MismatchFails", true, false, false, false, 20623,
                    "    Old file invalid hash\n"},
        OldFileCase{"MismatchIgnored", true, false, true, true, 0, "    Old file invalid hash\n"},
        OldFileCase{"MismatchIgnoredByPatch", true, true, true, true, 0,
                    "    Old file invalid hash\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two chunks give opposite answers. The first one, ignore, holds, so the run succeeds. The
// constructor's 0 then overrides it, and the missing old file fails the run with 20620.
TEST_F(DiRavorApplyTest, OwnerOptionWinsOverThePatchAndTheFirstChunkWinsOverLaterOnes) {
  WritePatch(1, [&](DiRavorWriter& w) {
    ASSERT_TRUE(w.Option(kOptionIgnoreMissing, 0, 1));
    ASSERT_TRUE(w.Option(kOptionIgnoreMissing, 0, 0));
    ASSERT_TRUE(w.Entry(Utf8String("f.bin"), {Modify("old", "new", true)}));
  });
  EXPECT_TRUE(Run().result);
  const RunOutcome forced = Run(1, 0, -1);
  EXPECT_FALSE(forced.result);
  EXPECT_TRUE(Holds(forced, 20620));
}

// A failing entry throws the newest code, so one that its listener recorded
// is reported above the entry's own.
TEST_F(DiRavorApplyTest, FailingEntryThrowsTheCodeItsListenerRecorded) {
  struct Case {
    const char* name;
    const char* present;  // content on disk, null for none
    DiRavorBlock block;
    int ownCode;
  };
  const Case cases[] = {
      {"missing", nullptr, Modify("old", "new", true), 20620},
      {"modify mismatch", "edited", Modify("old", "new", true), 20623},
      {"delete mismatch", "edited", Delete("old"), 20627},
  };
  for (const Case& c : cases) {
    for (int listenerCode : {0, 4242}) {
      SCOPED_TRACE(std::string(c.name) + " listener code " + std::to_string(listenerCode));
      // Each round starts from its own disk state: the file is removed, then written only when the
      // case has content.
      fs::remove(install / "f.bin");
      if (c.present != nullptr) WriteFile(install / "f.bin", c.present);
      WriteEntryPatch("f.bin", {c.block});
      // A fresh recorder per round, so the checked count covers this run only.
      recorder = Recorder();
      recorder.entryDoneCode = listenerCode;
      // Both ignore options are off, so every case fails in its check pass.
      const RunOutcome outcome = Run(1, 0, 0);
      EXPECT_FALSE(outcome.result);
      // OnEntryEnd pops the newest code and throws it again. With a listener code, the ring
      // therefore ends with the entry's own code below the listener's; without one, it holds the
      // entry's code alone.
      const std::deque<int> expected =
          listenerCode != 0 ? std::deque<int>{c.ownCode, listenerCode} : std::deque<int>{c.ownCode};
      EXPECT_EQ(expected, outcome.codes);
      EXPECT_EQ(1u, recorder.checked.size());
    }
  }
}

// ------------------------------------------------------------------ deletes

TEST_F(DiRavorApplyTest, DeletesAFileAndAcceptsOneAlreadyGone) {
  WriteFile(install / "old.dat", "obsolete");
  WriteEntryPatch("old.dat", {Delete("obsolete")});

  const RunOutcome first = Run();
  ASSERT_TRUE(first.result);
  EXPECT_EQ("<missing>", ReadFile(install / "old.dat"));
  // "obsolete" is 8 bytes in one cluster, hence -8 and -4096. The running total never rises above
  // zero, so the maximum is 0.
  EXPECT_EQ("CHECK ENTRY FILE old.dat\n    DELETE  SUCCESS\n\n" +
                CheckReport(true, 1, 0, 0, -8, -4096, 0) +
                "ENTRY FILE old.dat\n    DELETE  SUCCESS\n\n",
            first.log);

  // In the second run the delete's last block does not fit a missing file, which prints "Already
  // file not exist". No entry is counted, yet the applied report still says resolved.
  const RunOutcome second = Run();
  ASSERT_TRUE(second.result);
  EXPECT_EQ("CHECK ENTRY FILE old.dat\n    Already file not exist\n\n" +
                CheckReport(true, 0, 0, 0, 0, 0, 0) +
                "ENTRY FILE old.dat\n    Already file not exist\n\n",
            second.log);
  // The recorder is not reset, so it holds one applied report from each run.
  ASSERT_EQ(2u, recorder.applied.size());
  EXPECT_TRUE(recorder.applied.back().resolved);
}

TEST_F(DiRavorApplyTest, DeleteOfAFileWithUnknownContentFails) {
  WriteFile(install / "old.dat", "changed");
  WriteEntryPatch("old.dat", {Delete("obsolete")});
  const RunOutcome outcome = Run();
  // The check pass judges the mismatch and the run stops before the apply pass, so the file keeps
  // its content.
  EXPECT_FALSE(outcome.result);
  EXPECT_TRUE(Holds(outcome, 20627));
  EXPECT_EQ("changed", ReadFile(install / "old.dat"));
}

// ------------------------------------------------------ "Z" and "N" blocks

// Small compressed blocks are inflated from memory, large ones through the
// first temporary file; both must give the same file, or the same failure.
TEST_F(DiRavorApplyTest, InflatesSmallAndLargeCompressedBlocks) {
  // The numbered lines compress well, so their stream is small and held in memory; the noise stays
  // larger than that even when compressed.
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "line " + std::to_string(i) + "\n";
  const std::string noise = Pattern(400000, 9);  // compressed, still larger than what is held
  const std::string* const contents[] = {&lines, &noise};
  for (const std::string* content : contents) {
    const std::string compressed = Compress(*content);
    SCOPED_TRACE(compressed.size());
    for (bool cut : {false, true}) {
      // Rewritten each round, so every Modify starts from the digest of "old".
      WriteFile(install / "big.txt", "old");
      // Dropping the last 100 bytes cuts the stream short of its end, which must fail with 20613
      // and leave "old" in place.
      const std::string data = cut ? compressed.substr(0, compressed.size() - 100) : compressed;
      WriteEntryPatch("big.txt",
                      {Block('M', Digest("old"), Digest(*content), content->size(), data, 'Z')});
      const RunOutcome outcome = Run();
      EXPECT_EQ(!cut, outcome.result) << outcome.log;
      EXPECT_EQ(cut ? "old" : *content, ReadFile(install / "big.txt"));
      EXPECT_EQ(cut, Holds(outcome, 20613));
      EXPECT_TRUE(TemporaryFiles().empty());
    }
  }
}

// Links planted at the temporary names must not carry the writes out of
// the install directory, nor end up in the target's place.
TEST_F(DiRavorApplyTest, TemporaryFilesNeverFollowPlantedLinks) {
  const fs::path outside = fs::path(temp.GetPath()) / "outside";
  // Large enough that a compressed block goes through the first temporary file.
  const std::string content = Pattern(400000, 3);
  for (char compression : {'N', 'Z'}) {
    for (bool targetExists : {false, true}) {
      SCOPED_TRACE(std::string(1, compression) + (targetExists ? " modify" : " add"));
      fs::remove_all(install);
      fs::remove_all(outside);
      fs::create_directories(install);
      WriteFile(outside / "first", "outside one");
      WriteFile(outside / "second", "outside two");
      // Links at both temporary names point to files outside, which must keep their content.
      fs::create_symlink(outside / "first", install / "t.bin.tmp");
      fs::create_symlink(outside / "second", install / "t.bin.tmp2");
      if (targetExists) WriteFile(install / "t.bin", "old");
      const std::string data = compression == 'Z' ? Compress(content) : content;
      WriteEntryPatch("t.bin",
                      {Block(targetExists ? 'M' : 'A', targetExists ? Digest("old") : kNoFile,
                             Digest(content), content.size(), data, compression)});
      const RunOutcome outcome = Run();
      ASSERT_TRUE(outcome.result) << outcome.log;
      EXPECT_TRUE(ReadFile(outside / "first") == "outside one");
      EXPECT_TRUE(ReadFile(outside / "second") == "outside two");
      // The target ends as a regular file with the new content, not as either planted link.
      EXPECT_FALSE(fs::is_symlink(install / "t.bin"));
      EXPECT_EQ(content, ReadFile(install / "t.bin"));
      EXPECT_TRUE(TemporaryFiles().empty());
    }
  }
}

// Fails every write to a file whose name ends in ".tmp2", on any thread.
class FailingNewFileWrites : public Platform::FileSystemWrapper {
 public:
  // Wraps the file system current at construction, here the fixture's stub.
  FailingNewFileWrites() : FileSystemWrapper(Platform::GetFileSystem()) {}
  int Open(const char* path, unsigned flags, Platform::FileHandle* handle) override {
    // Opens by full path and opens relative to a folder are both watched; the name is compared
    // exactly as given.
    return Remember(std::string_view(path), FileSystemWrapper::Open(path, flags, handle), handle);
  }
  int OpenIn(Platform::FileHandle folder, const char* name, unsigned flags,
             Platform::FileHandle* handle) override {
    return Remember(std::string_view(name), FileSystemWrapper::OpenIn(folder, name, flags, handle),
                    handle);
  }
  int Write(Platform::FileHandle handle, const void* buffer, size_t count, size_t* done) override {
    {
      std::lock_guard lock(mutex_);
      // Fails with ENOSPC before reaching the wrapped file system, so no byte of the new file is
      // written.
      if (failing_.count(handle) != 0) return ENOSPC;
    }
    return FileSystemWrapper::Write(handle, buffer, count, done);
  }
  int Close(Platform::FileHandle handle) override {
    {
      std::lock_guard lock(mutex_);
      // A closed handle's value may come back for another file, so it is forgotten here.
      failing_.erase(handle);
    }
    return FileSystemWrapper::Close(handle);
  }

 private:
  int Remember(std::string_view name, int error, const Platform::FileHandle* handle) {
    if (error == 0 && name.ends_with(".tmp2")) {
      // Writes may come from the thread that inflates a large block while the applier's thread
      // opens and closes files, so the set is shared under the mutex.
      std::lock_guard lock(mutex_);
      failing_.insert(*handle);
    }
    return error;
  }

  std::mutex mutex_;
  std::set<Platform::FileHandle> failing_;
};

// The new file of a large compressed block is written on a second thread,
// that of a small one on the applier's: a failed write must leave the same
// codes either way, the old target and no temporary file.
TEST_F(DiRavorApplyTest, FailedNewFileWriteGivesTheSameCodesOnEitherThread) {
  const std::string small = Pattern(100000, 4);   // held: compressed below 256 KiB
  const std::string large = Pattern(1500000, 5);  // inflated from ".tmp" behind
  std::vector<std::deque<int>> codes;
  for (const std::string* content : {&small, &large}) {
    SCOPED_TRACE(content->size());
    WriteFile(install / "t.bin", "old");
    WriteEntryPatch("t.bin", {Block('M', Digest("old"), Digest(*content), content->size(),
                                    Compress(*content), 'Z')});
    // Declared before its scope, so the scope is undone first and the wrapper outlives every call
    // made through it.
    FailingNewFileWrites failing;
    Platform::ScopedFileSystem scope(failing);
    const RunOutcome outcome = Run();
    EXPECT_FALSE(outcome.result);
    // The ring holds both the applier's code for the failed write and the write's own ENOSPC.
    EXPECT_TRUE(Holds(outcome, 20612)) << outcome.log;
    EXPECT_TRUE(Holds(outcome, ENOSPC)) << outcome.log;
    EXPECT_EQ("old", ReadFile(install / "t.bin"));
    EXPECT_TRUE(TemporaryFiles().empty());
    codes.push_back(outcome.codes);
  }
  // Either thread must leave the same codes in the same order.
  EXPECT_EQ(codes[0], codes[1]);
}

struct BrokenBlockCase {
  const char* name;
  char compression;
  int expectCode;
  // Builds the block's data from the content that the digest and size promise.
  std::string (*data)(const std::string& content);
};

void PrintTo(const BrokenBlockCase& c, std::ostream* os) { *os << c.name; }

class BrokenBlockTest : public DiRavorApplyTest,
                        public ::testing::WithParamInterface<BrokenBlockCase> {};

TEST_P(BrokenBlockTest, FailsAndLeavesTheTargetUnchanged) {
  const BrokenBlockCase& c = GetParam();
  const std::string content = Pattern(30000, 7);
  WriteFile(install / "t.bin", "old");
  // Unusual permissions, so a replaced target would show.
  fs::permissions(install / "t.bin", fs::perms(0640));
  WriteEntryPatch("t.bin", {Block('M', Digest("old"), Digest(content), content.size(),
                                  c.data(content), c.compression)});
  const RunOutcome outcome = Run();
  EXPECT_FALSE(outcome.result);
  EXPECT_TRUE(Holds(outcome, c.expectCode)) << outcome.log;
  EXPECT_EQ("old", ReadFile(install / "t.bin"));
  // The target keeps the bits set before the run, so it was neither replaced nor rewritten.
  EXPECT_EQ(0640u, Permissions(install / "t.bin"));
  EXPECT_TRUE(TemporaryFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenBlockTest,
                         ::testing::Values(BrokenBlockCase{"CutZlibStream", 'Z', 20613,
                                                           [](const std::string& c) {
                                                             const std::string z = Compress(c);
                                                             return z.substr(0, z.size() / 2);
                                                           }},
                                           BrokenBlockCase{"NotZlib", 'Z', 20613,
                                                           [](const std::string& c) { return c; }},
                                           BrokenBlockCase{
                                               "WrongStoredContent", 'N', 20619,
                                               [](const std::string& c) { return c.substr(1); }},
                                           BrokenBlockCase{"UnknownCompression", 'Q', 20614,
                                                           [](const std::string& c) { return c; }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiRavorApplyTest, CorruptStoredBlockLogsError) {
  WriteFile(install / "t.bin", "old");
  // The stored data "nex" does not match the digest of "new". The check pass only walks the chain
  // and passes; the apply pass writes the file, compares its digest before any move, prints ERROR,
  // and leaves 20619 as the newest code.
  WriteEntryPatch("t.bin", {Block('M', Digest("old"), Digest("new"), 3, "nex")});
  const RunOutcome outcome = Run();
  EXPECT_FALSE(outcome.result);
  EXPECT_NE(std::string::npos, outcome.log.find("ENTRY FILE t.bin\n    MODIFY  ERROR\n"))
      << outcome.log;
  EXPECT_EQ(20619, outcome.codes.empty() ? 0 : outcome.codes.back());
}

TEST_F(DiRavorApplyTest, StoredEmptyBlocksMakeEmptyFiles) {
  WriteFile(install / "was-full.txt", "content");
  WritePatch(2, [&](DiRavorWriter& w) {
    ASSERT_TRUE(w.Entry(Utf8String("empty.txt"), {Add("")}));
    // Emptying the 7-byte "content" accounts for the -7.
    ASSERT_TRUE(w.Entry(Utf8String("was-full.txt"), {Modify("content", "", true)}));
  });
  const RunOutcome outcome = Run();
  ASSERT_TRUE(outcome.result) << outcome.log;
  EXPECT_EQ("", ReadFile(install / "empty.txt"));
  EXPECT_EQ("", ReadFile(install / "was-full.txt"));
  // An added empty file needs no cluster; emptying one frees its cluster.
  EXPECT_EQ(-7, recorder.check.totalIncrementalFileSize);
  EXPECT_EQ(-4096, recorder.check.totalIncrementalDiskSize);
}

// -------------------------------------------------------------- attributes

struct AttributeCase {
  const char* name;
  uint32_t before;
  // The block header's attribute byte; 0 asks for nothing.
  uint8_t request;
  uint32_t after;
};

void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.name; }

class AttributeTest : public DiRavorApplyTest,
                      public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(AttributeTest, ReplacedFileGetsItsAttributes) {
  const AttributeCase& c = GetParam();
  WriteFile(install / "app.bin", "old");
  // The replaced file's bits. With a request of 0 the new file keeps them, as ReadOnlyKept and
  // PlainKept show.
  fs::permissions(install / "app.bin", fs::perms(c.before));
  WriteEntryPatch("app.bin",
                  {Block('M', Digest("old"), Digest("new!"), 4, "new!", 'N', c.request)});
  const RunOutcome outcome = Run();
  ASSERT_TRUE(outcome.result) << outcome.log;
  EXPECT_EQ("new!", ReadFile(install / "app.bin"));
  EXPECT_EQ(c.after, Permissions(install / "app.bin"));
}

// Example: 0640 asked to be both executable and read-only becomes 0550, where every read bit gains
// its execute bit and no write bit stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeTest,
    ::testing::Values(AttributeCase{"ReadOnlyKept", 0444, 0, 0444},
                      AttributeCase{"PlainKept", 0640, 0, 0640},
                      AttributeCase{"MadeReadOnly", 0644, kAttributeReadOnly, 0444},
                      AttributeCase{"MadeExecutable", 0644, kAttributeExecutable, 0755},
                      AttributeCase{"ExecutableAndReadOnly", 0640, 3, 0550},
                      AttributeCase{"ReadOnlyCleared", 0444, 4, 0644}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- directories

TEST_F(DiRavorApplyTest, CreatesAndRemovesDirectories) {
  fs::create_directories(install / "exists");
  fs::create_directories(install / "gone/empty");
  fs::create_directories(install / "busy");
  // busy holds a file, so its removal fails in the apply pass and prints ERROR. The file is kept,
  // and the run still succeeds.
  WriteFile(install / "busy/keep.txt", "user file");
  WritePatch(0, [&](DiRavorWriter& w) {
    ASSERT_TRUE(w.AddDirectory(Utf8String("new/deep")));
    ASSERT_TRUE(w.AddDirectory(Utf8String("exists")));
    ASSERT_TRUE(w.DeleteDirectory(Utf8String("gone/empty")));
    ASSERT_TRUE(w.DeleteDirectory(Utf8String("gone")));
    ASSERT_TRUE(w.DeleteDirectory(Utf8String("busy")));
    // never is not there, so its delete is already done.
    ASSERT_TRUE(w.DeleteDirectory(Utf8String("never")));
  });
  const RunOutcome outcome = Run();
  ASSERT_TRUE(outcome.result) << outcome.log;
  EXPECT_TRUE(fs::is_directory(install / "new/deep"));
  EXPECT_FALSE(fs::exists(install / "gone"));
  EXPECT_EQ("user file", ReadFile(install / "busy/keep.txt"));

  // The check pass projects every delete as SUCCESS, busy included; only the apply pass finds busy
  // not empty.
  const std::string pass[2][6] = {
      {"CHECK ADD DIRECTORY new/deep\n    SUCCESS\n\n",
       "CHECK ADD DIRECTORY exists\n    Already directory exists\n\n",
       "CHECK DELETE DIRECTORY gone/empty\n    SUCCESS\n\n",
       "CHECK DELETE DIRECTORY gone\n    SUCCESS\n\n",
       "CHECK DELETE DIRECTORY busy\n    SUCCESS\n\n",
       "CHECK DELETE DIRECTORY never\n    Already directory not exists\n\n"},
      {"ADD DIRECTORY new/deep\n    SUCCESS\n\n",
       "ADD DIRECTORY exists\n    Already directory exists\n\n",
       "DELETE DIRECTORY gone/empty\n    SUCCESS\n\n", "DELETE DIRECTORY gone\n    SUCCESS\n\n",
       "DELETE DIRECTORY busy\n    ERROR\n\n",
       "DELETE DIRECTORY never\n    Already directory not exists\n\n"}};
  // One directory created (new/deep, though two folders are made) and three removed; exists and
  // never are not counted.
  std::string expected;
  for (const std::string& line : pass[0]) expected += line;
  // +1 cluster, then -3: the maximum stays at the first cluster.
  expected += CheckReport(true, 0, 1, 3, 0, -2 * 4096, 4096);
  for (const std::string& line : pass[1]) expected += line;
  EXPECT_EQ(expected, outcome.log);
}

// ------------------------------------------------------ totals, free space

class FreeSpaceTest : public DiRavorApplyTest {
 protected:
  // Adds a 12 MB file, then deletes a 10 MB one.
  void SetUp() override {
    DiRavorApplyTest::SetUp();
    // The 12 MiB add comes before the 10 MiB delete, a net gain of 2 MiB in both file and disk
    // size.
    const std::string twelve(12 << 20, 'a');
    ten = std::string(10 << 20, 'b');
    compressed = Compress(twelve);
    WriteFile(install / "ten.bin", ten);
    WritePatch(2, [&](DiRavorWriter& w) {
      ASSERT_TRUE(w.Entry(Utf8String("twelve.bin"),
                          {Block('A', kNoFile, Digest(twelve), twelve.size(), compressed, 'Z')}));
      ASSERT_TRUE(w.Entry(Utf8String("ten.bin"), {Block('D', Digest(ten), kNoFile, 0)}));
    });
  }
  // The highest running total (the 12 MB add) plus the room for both
  // temporary files of its block: the inflated file and the stored data.
  int64_t MaxDiskSize() const {
    // The stored data is rounded up to whole clusters. 12 MiB is already a multiple of 4096, so
    // the two 12 MiB terms need no rounding.
    const int64_t dataClusters = (compressed.size() + kCluster - 1) / kCluster;
    return (12 << 20) + (12 << 20) + dataClusters * kCluster;
  }
  std::string ten;
  std::string compressed;
};

TEST_F(FreeSpaceTest, MaximumCountsTheAddBeforeTheDelete) {
  // The owner refuses after the check, so the run fails with 20559 even though the check itself
  // passed, and nothing changes on disk.
  recorder.answerCheck = false;
  const RunOutcome outcome = Run();
  EXPECT_FALSE(outcome.result);
  EXPECT_TRUE(recorder.check.applyResult);
  EXPECT_EQ(2u, recorder.check.numApplyEntryFiles);
  EXPECT_EQ(2 << 20, recorder.check.totalIncrementalFileSize);
  EXPECT_EQ(2 << 20, recorder.check.totalIncrementalDiskSize);
  EXPECT_EQ(MaxDiskSize(), recorder.check.totalIncrementalMaxDiskSize);
  // With room to spare, no disk size is asked for.
  EXPECT_EQ(0, recorder.check.requiredDiskSize);
  EXPECT_EQ(std::deque<int>{20559}, outcome.codes);
  EXPECT_EQ(ten, ReadFile(install / "ten.bin"));
  EXPECT_FALSE(fs::exists(install / "twelve.bin"));
}

TEST_F(FreeSpaceTest, ExactlyEnoughSpacePasses) {
  // Free space equal to the maximum is enough.
  volume.freeSpace = MaxDiskSize();
  const RunOutcome outcome = Run();
  ASSERT_TRUE(outcome.result) << outcome.log;
  EXPECT_EQ(std::string(12 << 20, 'a'), ReadFile(install / "twelve.bin"));
  EXPECT_FALSE(fs::exists(install / "ten.bin"));
}

TEST_F(FreeSpaceTest, OneByteShortFailsBeforeWriting) {
  // One byte short: the check fails with 20557 and reports the maximum as required, and the apply
  // pass never starts.
  volume.freeSpace = MaxDiskSize() - 1;
  const RunOutcome outcome = Run();
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(std::deque<int>{20557}, outcome.codes);
  EXPECT_FALSE(recorder.check.applyResult);
  EXPECT_EQ(MaxDiskSize(), recorder.check.requiredDiskSize);
  EXPECT_EQ(ten, ReadFile(install / "ten.bin"));
  EXPECT_FALSE(fs::exists(install / "twelve.bin"));
}

TEST_F(DiRavorApplyTest, VersionOneHeadersCountOnlyDirectoriesAndDataSize) {
  WritePatch(
      1,
      [&](DiRavorWriter& w) {
        ASSERT_TRUE(w.Entry(Utf8String("a.bin"), {Add(std::string(5000, 'q'))}));
        ASSERT_TRUE(w.AddDirectory(Utf8String("d")));
      },
      1);
  // Version 1 block headers carry no new size, so the projection does not follow the file's size.
  // The file change is 0, the disk change is the new directory's cluster, and the maximum adds
  // 8192 for the 5000-byte block.
  const RunOutcome outcome = Run();
  ASSERT_TRUE(outcome.result) << outcome.log;
  EXPECT_EQ(std::string(5000, 'q'), ReadFile(install / "a.bin"));
  EXPECT_EQ(CheckReport(true, 1, 1, 0, 0, 4096, 4096 + 8192),
            outcome.log.substr(outcome.log.find("APPLY CHECK RESULT"),
                               CheckReport(true, 1, 1, 0, 0, 4096, 4096 + 8192).size()));
}

TEST_F(DiRavorApplyTest, HeaderOnlyPatchChecksTrueWithZeroTotals) {
  // A header and no chunks: the log is the all-zero check report alone, with no apply-pass line.
  WritePatch(0, [](DiRavorWriter&) {});
  const RunOutcome outcome = Run();
  EXPECT_TRUE(outcome.result);
  EXPECT_EQ(CheckReport(true, 0, 0, 0, 0, 0, 0), outcome.log);
}

// ----------------------------------------------------------- modes, control

TEST_F(DiRavorApplyTest, ModeZeroAppliesInOnePass) {
  WriteFile(install / "a.txt", "one");
  WriteEntryPatch("a.txt", {Modify("one", "two", true)});
  // Mode 0 prints no CHECK line and no report, and never calls the check-result listener.
  const RunOutcome outcome = Run(0);
  ASSERT_TRUE(outcome.result) << outcome.log << ::testing::PrintToString(outcome.codes);
  EXPECT_EQ("two", ReadFile(install / "a.txt"));
  EXPECT_EQ("ENTRY FILE a.txt\n    MODIFY  SUCCESS\n\n", outcome.log);
  EXPECT_EQ(0, recorder.checkResults);
}

// New files wait for one flush of the disk, yet the run must look as if each
// had moved at once: an entry that comes back to a target finds the earlier
// entry's file, and a failing entry leaves the earlier ones in place.
TEST_F(DiRavorApplyTest, LaterEntriesFindEarlierReplacementsInPlace) {
  WriteFile(install / "a.txt", "one");
  WriteFile(install / "b.txt", "old b");
  WritePatch(3, [&](DiRavorWriter& w) {
    // The third entry returns to a.txt and expects "two". The first entry's new file must already
    // be in place when that entry reads its target.
    ASSERT_TRUE(w.Entry("a.txt", {Modify("one", "two", true)}));
    ASSERT_TRUE(w.Entry("b.txt", {Modify("old b", "new b", true)}));
    ASSERT_TRUE(w.Entry("a.txt", {Modify("two", "three", true)}));
  });
  ASSERT_TRUE(Run(0).result);
  EXPECT_EQ("three", ReadFile(install / "a.txt"));
  EXPECT_EQ("new b", ReadFile(install / "b.txt"));

  // This patch updates b.txt and then meets an unknown version of a.txt. In mode 0, b.txt's new
  // file is moved in even though the run fails. Mode 1 fails in the check pass and writes nothing.
  WritePatch(2, [&](DiRavorWriter& w) {
    ASSERT_TRUE(w.Entry("b.txt", {Modify("new b", "newer b", true)}));
    ASSERT_TRUE(w.Entry("a.txt", {Modify("unknown", "four", true)}));
  });
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    // Reset each round, so both modes start from the content the patch expects.
    WriteFile(install / "b.txt", "new b");
    const RunOutcome outcome = Run(mode);
    EXPECT_FALSE(outcome.result);
    EXPECT_TRUE(Holds(outcome, 20623));
    EXPECT_EQ(mode == 0 ? "newer b" : "new b", ReadFile(install / "b.txt"));
    EXPECT_EQ("three", ReadFile(install / "a.txt"));
    EXPECT_TRUE(TemporaryFiles().empty());
  }
}

TEST_F(DiRavorApplyTest, ModeTwoReadsNothingAndRecordsNothing) {
  // The file is no patch at all, and mode 2 must fail without reading it, leaving neither code nor
  // log.
  WriteFile(patch, "not a patch at all");
  const RunOutcome outcome = Run(2);
  EXPECT_FALSE(outcome.result);
  EXPECT_TRUE(outcome.codes.empty());
  EXPECT_EQ("", outcome.log);
}

TEST_F(DiRavorApplyTest, MissingInstallDirectoryOrPatch) {
  WriteEntryPatch("a", {Add("x")});
  fs::remove(install);
  // A missing install and a missing patch each leave a single code of their own, 20621 and 20622.
  EXPECT_EQ(std::deque<int>{20621}, Run().codes);
  fs::create_directories(install);
  fs::remove(patch);
  EXPECT_EQ(std::deque<int>{20622}, Run().codes);
}

// An empty install directory names no directory; it must not become the root.
TEST_F(DiRavorApplyTest, EmptyInstallDirectoryDoesNotExist) {
  WritePatch(0, [](DiRavorWriter&) {});
  for (int mode : {0, 1}) {
    DiRavorApply applier(Utf8String(patch.string()), Utf8String(""), -1, -1);
    EXPECT_FALSE(applier.Run(mode, &recorder)) << mode;
    // The install directory stays the empty string it was given, not "/" or any other folder.
    EXPECT_EQ(std::vector<int>{20621}, Errors()) << mode;
    EXPECT_EQ("", applier.GetInstallDirectory().ToStdString());
  }
}

TEST_F(DiRavorApplyTest, CancelStopsBeforeTheEntry) {
  WriteEntryPatch("a.txt", {Add("x")});
  recorder.cancel = true;
  // The check pass's first entry is cancelled with 20601, and nothing is added.
  const RunOutcome outcome = Run();
  EXPECT_FALSE(outcome.result);
  EXPECT_TRUE(Holds(outcome, 20601));
  EXPECT_FALSE(recorder.check.applyResult);
  EXPECT_FALSE(fs::exists(install / "a.txt"));
}

TEST_F(DiRavorApplyTest, TargetOfFourGibibytesIsRefused) {
  const fs::path big = install / "huge.bin";
  { std::ofstream create(big, std::ios::binary); }
  std::error_code error;
  // A sparse file of exactly 2^32 bytes, which must be refused with 20554: the limit applies at 4
  // GiB itself, not only above it.
  fs::resize_file(big, 1ull << 32, error);
  if (error) GTEST_SKIP() << "no sparse file of 4 GiB here";
  WriteEntryPatch("huge.bin", {Modify("old", "new", true)});
  const RunOutcome outcome = Run();
  // Removed before the checks, so a failed expectation leaves no 4 GiB file behind.
  fs::remove(big);
  EXPECT_FALSE(outcome.result);
  EXPECT_TRUE(Holds(outcome, 20554));
}

// ------------------------------------------------------------ hostile paths

// Paths for the three chunks that name one: an entry, "ADIR", "DELD".
struct ChunkPaths {
  std::string entry, addDirectory, deleteDirectory;
};

// What each chunk would reach below `prefix` if it were obeyed.
ChunkPaths Under(const std::string& prefix) {
  // Example: Under("out/") gives out/planted.txt, out/made and out/victim.
  return {prefix + "planted.txt", prefix + "made", prefix + "victim"};
}
ChunkPaths Same(const std::string& path) { return {path, path, path}; }

class HostilePathTest : public DiRavorApplyTest {
 protected:
  void SetUp() override {
    // Four links: out and abs lead to the outside folder, one relatively and one absolutely;
    // real/deep leads there from two levels down; in leads to install/real and so stays inside.
    DiRavorApplyTest::SetUp();
    WriteFile(outside / "keep.txt", "outside");
    fs::create_directories(outside / "victim");
    WriteFile(install / "real/kept.txt", "inside");
    fs::create_directory_symlink("../outside", install / "out");
    fs::create_directory_symlink(outside, install / "abs");
    fs::create_directory_symlink("../../outside", install / "real/deep");
    fs::create_directory_symlink(install / "real", install / "in");
  }

  // Every chunk of every path is refused in mode 0 and mode 1, and the
  // install and its parent stay as they were.
  void ExpectRefused(const std::string& label, const ChunkPaths& paths) {
    const std::pair<const char*, std::function<void(DiRavorWriter&)>> chunks[] = {
        {"entry",
         [&](DiRavorWriter& w) {
           ASSERT_TRUE(w.Entry(Utf8String(paths.entry), {Add("planted")}));
         }},
        {"ADIR",
         [&](DiRavorWriter& w) { ASSERT_TRUE(w.AddDirectory(Utf8String(paths.addDirectory))); }},
        {"DELD",
         [&](DiRavorWriter& w) {
           ASSERT_TRUE(w.DeleteDirectory(Utf8String(paths.deleteDirectory)));
         }},
    };
    // Each chunk goes into a patch of its own, and each patch is run in both modes.
    for (const auto& [chunk, write] : chunks) {
      for (int mode : {0, 1}) {
        SCOPED_TRACE(label + " " + chunk + " mode " + std::to_string(mode));
        WritePatch(1, write);
        // Taken after the patch is written, over the whole temporary folder, so install, outside
        // and the links are all compared.
        const auto before = Snapshot(temp.GetPath());
        recorder = Recorder();
        const RunOutcome outcome = Run(mode);
        EXPECT_FALSE(outcome.result);
        EXPECT_TRUE(Holds(outcome, 20711)) << outcome.log;
        EXPECT_EQ(before, Snapshot(temp.GetPath()));
        EXPECT_TRUE(recorder.applied.empty());
        if (mode == 1) {
          // Mode 1 still reports its check once, as failed.
          EXPECT_EQ(1, recorder.checkResults);
          EXPECT_FALSE(recorder.check.applyResult);
        }
      }
    }
  }

  fs::path outside = fs::path(temp.GetPath()) / "outside";
};

TEST_F(HostilePathTest, EveryHostilePathIsRefusedAndTheDiskStaysAsItWas) {
  // Same gives all three chunks one path, while Under places a chunk-specific name below a prefix.
  // The NUL case is built with its length, 21, so the bytes after the NUL stay part of the path.
  const std::pair<std::string, ChunkPaths> cases[] = {
      {"parent step", Under("../outside/")},
      {"parent step with backslashes", Under("..\\outside\\")},
      {"parent step after a folder", Under("real/../../outside/")},
      {"trailing parent step", Same("real/..")},
      {"absolute", Under(outside.string() + "/")},
      {"absolute with a backslash", Same("\\victim")},
      {"drive letter", Under("C:")},
      {"drive letter and separator", Under("c:/")},
      {"empty", Same("")},
      {"NUL byte", Same(std::string("victim\0/../../outside", 21))},
      {"relative link leading outside", Under("out/")},
      {"absolute link leading outside", Under("abs/")},
      {"link deeper down leading outside", Under("real/deep/")},
      {"inside link, then one leading outside", Under("in/deep/")},
      {"new folders below a link leading outside", Under("out/new/er/")},
  };
  for (const auto& [label, paths] : cases) ExpectRefused(label, paths);
}

TEST_F(HostilePathTest, RefusedInTheCheckPassBeforeAnEarlierEntryIsWritten) {
  WritePatch(2, [&](DiRavorWriter& w) {
    // The first entry is harmless, and the second chunk leads through the link out; in mode 1 the
    // check pass refuses it before the first entry is written.
    ASSERT_TRUE(w.Entry(Utf8String("fine.txt"), {Add("fine")}));
    ASSERT_TRUE(w.AddDirectory(Utf8String("out/made")));
  });
  const auto before = Snapshot(temp.GetPath());
  const RunOutcome outcome = Run(1);
  EXPECT_FALSE(outcome.result);
  EXPECT_TRUE(Holds(outcome, 20711));
  EXPECT_EQ(before, Snapshot(temp.GetPath()));
  // A single pass has no check pass: what came before the refusal is done.
  const RunOutcome single = Run(0);
  EXPECT_TRUE(Holds(single, 20711));
  EXPECT_EQ("fine", ReadFile(install / "fine.txt"));
  // Even in one pass, the refused chunk reaches nothing outside.
  EXPECT_FALSE(fs::exists(outside / "made"));
}

// No link is followed below the install, not even one that stays inside:
// what it leads to could change between the check and the write. A link
// at an entry's own name is only a name, and a delete of it removes nothing.
TEST_F(HostilePathTest, LinksThatStayInsideAreRefusedToo) {
  WritePatch(1, [&](DiRavorWriter& w) {
    // in leads to install/real, inside the install, yet the entry is refused and nothing appears
    // in real.
    ASSERT_TRUE(w.Entry(Utf8String("in/new.txt"), {Add("through the link")}));
  });
  const RunOutcome refused = Run(1);
  EXPECT_FALSE(refused.result);
  EXPECT_TRUE(Holds(refused, 20711));
  EXPECT_FALSE(fs::exists(install / "real/new.txt"));
  WritePatch(1, [&](DiRavorWriter& w) {
    // An entry named out, the link itself, is read as missing, so its delete is already done and
    // the folder it leads to keeps its file.
    ASSERT_TRUE(w.Entry(Utf8String("out"), {Delete("never there")}));
  });
  const RunOutcome outcome = Run(1);
  EXPECT_TRUE(outcome.result) << outcome.log;
  EXPECT_EQ("outside", ReadFile(outside / "keep.txt"));
}

TEST_F(DiRavorApplyTest, EntryWithoutBlocksChangesNothing) {
  WriteFile(install / "a.txt", "kept");
  // An entry with no blocks is resolved without touching the file.
  WriteEntryPatch("a.txt", {});
  const RunOutcome outcome = Run();
  EXPECT_TRUE(outcome.result) << outcome.log;
  EXPECT_EQ("kept", ReadFile(install / "a.txt"));
  ASSERT_EQ(1u, recorder.applied.size());
  EXPECT_TRUE(recorder.applied[0].resolved);
}

TEST_F(DiRavorApplyTest, OverlongPathLineIsCutNotOverrun) {
  std::string path;
  // 16 folders of 250 letters plus their slashes make 4016 characters, and 79 more make 4095.
  for (int i = 0; i < 16; ++i) path += std::string(250, 'a' + i) + "/";
  path += std::string(79, 'x');  // the longest path taken, over the log buffer with its label
  WriteEntryPatch(path, {Add("x")});
  const RunOutcome outcome = Run(0);
  EXPECT_NE(std::string::npos, outcome.log.find("ENTRY FILE aaaa")) << outcome.log.substr(0, 100);
  // The first line, the one naming the entry, ends at index 4095 or earlier.
  EXPECT_LE(outcome.log.find('\n'), 4095u);
}

// ------------------------------------------------------------ garbage input

TEST_F(DiRavorApplyTest, GarbageNeverCrashesAndKeepsTheInstall) {
  const std::string oldContent = "old content of the file";
  const std::string newContent = Pattern(9000, 3);
  WriteFile(install / "keep/file.bin", oldContent);
  WriteFile(install / "delete.me", "bye");
  WritePatch(3, [&](DiRavorWriter& w) {
    ASSERT_TRUE(w.Option(kOptionIgnoreMissing, 0, 1));
    ASSERT_TRUE(w.Entry(Utf8String("keep/file.bin"),
                        {Block('M', Digest(oldContent), Digest(newContent), newContent.size(),
                               Compress(newContent), 'Z')}));
    ASSERT_TRUE(w.Entry(Utf8String("delete.me"), {Delete("bye")}));
    ASSERT_TRUE(w.AddDirectory(Utf8String("made")));
    ASSERT_TRUE(w.Entry(Utf8String("made/added.txt"), {Add("added")}));
  });
  // The good patch's bytes, from which each round makes a damaged copy.
  const std::string good = ReadFile(patch);
  const auto before = Snapshot(install);
  // What each path may hold after any run: its old or its new state.
  std::map<std::string, std::set<std::string>> allowed;
  // Every path may keep its old content, and those the patch touches may also reach their new
  // state.
  for (const auto& [path, content] : before) allowed[path].insert(content);
  allowed["keep/file.bin"].insert(newContent);
  allowed["delete.me"].insert("<missing>");
  allowed["made"].insert("<dir>");
  allowed["made/added.txt"].insert("added");

  uint32_t seed = 12345;
  // A fixed seed makes the rounds the same on every run, so a failure can be repeated.
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    // Three kinds of damage in turn: the patch cut at a random length, one to four single bits
    // flipped, or random bytes, about half of them placed behind the good patch's first 12 bytes.
    if (round % 3 == 0) {
      bytes.resize(next() % bytes.size());
    } else if (round % 3 == 1) {
      for (int flips = 1 + next() % 4; flips > 0; --flips)
        bytes[next() % bytes.size()] ^= 1 << (next() % 8);
    } else {
      bytes = Pattern(next() % 4096, next());
      if (round % 2) bytes = good.substr(0, 12) + bytes;
    }
    WriteFile(patch, bytes);
    const RunOutcome outcome = Run();
    if (!outcome.result) {
      // A failed run must say why, with at least one code.
      EXPECT_FALSE(outcome.codes.empty()) << "round " << round;
    }
    for (const auto& [path, content] : Snapshot(install)) {
      // Any run, failed or not, may leave each path only in a state listed for it.
      EXPECT_TRUE(allowed[path].count(content)) << "round " << round << ": " << path;
    }
  }
}

// ---------------------------------------------------- a hostile local user

// What another user plants at an entry's name lends the new file no set-id
// bit: a link to a set-id file (its target is never looked at) or a set-id
// file of that user's own (only its permission bits are kept).
TEST_F(DiRavorApplyTest, APlantedNameLendsTheNewFileNoSetIdBit) {
  const fs::path decoy = fs::path(temp.GetPath()) / "decoy";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
    unsigned expected;  // the new file's mode
  };
  // A link at the name is no regular file, so the new file takes the plain 0644. A set-id file of
  // that user's own passes on 0755, but not its set-id bit.
  const Case cases[] = {
      {"link to a set-id file", [&](const fs::path& at) { fs::create_symlink(decoy, at); }, 0644},
      {"set-id file",
       [&](const fs::path& at) {
         fs::copy_file(decoy, at);
         fs::permissions(at, static_cast<fs::perms>(04755));
       },
       0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(install);
    fs::remove_all(decoy);
    fs::create_directories(install / "plugins");
    WriteFile(decoy, "decoy");
    fs::permissions(decoy, static_cast<fs::perms>(04755));
    // Planted where the entry adds its file, so the add finds a link or a foreign file there.
    c.plant(install / "plugins/helper");
    WriteEntryPatch("plugins/helper", {Add("new")});
    const RunOutcome outcome = Run();
    ASSERT_TRUE(outcome.result) << outcome.log;
    EXPECT_FALSE(fs::is_symlink(install / "plugins/helper"));
    EXPECT_EQ("new", ReadFile(install / "plugins/helper"));
    EXPECT_EQ(c.expected, Permissions(install / "plugins/helper"));
    EXPECT_EQ("decoy", ReadFile(decoy));
    // The decoy keeps its content and its set-id mode.
    EXPECT_EQ(04755u, Permissions(decoy));
  }
}

// The race of a folder on an entry's way swapped for a link to a folder
// outside, or moved out of the install, after the entry's path was checked
// and just before its file is opened (staged in the file-system seam). The
// first block is skipped, so the check and the open lie far apart. The
// entry's files go on in the folder it reached; its move into place walks
// from the install afresh and fails. Nothing reaches the link's target, no
// new file takes its place outside, and the run does not report success.
TEST_F(DiRavorApplyTest, AFolderSwappedForALinkBeforeTheOpenLeadsNowhere) {
  const fs::path outside = fs::path(temp.GetPath()) / "outside";
  // The first block is an add that is not last, so it is only walked past; the second block, from
  // first to last, is the one written.
  const std::string first = Pattern(300000, 1);
  const std::string last = Pattern(1000, 2);
  struct Case {
    const char* name;
    std::string data;  // of the last block
    char compression;
    const char* openedFirst;  // the file the block's data goes to first
  };
  // A stored block's data goes to ".tmp" first, while a small compressed one goes straight into
  // ".tmp2".
  const Case cases[] = {
      {"stored block", last, 'N', "x.conf.tmp"},
      {"small compressed block", Compress(last), 'Z', "x.conf.tmp2"},
  };
  struct Attack {
    const char* name;
    std::function<void()> run;
    std::function<void()> expectStaged;
  };
  // Each staged change runs just before the open of the case's first file, after the entry's path
  // was checked.
  const Attack attacks[] = {
      {"swapped for a link",
       [&] {
         fs::rename(install / "sub", install / "sub.old");
         fs::create_directory_symlink(outside, install / "sub");
       },
       [&] {
         ASSERT_TRUE(fs::is_symlink(install / "sub")) << "the swap was not staged";
         EXPECT_TRUE(fs::is_empty(outside));
       }},
      {"moved out of the install", [&] { fs::rename(install / "sub", outside / "sub"); },
       [&] {
         ASSERT_TRUE(fs::is_directory(outside / "sub")) << "the move was not staged";
         EXPECT_FALSE(fs::exists(outside / "sub/x.conf"));
         EXPECT_FALSE(fs::exists(install / "sub"));
       }},
  };
  for (const Attack& a : attacks) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(a.name) + ", " + c.name);
      fs::remove_all(install);
      fs::remove_all(outside);
      fs::create_directories(install / "sub");
      fs::create_directories(outside);
      WriteEntryPatch("sub/x.conf", {Add(first), Block('A', Digest(first), Digest(last),
                                                       last.size(), c.data, c.compression)});
      Dorn::File::Testing::FaultyFileSystem seam;
      seam.Before(Dorn::File::Testing::FaultyFileSystem::kOpen, c.openedFirst, a.run);
      RunOutcome outcome;
      {
        // The seam is in effect only for the run; expectStaged looks at the disk through the plain
        // file system.
        Platform::ScopedFileSystem scope(seam);
        outcome = Run();
      }
      // First proves the staged change really happened, then that the run did not report success.
      a.expectStaged();
      EXPECT_FALSE(outcome.result) << outcome.log;
    }
  }
}

// Once a run is over no folder below the install stays open, though the
// applier lives on: on Windows an open folder could not be moved or removed
// by its owner meanwhile.
TEST_F(DiRavorApplyTest, NoFolderBelowTheInstallStaysOpenAfterARun) {
  class OpenFolders : public Platform::FileSystemWrapper {
   public:
    using FileSystemWrapper::FileSystemWrapper;
    // Records every folder opened beneath another; calls may come from more than one thread, hence
    // the mutex.
    int OpenFolderBeneath(Platform::FileHandle base, const char* relative,
                          Platform::FileHandle* folder) override {
      const int error = FileSystemWrapper::OpenFolderBeneath(base, relative, folder);
      std::lock_guard<std::mutex> lock(mutex);
      if (error == 0) open.insert(*folder);
      return error;
    }
    int Close(Platform::FileHandle handle) override {
      {
        std::lock_guard<std::mutex> lock(mutex);
        open.erase(handle);
      }
      return FileSystemWrapper::Close(handle);
    }
    std::mutex mutex;
    std::set<Platform::FileHandle> open;
  };
  // Several folders, so that the check pass's look-ahead walks on past the
  // entry at which a cancelled pass ends.
  const std::vector<std::string> paths = {"sub/x", "other/y", "third/z"};
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "a check pass cancelled at its first entry" : "a run that succeeds");
    fs::remove_all(install);
    // Each path's folder exists and only the files are missing, so every entry is an add.
    for (const std::string& path : paths) fs::create_directories((install / path).parent_path());
    WritePatch(static_cast<uint32_t>(paths.size()), [&](DiRavorWriter& w) {
      for (const std::string& path : paths) ASSERT_TRUE(w.Entry(Utf8String(path), {Add("new")}));
    });
    recorder = Recorder{};
    recorder.cancel = cancel;
    OpenFolders folders(Platform::GetFileSystem());
    Platform::ScopedFileSystem scope(folders);
    // Looked at while the applier still lives: its end closes everything.
    DiRavorApply applier(Utf8String(patch.string()), Utf8String(install.string()), -1, -1);
    applier.onCheckResult.Bind(Recorder::OnCheckResult);
    applier.onCancelQuery.Bind(Recorder::OnCancelQuery);
    ::testing::internal::CaptureStdout();
    const bool result = applier.Run(1, &recorder);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(!cancel, result) << log;
    // A cancelled check pass adds nothing, while a whole run adds sub/x.
    EXPECT_EQ(cancel ? "<missing>" : "new", ReadFile(install / "sub/x"));
    std::lock_guard<std::mutex> lock(folders.mutex);
    // No handle from OpenFolderBeneath may still be open while the applier lives.
    EXPECT_TRUE(folders.open.empty()) << folders.open.size();
  }
}

// A link planted at a temporary name or at the target, to a read-only file
// outside: when the updater has to clear a read-only bit (an open or a
// removal refused once, staged in the file-system seam) or sets the new
// file's bits, the file outside keeps its own.
TEST_F(DiRavorApplyTest, NoPermissionChangeReachesALinksTarget) {
  using Dorn::File::Testing::FaultyFileSystem;
  const fs::path secret = fs::path(temp.GetPath()) / "secret";
  struct Case {
    const char* name;
    const char* linkAt;
    DiRavorBlock block;
    // Plants the link through `plant`, before the run or at a staged moment.
    std::function<void(FaultyFileSystem&, const std::function<void()>& plant)> stage;
  };
  // Three plantings: a link at ".tmp" whose first open is refused, a link swapped in at ".tmp2"
  // just before the new file's bits are set, and a link at the target whose first removal is
  // refused.
  const Case cases[] = {
      {"at .tmp, its open refused once", "x.tmp", Modify("old", "new", true),
       [](FaultyFileSystem& seam, const std::function<void()>& plant) {
         plant();
         seam.Fail(FaultyFileSystem::kOpen, EACCES, 1, "x.tmp");
       }},
      {"at .tmp2, swapped in as the new file's bits are set", "x.tmp2", Modify("old", "new", true),
       [](FaultyFileSystem& seam, const std::function<void()>& plant) {
         seam.Before(FaultyFileSystem::kSetPermissions, "x.tmp2", plant);
       }},
      {"at the target, its removal refused once", "x", Delete("secret"),
       [](FaultyFileSystem& seam, const std::function<void()>& plant) {
         plant();
         seam.Fail(FaultyFileSystem::kUnlink, EACCES, 1, "x");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(install);
    fs::remove(secret);
    fs::create_directories(install);
    WriteFile(secret, "secret");
    // The outside file is read-only, and both its content and its 0444 must survive.
    fs::permissions(secret, static_cast<fs::perms>(0444));
    // Bits unlike a new file's own, so the new file's are set.
    WriteFile(install / "x", "old");
    fs::permissions(install / "x", static_cast<fs::perms>(0640));
    WriteEntryPatch("x", {c.block});
    FaultyFileSystem seam;
    // plant removes whatever is at the name first, so it works whether the name holds a file or
    // nothing.
    c.stage(seam, [&] {
      fs::remove(install / c.linkAt);
      fs::create_symlink(secret, install / c.linkAt);
    });
    RunOutcome outcome;
    {
      Platform::ScopedFileSystem scope(seam);
      outcome = Run();
    }
    // Each case still succeeds; what is checked is that nothing reached the file outside.
    EXPECT_TRUE(outcome.result) << outcome.log;
    EXPECT_EQ("secret", ReadFile(secret));
    EXPECT_EQ(0444u, Permissions(secret));
  }
}

// Names that stand for no file, and paths longer than the system takes, are
// refused in the check pass: nothing is written, no folder made.
TEST_F(DiRavorApplyTest, PathsNamingNoFileAreRefusedBeforeAnythingIsWritten) {
  std::string deep;
  // 20 folders of 240 letters plus their slashes make a path of 4820 characters before x.
  for (int i = 0; i < 20; ++i) deep += std::string(240, 'a' + i) + "/";
  for (const std::string& path :
       {std::string("."), std::string("sub/"), std::string("sub/./x"), deep + "x",
        std::string("\xc0\xae\xc0\xae/x"), std::string(251, 'n')}) {
    SCOPED_TRACE(path.substr(0, 40));
    WritePatch(2, [&](DiRavorWriter& w) {
      // first.txt comes before the bad path. The check pass refuses the bad one before anything is
      // written, so the install stays empty.
      ASSERT_TRUE(w.Entry(Utf8String("first.txt"), {Add("first")}));
      ASSERT_TRUE(w.Entry(Utf8String(path), {Add("x")}));
    });
    const RunOutcome outcome = Run();
    EXPECT_FALSE(outcome.result);
    EXPECT_TRUE(Holds(outcome, 20711));
    EXPECT_TRUE(fs::is_empty(install));
  }
}

// A patch that modifies "foo" and deletes an existing file "foo.tmp2": the
// batch's waiting "foo.tmp2" is moved into place before the delete looks.
TEST_F(DiRavorApplyTest, AnEntryNamedLikeAWaitingFileDoesNotPullItAway) {
  WriteFile(install / "foo", "old");
  // A stale foo.tmp2 whose content matches the later delete's old digest.
  WriteFile(install / "foo.tmp2", "stale");
  WritePatch(2, [&](DiRavorWriter& w) {
    // After foo's new file is moved in, nothing is left at foo.tmp2, so its delete is already done
    // and foo keeps its new content.
    ASSERT_TRUE(w.Entry(Utf8String("foo"), {Modify("old", "new", true)}));
    ASSERT_TRUE(w.Entry(Utf8String("foo.tmp2"), {Delete("stale")}));
  });
  const RunOutcome outcome = Run();
  ASSERT_TRUE(outcome.result) << outcome.log;
  EXPECT_EQ("new", ReadFile(install / "foo"));
  EXPECT_FALSE(fs::exists(install / "foo.tmp2"));
}

// Control characters of a path reach the log escaped: no forged lines.
TEST_F(DiRavorApplyTest, ControlCharactersInPathsAreEscapedInTheLog) {
  // The path holds an escape sequence and a newline followed by text that would look like a second
  // entry line.
  WriteEntryPatch("evil\x1b[2J\nENTRY FILE forged", {Add("x")});
  const RunOutcome outcome = Run();
  EXPECT_EQ(std::string::npos, outcome.log.find('\x1b'));
  EXPECT_EQ(std::string::npos, outcome.log.find("\nENTRY FILE forged"));
  // Each control byte is printed as a backslash, an x and two upper-case hex digits.
  EXPECT_NE(std::string::npos, outcome.log.find("evil\\x1B[2J\\x0AENTRY FILE forged"))
      << outcome.log;
}

}  // namespace
}  // namespace Component::Patch::DiRavor
