// Every truncation and every single-bit flip of a small real patch, fed to the
// reader with its default handlers (what "diravor verify" does), to the applier
// in mode 1 on a fresh install, and to the diravor program itself. Whatever
// the input: an answer, never a crash or a hang; a failure always carries error
// codes and leaves the install exactly as it was; an accepted input leaves
// exactly what its complete chunks say; nothing beside the install changes.
//
// The program runs every truncation and a sample of the bit flips here; set
// HALCYON_PATCH_SWEEP=full (tools/diravor/sweep.sh) to run every flip.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "component/patch/diravor/diravor_apply.h"
#include "component/patch/diravor/diravor_reader.h"
#include "component/patch/diravor/diravor_test_support.h"
#include "component/patch/diravor/diravor_writer.h"
#include "component/patch/diravor/install_tree_test_support.h"
#include "foundation/error/error.h"
#include "platform/temporary_directory.h"

namespace Component::Patch::DiRavor {
namespace {

using namespace Testing;
using Dorn::Misc::Utf8String;

const std::string kDirectory = "<dir>";

// A file (its content) or a directory, with its permission bits.
struct Node {
  std::string content;
  uint32_t permissions = 0;
  bool operator==(const Node&) const = default;
};
using Tree = std::map<std::string, Node>;

Tree TakeTree(const fs::path& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    tree[relative] = {entry.is_directory() ? kDirectory : ReadFile(entry.path()),
                      Permissions(entry.path())};
  }
  return tree;
}

// The paths whose nodes differ, for failure messages.
std::string Differences(const Tree& actual, const Tree& expected) {
  std::set<std::string> paths;
  for (const auto& [path, node] : actual) paths.insert(path);
  for (const auto& [path, node] : expected) paths.insert(path);
  std::string text;
  for (const std::string& path : paths) {
    const auto a = actual.find(path), e = expected.find(path);
    if (a == actual.end() || e == expected.end() || !(a->second == e->second)) text += " " + path;
  }
  return text.empty() ? " none" : text;
}

// File versions of the install: the patch takes it from the old column to the new one.
const std::string kSettingsV0 = "volume=3\n";
const std::string kSettingsV1 = "volume=3\nmusic=on\n";
const std::string kSettingsV2 = "volume=5\nmusic=off\nlanguage=de\n";
const std::string kTilesOld = Pattern(96, 7);
const std::string kScript = "#!/bin/sh\necho started\n";

std::string TilesNew() {
  std::string text;
  for (int row = 0; row < 24; ++row)
    text += "tile row " + std::to_string(row) + ": grass grass water\n";
  return text;
}

// Relative path -> content (kDirectory for a directory); a path absent from a
// column does not exist in that state.
const std::map<std::string, std::string> kOldInstall = {
    {"data", kDirectory},
    {"data/settings.txt", kSettingsV0},
    {"data/tiles.bin", kTilesOld},
    {"data/obsolete.txt", "bye\n"},
    {"keep.txt", "not in the patch\n"},
    {"olddir", kDirectory},
};
const std::map<std::string, std::string> kNewInstall = {
    {"data", kDirectory},           {"data/settings.txt", kSettingsV2},
    {"data/tiles.bin", TilesNew()}, {"keep.txt", "not in the patch\n"},
    {"newdir", kDirectory},         {"newdir/run.sh", kScript},
};

DiRavorBlock Step(char operation, const std::string& oldDigest, const std::string& newDigest,
                  uint32_t newSize, const std::string& data = "", char compression = 'N',
                  uint8_t attributes = 0) {
  DiRavorBlock block;
  block.header.operation = uint8_t(operation);
  std::memcpy(block.header.oldDigest, oldDigest.data(), kDigestSize);
  std::memcpy(block.header.newDigest, newDigest.data(), kDigestSize);
  block.header.compression = uint8_t(compression);
  block.header.attributes = attributes;
  block.header.newSize = newSize;
  block.data = data;
  return block;
}

// One chunk of the patch and the install paths it changes.
struct ChunkPlan {
  std::function<bool(DiRavorWriter&)> write;
  std::vector<std::string> changes;
};

std::vector<ChunkPlan> PatchPlan() {
  FileHeaderV2 header{};
  header.version = 2;
  header.entryCount = 4;
  const std::string tiles = TilesNew();
  return {
      {[=](DiRavorWriter& w) { return w.FileHeader(header); }, {}},
      {[](DiRavorWriter& w) {
         return w.FreeSpace({4096, 0});
       },
       {}},
      {[](DiRavorWriter& w) { return w.Option(kOptionIgnoreMissing, 0, 1); }, {}},
      {[](DiRavorWriter& w) { return w.Option(kOptionIgnoreMismatch, 0, 0); }, {}},
      // A chain of versions: only its last step carries the file.
      {[](DiRavorWriter& w) {
         return w.Entry("data/settings.txt",
                        {Step('M', Digest(kSettingsV0), Digest(kSettingsV1), kSettingsV1.size()),
                         Step('M', Digest(kSettingsV1), Digest(kSettingsV2), kSettingsV2.size(),
                              kSettingsV2)});
       },
       {"data/settings.txt"}},
      {[=](DiRavorWriter& w) {
         return w.Entry("data/tiles.bin", {Step('M', Digest(kTilesOld), Digest(tiles), tiles.size(),
                                                Compress(tiles), 'Z')});
       },
       {"data/tiles.bin"}},
      {[](DiRavorWriter& w) {
         return w.Entry("data/obsolete.txt", {Step('D', Digest("bye\n"), kNoFile, 0)});
       },
       {"data/obsolete.txt"}},
      {[](DiRavorWriter& w) { return w.DeleteDirectory("olddir"); }, {"olddir"}},
      {[](DiRavorWriter& w) { return w.AddDirectory("newdir"); }, {"newdir"}},
      {[](DiRavorWriter& w) {
         return w.Entry("newdir/run.sh", {Step('A', kNoFile, Digest(kScript), kScript.size(),
                                               kScript, 'N', kAttributeExecutable)});
       },
       {"newdir/run.sh"}},
  };
}

// One input of the sweep and what may come of it.
struct SweepInput {
  std::string name;
  std::string bytes;
  bool mayFail = true;
  const Tree* acceptedTree = nullptr;  // the install after an accepted run; null: must fail
};

// What one run of verify and apply gave.
struct Outcome {
  bool verified = false;
  bool verifyHasReason = false;  // a failed verify left error codes
  bool applied = false;
  bool applyHasReason = false;
};

class PatchSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(root_ / "beside/untouched.txt", "next to the install\n");
    WriteInstall();
    oldTree_ = TakeTree(install_);
    ASSERT_NO_FATAL_FAILURE(WritePatch());
    ASSERT_NO_FATAL_FAILURE(ApplyReference());
    beside_ = Outside(TakeTree(root_));
  }

  // A fresh copy of the old install.
  void WriteInstall() {
    fs::remove_all(install_);
    for (const auto& [path, content] : kOldInstall) {
      if (content == kDirectory) {
        fs::create_directories(install_ / path);
      } else {
        WriteFile(install_ / path, content);
      }
    }
  }

  void WritePatch() {
    const std::vector<ChunkPlan> plan = PatchPlan();
    DiRavorWriter writer;
    ASSERT_TRUE(writer.Open(Utf8String(patchPath_.string())));
    ASSERT_TRUE(writer.Magic());
    for (const ChunkPlan& chunk : plan) ASSERT_TRUE(chunk.write(writer));
    ASSERT_TRUE(writer.Close());
    patch_ = ReadFile(patchPath_);
    // Walk the framing: where each chunk ends and which bytes no checksum covers.
    for (std::size_t at = kMagicSize; at < patch_.size();) {
      const auto* length = reinterpret_cast<const uint8_t*>(patch_.data() + at);
      for (std::size_t i = 0; i < 4; ++i) lengthBytes_.insert(at + i);
      at += kChunkHeaderSize + LoadBe32(length) + kChecksumSize;
      chunkEnds_.push_back(at);
    }
    ASSERT_EQ(plan.size(), chunkEnds_.size());
    ASSERT_EQ(patch_.size(), chunkEnds_.back());
    changes_.clear();
    for (const ChunkPlan& chunk : plan) changes_.push_back(chunk.changes);
  }

  // The good patch applied once gives the new install; each prefix of whole
  // chunks gives the old install with just those chunks' paths changed.
  void ApplyReference() {
    ASSERT_TRUE(RunApply()) << "apply of the good patch failed";
    newTree_ = TakeTree(install_);
    std::map<std::string, std::string> contents;
    for (const auto& [path, node] : newTree_) contents[path] = node.content;
    ASSERT_EQ(kNewInstall, contents);
    ASSERT_NE(0u, newTree_["newdir/run.sh"].permissions & 0100);
    prefixTrees_.assign(1, oldTree_);
    for (const std::vector<std::string>& changes : changes_) {
      Tree tree = prefixTrees_.back();
      for (const std::string& path : changes) {
        if (newTree_.count(path)) {
          tree[path] = newTree_.at(path);
        } else {
          tree.erase(path);
        }
      }
      prefixTrees_.push_back(tree);
    }
    WriteInstall();
  }

  // Applier in mode 1 with the owner agreeing to everything; its log is dropped.
  bool RunApply() {
    DiRavorApply applier(Utf8String(patchPath_.string()), Utf8String(install_.string()), -1, -1);
    ::testing::internal::CaptureStdout();
    const bool result = applier.Run(DiRavorApply::kModeCheckThenApply, nullptr);
    ::testing::internal::GetCapturedStdout();
    return result;
  }

  std::size_t InputCount() const { return TruncationCount() + patch_.size() * 8; }
  std::size_t TruncationCount() const { return patch_.size() + 1; }

  SweepInput MakeInput(std::size_t index) const {
    SweepInput input;
    if (index < TruncationCount()) {
      input.name = "first " + std::to_string(index) + " bytes";
      input.bytes = patch_.substr(0, index);
      // A file that ends right after a whole chunk (the header at least) is a valid patch.
      for (std::size_t chunks = 1; chunks <= chunkEnds_.size(); ++chunks) {
        if (chunkEnds_[chunks - 1] == index) {
          input.mayFail = false;
          input.acceptedTree = &prefixTrees_[chunks];
        }
      }
      return input;
    }
    const std::size_t offset = (index - TruncationCount()) / 8,
                      bit = (index - TruncationCount()) % 8;
    input.name = "bit " + std::to_string(bit) + " of byte " + std::to_string(offset) + " flipped";
    input.bytes = patch_;
    input.bytes[offset] = char(input.bytes[offset] ^ (1 << bit));
    // The magic and everything a checksum covers must be refused; a length
    // field may be read past (records of fixed size) and still give the patch.
    if (lengthBytes_.count(offset)) input.acceptedTree = &newTree_;
    return input;
  }

  std::string InstallPrefix() const { return install_.filename().string() + "/"; }

  // Everything under the scratch folder but the install and the patch.
  Tree Outside(const Tree& all) const {
    Tree outside;
    for (const auto& [path, node] : all) {
      if (path != install_.filename().string() && !path.starts_with(InstallPrefix()) &&
          path != patchPath_.filename().string()) {
        outside[path] = node;
      }
    }
    return outside;
  }

  // Checks the outcome of one input against the disk, then makes the install
  // fresh again if the run changed it.
  void Check(const SweepInput& input, const Outcome& outcome) {
    SCOPED_TRACE(input.name);
    const Tree all = TakeTree(root_);
    Tree install;
    for (const auto& [path, node] : all) {
      if (path.starts_with(InstallPrefix())) install[path.substr(InstallPrefix().size())] = node;
    }
    const Tree outside = Outside(all);
    EXPECT_TRUE(beside_ == outside)
        << "changed beside the install:" << Differences(outside, beside_);
    EXPECT_EQ(input.bytes, ReadFile(patchPath_)) << "the patch file changed";
    EXPECT_EQ(outcome.verified, outcome.applied);
    EXPECT_TRUE(outcome.verified || outcome.verifyHasReason)
        << "verify failed without an error code";
    if (outcome.applied && input.acceptedTree == nullptr) {
      ADD_FAILURE() << "an input that must be refused was applied";
    } else if (outcome.applied) {
      EXPECT_TRUE(*input.acceptedTree == install)
          << "differs:" << Differences(install, *input.acceptedTree);
    } else {
      EXPECT_TRUE(input.mayFail) << "a valid patch was refused";
      EXPECT_TRUE(outcome.applyHasReason) << "apply failed without an error code";
      EXPECT_TRUE(oldTree_ == install)
          << "a refused patch changed:" << Differences(install, oldTree_);
    }
    if (!(install == oldTree_)) WriteInstall();
  }

  // Failed checks so far in this test.
  static int TestResultParts() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  }

  // Runs `run` on the selected inputs, each written to the patch file first;
  // stops after a few failing inputs so that a broken build stays readable.
  template <typename Select, typename Run>
  void Sweep(Select select, Run run) {
    std::size_t swept = 0, accepted = 0, failing = 0;
    for (std::size_t index = 0; index < InputCount() && failing < 5; ++index) {
      if (!select(index)) continue;
      const SweepInput input = MakeInput(index);
      // A new file each time: truncating one in place makes some file
      // systems flush it on close, which would dominate the sweep's time.
      fs::remove(patchPath_);
      WriteBytes(patchPath_.string(), input.bytes);
      const Outcome outcome = run();
      const int partsBefore = TestResultParts();
      Check(input, outcome);
      if (TestResultParts() != partsBefore) ++failing;
      ++swept;
      accepted += outcome.applied;
    }
    std::printf("%zu inputs of a %zu-byte patch, %zu accepted\n", swept, patch_.size(), accepted);
  }

  Platform::TemporaryDirectory temp_;
  fs::path root_ = temp_.GetPath();
  fs::path install_ = root_ / "install";
  fs::path patchPath_ = root_ / "update.patch";
  std::string patch_;
  std::vector<std::size_t> chunkEnds_;
  std::set<std::size_t> lengthBytes_;
  std::vector<std::vector<std::string>> changes_;
  Tree oldTree_;
  Tree newTree_;
  std::vector<Tree> prefixTrees_;  // [n]: after the first n chunks
  Tree beside_;
};

