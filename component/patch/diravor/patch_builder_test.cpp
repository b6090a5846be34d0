/*
 * Builds patches from a new release tree and from zero or more old trees, applies them with
 * DiRavorApply to copies of those trees, and compares snapshots of the results with the new tree.
 * Each fixture owns a temporary directory `root`: Build writes the patch to `patch` inside it, and
 * ApplyTo reads that same file. So a test has to call Build before it calls ApplyTo. The
 * parameterised suite repeats this for each format version and compression setting. The last
 * fixture runs the built `diravor` program and checks its exit status, its standard output and its
 * standard error.
 */
#include "component/patch/diravor/patch_builder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "component/patch/diravor/diravor_apply.h"
#include "component/patch/diravor/diravor_test_support.h"
#include "component/patch/diravor/install_tree_test_support.h"
#include "foundation/error/error.h"
#include "foundation/error/error_codes.h"
#include "platform/temporary_directory.h"

namespace Component::Patch::DiRavor {
namespace {

using namespace Testing;
using Dorn::Misc::Utf8String;

// One format to build in. `name` becomes the test-name suffix and is what gtest prints for the
// parameter.
struct BuildCase {
  const char* name;
  uint8_t version;
  BlockCompression compression;
};

// gtest picks up this overload, so a failing case is reported by its name and not by its raw
// bytes.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class PatchBuilderTest : public ::testing::TestWithParam<BuildCase> {
 protected:
  fs::path Dir(const std::string& name) const { return root / name; }

  // Three releases: each old one differs from the new in its own ways.
  void MakeReleases() {
    // The same noise goes into all three releases, so noise.bin stays a large file that never
    // changes.
    const std::string noise = Pattern(70000, 11);
    std::string text;
    // The rows repeat every 97 lines, which gives fresh/deep/f.txt content that compresses well.
    for (int i = 0; i < 3000; ++i) text += "row " + std::to_string(i % 97) + "\n";

    WriteFile(Dir("v1/a.txt"), "A1");
    WriteFile(Dir("v1/noise.bin"), noise);
    WriteFile(Dir("v1/sub/c.txt"), "C1");
    // gone.txt, olddir and emptyold/deeper have no counterpart in new, so the patch has to remove
    // them from v1.
    WriteFile(Dir("v1/gone.txt"), "bye");
    WriteFile(Dir("v1/olddir/x.txt"), "x");
    fs::create_directories(Dir("v1/emptyold/deeper"));
    // swap is a file in v1 and v2 but a directory in new, and back is a directory in v2 but a file
    // in new, so both kinds of type change get applied.
    WriteFile(Dir("v1/swap"), "a file that becomes a directory");
    WriteFile(Dir("v1/tool.sh"), "echo one");

    WriteFile(Dir("v2/a.txt"), "A2");
    WriteFile(Dir("v2/noise.bin"), noise);
    WriteFile(Dir("v2/sub/c.txt"), "C1");
    WriteFile(Dir("v2/only2.txt"), "N2");
    WriteFile(Dir("v2/swap"), "still a file");
    WriteFile(Dir("v2/back/inner.txt"), "a directory that becomes a file");
    WriteFile(Dir("v2/tool.sh"), "echo two");
    WriteFile(Dir("v2/empty.txt"), "");

    WriteFile(Dir("new/a.txt"), "A3");
    WriteFile(Dir("new/noise.bin"), noise);
    WriteFile(Dir("new/sub/c.txt"), "C3");
    WriteFile(Dir("new/only2.txt"), "N3");
    WriteFile(Dir("new/fresh/deep/f.txt"), text);
    // An empty directory that exists only in new; it must be created even though it carries no
    // files.
    fs::create_directories(Dir("new/emptynew"));
    WriteFile(Dir("new/swap/inner.txt"), "now inside a directory");
    WriteFile(Dir("new/back"), "now a file");
    WriteFile(Dir("new/tool.sh"), "echo three");
    // Only new/tool.sh is executable, so applying the patch to either old release has to change
    // its mode.
    fs::permissions(Dir("new/tool.sh"), fs::perms(0755));
    WriteFile(Dir("new/empty.txt"), "");
    WriteFile(Dir("new/locked.cfg"), "read only");
    // locked.cfg is created read-only, so the applier must be able to create a file whose final
    // mode forbids writing to it.
    fs::permissions(Dir("new/locked.cfg"), fs::perms(0444));
  }

  // Every old tree is registered before Build. A failure is recorded with the builder's own text,
  // and the result is still returned so that callers can ASSERT on it and stop.
  bool Build(const std::vector<std::string>& olds, const std::string& target, const BuildCase& c) {
    PatchBuilder builder(PatchBuildOptions{c.version, c.compression});
    for (const std::string& old : olds) builder.AddOldTree(Utf8String(Dir(old).string()));
    const bool built = builder.Build(Utf8String(Dir(target).string()), Utf8String(patch.string()));
    EXPECT_TRUE(built) << builder.GetFailure();
    return built;
  }

  // Applies the patch to a copy of `old` (an empty install when empty).
  fs::path ApplyTo(const std::string& old) {
    // Each old release gets its own install directory, and an empty `old` gives "install-empty".
    // The source trees therefore stay untouched as references.
    const fs::path install = Dir("install-" + (old.empty() ? std::string("empty") : old));
    fs::create_directories(install);
    if (!old.empty()) fs::copy(Dir(old), install, fs::copy_options::recursive);
    DiRavorApply applier(Utf8String(patch.string()), Utf8String(install.string()), -1, -1);
    ::testing::internal::CaptureStdout();
    // Standard output is captured so that the applier's log shows up only in a failure message.
    const bool applied = applier.Run(DiRavorApply::kModeCheckThenApply, nullptr);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(applied) << old << ": " << ::testing::PrintToString(Errors()) << "\n" << log;
    return install;
  }