TEST_F(PatchSweepTest, ReaderAndApplierHandleEveryTruncationAndBitFlip) {
  Sweep([](std::size_t) { return true; },
        [&] {
          Outcome outcome;
          DiRavorReader reader;
          outcome.verified = reader.Read(Utf8String(patchPath_.string()), nullptr);
          outcome.verifyHasReason = Dorn::Error::HasError();
          outcome.applied = RunApply();
          outcome.applyHasReason = Dorn::Error::HasError();
          return outcome;
        });
}

// ---------------------------------------------------------- the program

struct ProgramRun {
  int status = -1;
  std::string errors;  // standard error
};

// Runs the diravor program under a time limit: a hang ends as status 124.
ProgramRun RunProgram(const std::string& arguments) {
  ProgramRun run;
  run.errors = RunCommand("timeout -k 5 60 '" + std::string(HALCYON_BIN_DIR) + "/diravor' " +
                              arguments + " 2>&1 >/dev/null",
                          &run.status);
  return run;
}

// Exit 0 and silent, or exit 1 with nothing but "Error N: ..." lines; anything
// else (a signal, a sanitizer report, a usage error, a hang) fails.
bool Answered(const ProgramRun& run, const std::string& what) {
  if (run.status == 0) {
    EXPECT_EQ("", run.errors) << what;
    return true;
  }
  EXPECT_EQ(1, run.status) << what << ":\n" << run.errors;
  std::istringstream lines(run.errors);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    const std::size_t digitsEnd = line.find_first_not_of("0123456789", 6);
    EXPECT_TRUE(line.starts_with("Error ") && digitsEnd > 6 &&
                (digitsEnd == std::string::npos || line.compare(digitsEnd, 2, ": ") == 0))
        << what << ": " << line;
  }
  EXPECT_LT(0u, count) << what << ": no error code";
  return false;
}

std::size_t FlipStride() {
  const char* mode = std::getenv("HALCYON_PATCH_SWEEP");
  if (mode != nullptr && std::string(mode) == "full") return 1;
#if defined(__SANITIZE_ADDRESS__)
  // Each start of an instrumented program is slow; the in-process sweep
  // already runs every input under the sanitizers.
  return 61;
#else
  return 13;
#endif
}

TEST_F(PatchSweepTest, ProgramHandlesEveryTruncationAndSampledBitFlips) {
  const std::size_t stride = FlipStride();
  const std::string patch = "'" + patchPath_.string() + "'";
  const std::string install = "'" + install_.string() + "'";
  Sweep(
      [&](std::size_t index) {
        return index < TruncationCount() || (index - TruncationCount()) % stride == 0;
      },
      [&] {
        Outcome outcome;
        const ProgramRun verify = RunProgram("verify " + patch);
        outcome.verified = Answered(verify, "verify");
        outcome.verifyHasReason = verify.status == 1;
        const ProgramRun apply = RunProgram("apply " + patch + " " + install);
        outcome.applied = Answered(apply, "apply");
        outcome.applyHasReason = apply.status == 1;
        return outcome;
      });
}

}  // namespace
}  // namespace Component::Patch::DiRavor