  // `temp` is declared before `root` and `patch`, so it is built first and GetPath is valid when
  // they are initialised.
  Platform::TemporaryDirectory temp;
  fs::path root = temp.GetPath();
  fs::path patch = root / "out.patch";
};

// One patch built from v1 and v2 must turn each of them into new. The modes are checked explicitly
// afterwards.
TEST_P(PatchBuilderTest, EveryOldReleaseBecomesTheNewOne) {
  MakeReleases();
  ASSERT_TRUE(Build({"v1", "v2"}, "new", GetParam()));
  const auto expected = Snapshot(Dir("new"));
  for (const std::string old : {"v1", "v2"}) {
    const fs::path install = ApplyTo(old);
    EXPECT_EQ(expected, Snapshot(install)) << old;
    EXPECT_EQ(0755u, Permissions(install / "tool.sh")) << old;
    EXPECT_EQ(0444u, Permissions(install / "locked.cfg")) << old;
  }
}

// With no old trees, the patch must produce the whole new tree from nothing.
TEST_P(PatchBuilderTest, WithoutOldTreesAnEmptyInstallBecomesTheNewOne) {
  MakeReleases();
  ASSERT_TRUE(Build({}, "new", GetParam()));
  EXPECT_EQ(Snapshot(Dir("new")), Snapshot(ApplyTo("")));
}

// Three V2 variants (auto, stored, zlib) plus V1 with automatic compression; the lambda names each
// instance after BuildCase::name.
INSTANTIATE_TEST_SUITE_P(Formats, PatchBuilderTest,
                         ::testing::Values(BuildCase{"V2Auto", 2, BlockCompression::kAuto},
                                           BuildCase{"V2Stored", 2, BlockCompression::kNone},
                                           BuildCase{"V2Zlib", 2, BlockCompression::kZlib},
                                           BuildCase{"V1Auto", 1, BlockCompression::kAuto}),
                         [](const auto& info) { return std::string(info.param.name); });

// A separate fixture name so that tests outside the parameterised suite can reuse the helpers.
class PatchBuilderSizesTest : public PatchBuilderTest {};

TEST_F(PatchBuilderSizesTest, AutoCompressesOnlyWhenThatIsSmaller) {
  std::string text;
  // 20000 lines of 21 bytes make 420000 bytes, so an automatic patch has to come in under 42000
  // bytes.
  for (int i = 0; i < 20000; ++i) text += "the same words again\n";
  const std::string noise = Pattern(200000, 5);
  auto patchSize = [&](const std::string& content, BlockCompression compression) {
    fs::remove_all(Dir("new"));
    WriteFile(Dir("new/f.bin"), content);
    // The result is ignored here; Build has already reported any failure through EXPECT_TRUE.
    Build({}, "new", BuildCase{"", 2, compression});
    return fs::file_size(patch);
  };
  EXPECT_LT(patchSize(text, BlockCompression::kAuto), text.size() / 10);
  // For noise, automatic mode is expected to store the data as is, matching kNone, while forcing
  // zlib is expected to make the patch larger.
  EXPECT_EQ(patchSize(noise, BlockCompression::kNone), patchSize(noise, BlockCompression::kAuto));
  EXPECT_GT(patchSize(noise, BlockCompression::kZlib), patchSize(noise, BlockCompression::kAuto));
  // Every build before this one ran with noise, so the current patch carries only noise as f.bin.
  EXPECT_EQ(noise, ReadFile(ApplyTo("") / "f.bin"));
}

// Of 2400 files spread over 24 directories, 400 (i divisible by 6) are deleted, 400 (i ≡ 3 mod 6)
// change content and 1600 stay the same; 300 more are added under added/.
TEST_F(PatchBuilderSizesTest, ThousandsOfFiles) {
  for (int i = 0; i < 2400; ++i) {
    const std::string name = "d" + std::to_string(i % 24) + "/f" + std::to_string(i) + ".dat";
    WriteFile(Dir("old/" + name), "old " + std::to_string(i));
    if (i % 6 == 0) continue;  // deleted
    WriteFile(Dir("new/" + name),
              i % 3 == 0 ? "new " + std::to_string(i) : "old " + std::to_string(i));
  }
  for (int i = 0; i < 300; ++i)
    WriteFile(Dir("new/added/a" + std::to_string(i)), std::to_string(i * i));
  ASSERT_TRUE(Build({"old"}, "new", BuildCase{"", 2, BlockCompression::kAuto}));
  EXPECT_EQ(Snapshot(Dir("new")), Snapshot(ApplyTo("old")));
}

TEST_F(PatchBuilderSizesTest, LargeFilesStreamThroughBothWays) {
  std::string big;
  // `big` grows to at least 8 MiB. The old copy lacks the first 1000 bytes, so the two differ only
  // by that prefix.
  big.reserve(8 << 20);
  for (int i = 0; big.size() < (8u << 20); ++i)
    big += "block " + std::to_string(i) + " of a large file\n";
  WriteFile(Dir("old/big.dat"), big.substr(1000));
  WriteFile(Dir("new/big.dat"), big);
  WriteFile(Dir("new/noise.dat"), Pattern(3 << 20, 9));
  ASSERT_TRUE(Build({"old"}, "new", BuildCase{"", 2, BlockCompression::kAuto}));
  EXPECT_EQ(Snapshot(Dir("new")), Snapshot(ApplyTo("old")));
  // The temporary block file named after the patch must be gone once the build ends.
  EXPECT_FALSE(fs::exists(root / "out.patch.block.tmp"));
}

TEST_F(PatchBuilderSizesTest, RefusesMissingTreesAndBadFormats) {
  fs::create_directories(Dir("new"));
  PatchBuilder missingOld;
  missingOld.AddOldTree(Utf8String(Dir("nowhere").string()));
  // A missing old tree makes Build fail, and the failure text names the path.
  EXPECT_FALSE(missingOld.Build(Utf8String(Dir("new").string()), Utf8String(patch.string())));
  EXPECT_NE(std::string::npos, missingOld.GetFailure().find("nowhere"));
  // Format 3 is refused; the other tests build only versions 1 and 2.
  PatchBuilder badFormat(PatchBuildOptions{3, BlockCompression::kAuto});
  EXPECT_FALSE(badFormat.Build(Utf8String(Dir("new").string()), Utf8String(patch.string())));
}

// Every change of the two attributes a patch knows, alone or with the content:
// applied to the old file, the patch gives it the new file's mode.
TEST_F(PatchBuilderSizesTest, EveryAttributeChangeIsCarried) {
  // Four modes give 16 pairs. The 4 pairs with the same mode are skipped when the content does not
  // change, so the loop runs 12 + 16 = 28 cases.
  const uint32_t modes[] = {0644, 0755, 0444, 0555};
  for (const bool contentChanges : {false, true}) {
    for (const uint32_t from : modes) {
      for (const uint32_t to : modes) {
        if (from == to && !contentChanges) continue;
        SCOPED_TRACE(::testing::Message() << std::oct << from << " -> " << to
                                          << (contentChanges ? " with new content" : ""));
        // The trees and the install are rebuilt each round, so files and modes from an earlier
        // round cannot carry over.
        fs::remove_all(Dir("old"));
        fs::remove_all(Dir("new"));
        fs::remove_all(Dir("install-old"));
        WriteFile(Dir("old/f.sh"), "echo same");
        WriteFile(Dir("new/f.sh"), contentChanges ? "echo changed" : "echo same");
        // The modes are set after WriteFile, which otherwise leaves the default mode.
        fs::permissions(Dir("old/f.sh"), fs::perms(from));
        fs::permissions(Dir("new/f.sh"), fs::perms(to));
        ASSERT_TRUE(Build({"old"}, "new", BuildCase{"", 2, BlockCompression::kAuto}));
        const fs::path install = ApplyTo("old");
        EXPECT_EQ(ReadFile(Dir("new/f.sh")), ReadFile(install / "f.sh"));
        EXPECT_EQ(to, Permissions(install / "f.sh"));
      }
    }
  }
}

// Each old release keeps or loses its attributes on the way to the new one.
TEST_F(PatchBuilderSizesTest, AttributeChangesFromSeveralOldReleases) {
  // The content is the same everywhere; only v1 lacks the 0755 mode, so v2 needs no mode change
  // and v1 does.
  WriteFile(Dir("v1/run.sh"), "echo");
  WriteFile(Dir("v2/run.sh"), "echo");
  fs::permissions(Dir("v2/run.sh"), fs::perms(0755));
  WriteFile(Dir("new/run.sh"), "echo");
  fs::permissions(Dir("new/run.sh"), fs::perms(0755));
  ASSERT_TRUE(Build({"v1", "v2"}, "new", BuildCase{"", 2, BlockCompression::kAuto}));
  for (const std::string old : {"v1", "v2"}) {
    EXPECT_EQ(0755u, Permissions(ApplyTo(old) / "run.sh")) << old;
  }
}

// Nothing outside the tree reaches the patch, nothing is opened that could
// block, and whatever is left out is listed; strict builds write nothing then.
TEST_F(PatchBuilderSizesTest, WhatAPatchCannotCarryIsListedOrRefused) {
  const std::string secret = "a secret outside the tree";
  WriteFile(Dir("outside/secret.txt"), secret);
  WriteFile(Dir("new/plain.txt"), "kept");
  // An absolute link to a file outside the tree, and below it a link to a directory outside it;
  // neither may be followed.
  fs::create_symlink(Dir("outside/secret.txt"), Dir("new/secret-link"));
  fs::create_directory_symlink(Dir("outside"), Dir("new/folder-link"));
  WriteFile(Dir("new/back\\slash.txt"), "a name an install would split");
  WriteFile(Dir("new/setuid"), "bits");
  // 04755 sets the setuid bit. The file's content is still installed (checked below), and only the
  // mode is listed as left out.
  fs::permissions(Dir("new/setuid"), fs::perms(04755));

  PatchBuilder builder;
  ASSERT_TRUE(builder.Build(Utf8String(Dir("new").string()), Utf8String(patch.string())))
      << builder.GetFailure();
  std::string omissions;
  for (const std::string& omission : builder.GetOmissions()) omissions += omission + "\n";
  EXPECT_EQ(4u, builder.GetOmissions().size()) << omissions;
  for (const char* name : {"secret-link: symbolic link", "folder-link: symbolic link",
                           "back\\slash.txt: name holds a \\", "setuid: mode 4755"}) {
    EXPECT_NE(std::string::npos, omissions.find(name)) << name << " in " << omissions;
  }
  // The bytes of the linked file must appear nowhere in the patch.
  EXPECT_EQ(std::string::npos, ReadFile(patch).find(secret));
  const fs::path install = ApplyTo("");
  EXPECT_EQ("kept", ReadFile(install / "plain.txt"));
  EXPECT_EQ("bits", ReadFile(install / "setuid"));
  EXPECT_FALSE(fs::exists(install / "secret-link"));
  EXPECT_FALSE(fs::exists(install / "folder-link"));

  fs::remove(patch);
  // The third option field asks for a strict build: any omission makes Build fail before a patch
  // is written.
  PatchBuilder strict(PatchBuildOptions{2, BlockCompression::kAuto, true});
  EXPECT_FALSE(strict.Build(Utf8String(Dir("new").string()), Utf8String(patch.string())));
  EXPECT_EQ(4u, strict.GetOmissions().size());
  EXPECT_FALSE(fs::exists(patch));

  // A FIFO would block the first read: it is refused without being opened.
  ASSERT_EQ(0, mkfifo(Dir("new/pipe").c_str(), 0644));
  PatchBuilder withFifo;
  EXPECT_FALSE(withFifo.Build(Utf8String(Dir("new").string()), Utf8String(patch.string())));
  EXPECT_NE(std::string::npos, withFifo.GetFailure().find("pipe")) << withFifo.GetFailure();
}

// ------------------------------------------------------------- the program

class DiravorProgramTest : public PatchBuilderTest {
 protected:
  // Runs `diravor` through the shell and returns its standard output; `status` receives the
  // command's status, and standard error goes to a file that is read back only when `errors` is
  // given.
  std::string Diravor(const std::string& arguments, int* status, std::string* errors = nullptr) {
    const std::string errorFile = (root / "stderr.txt").string();
    const std::string output = RunCommand(
        std::string(HALCYON_BIN_DIR) + "/diravor " + arguments + " 2>" + errorFile, status);
    if (errors != nullptr) *errors = ReadFile(errorFile);
    return output;
  }
  // Single quotes make the shell pass each path as one argument.
  static std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }
};

TEST_F(DiravorProgramTest, CreateCheckApply) {
  MakeReleases();
  int status = -1;
  Diravor("create --from " + Quote(Dir("v1")) + " --from " + Quote(Dir("v2")) + " " +
              Quote(Dir("new")) + " " + Quote(patch) + " --format 2 --compress zlib",
          &status);
  ASSERT_EQ(0, status);
  fs::copy(Dir("v1"), Dir("install"), fs::copy_options::recursive);
  const auto before = Snapshot(Dir("install"));

  const std::string checkLog =
      Diravor("check " + Quote(patch) + " " + Quote(Dir("install")), &status);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, checkLog.find("APPLY CHECK RESULT\n    Apply result: true\n"))
      << checkLog;
  // After the result line, the check log lists no entries.
  EXPECT_EQ(std::string::npos, checkLog.find("\nENTRY FILE"));
  // A check must leave the install exactly as it was.
  EXPECT_EQ(before, Snapshot(Dir("install")));

  Diravor("apply " + Quote(patch) + " " + Quote(Dir("install")), &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ(Snapshot(Dir("new")), Snapshot(Dir("install")));
}

TEST_F(DiravorProgramTest, FailuresGiveCodesAndExitOne) {
  MakeReleases();
  int status = -1;
  Diravor("create --from " + Quote(Dir("v1")) + " " + Quote(Dir("new")) + " " + Quote(patch),
          &status);
  ASSERT_EQ(0, status);
  // v1 is changed after the patch was built. Check and apply must both then end with status 1 and
  // the description of the same code, and apply must not touch v1.
  WriteFile(Dir("v1/a.txt"), "changed by hand");
  const auto before = Snapshot(Dir("v1"));
  std::string errors;
  const std::string checkLog =
      Diravor("check " + Quote(patch) + " " + Quote(Dir("v1")), &status, &errors);
  EXPECT_EQ(1, status);
  EXPECT_NE(std::string::npos, checkLog.find("    Old file invalid hash\n"));
  EXPECT_EQ(Dorn::Error::DescribeErrorCode(20623) + "\n", errors);
  Diravor("apply " + Quote(patch) + " " + Quote(Dir("v1")), &status, &errors);
  EXPECT_EQ(1, status);
  EXPECT_EQ(Dorn::Error::DescribeErrorCode(20623) + "\n", errors);
  EXPECT_EQ(before, Snapshot(Dir("v1")));

  // An install folder that does not exist is reported with its path appended after ": ".
  Diravor("apply " + Quote(patch) + " " + Quote(Dir("missing")), &status, &errors);
  EXPECT_EQ(1, status);
  // Swapped or mistyped arguments: the folder is named.
  EXPECT_EQ(Dorn::Error::DescribeErrorCode(20621) + ": " + Dir("missing").string() + "\n", errors);
  // A missing patch argument, and an unknown compression name, both end with status 2 rather than
  // 1.
  Diravor("create " + Quote(Dir("new")), &status);
  EXPECT_EQ(2, status);
  Diravor("create " + Quote(Dir("new")) + " " + Quote(patch) + " --compress lzma", &status);
  EXPECT_EQ(2, status);
}

TEST_F(DiravorProgramTest, CreateListsWhatItLeavesOutAndSumsUp) {
  WriteFile(Dir("new/a.txt"), std::string(3000, 'a'));
  // A relative link to a file in the tree is still listed as not carried.
  fs::create_symlink("a.txt", Dir("new/link"));
  int status = -1;
  std::string errors;
  const std::string made =
      Diravor("create " + Quote(Dir("new")) + " " + Quote(patch), &status, &errors);
  EXPECT_EQ(0, status);
  EXPECT_EQ("diravor create: not carried: " + Dir("new/link").string() +
                ": symbolic link (a patch carries no links, and this one is not followed)\n",
            errors);
  // Only a.txt counts as an entry, and its 3000 bytes print as 0.0 MiB.
  EXPECT_EQ(patch.string() + ": 1 entries, 0.0 MiB of files in, patch 0.0 MiB\n", made);

  fs::remove(patch);
  Diravor("create --strict " + Quote(Dir("new")) + " " + Quote(patch), &status, &errors);
  EXPECT_EQ(1, status);
  EXPECT_NE(std::string::npos, errors.find("not carried: " + Dir("new/link").string())) << errors;
  EXPECT_NE(std::string::npos, errors.find("1 item(s) cannot be carried")) << errors;
  EXPECT_FALSE(fs::exists(patch));

  const fs::path elsewhere = Dir("no-such-folder") / "out.patch";
  Diravor("create " + Quote(Dir("new")) + " " + Quote(elsewhere), &status, &errors);
  EXPECT_EQ(1, status);
  EXPECT_EQ("diravor create: output folder missing: " + Dir("no-such-folder").string() +
                " (create it first)\n",
            errors);
  // An output folder that does not exist ends with status 1, and the folder is not created.
  EXPECT_FALSE(fs::exists(Dir("no-such-folder")));
}

}  // namespace
}  // namespace Component::Patch::DiRavor
