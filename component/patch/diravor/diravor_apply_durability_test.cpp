// Watches programs under strace: every rename of a new file onto its target
// must come after an fsync of that file (since it was last opened for
// writing) and be followed, before the program ends, by an fsync of the
// target's folder; a syncfs counts as both for everything. The programs:
// diravor applying a patch, and the update-state cases of the config tests,
// which rewrite the version file and the patch list.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "component/patch/diravor/diravor_test_support.h"
#include "component/patch/diravor/diravor_writer.h"
#include "component/patch/diravor/install_tree_test_support.h"

namespace Component::Patch::DiRavor {
namespace {

using namespace Testing;
using Dorn::Misc::Utf8String;

// Only these calls are traced, and CheckTrace needs each of them: the open family and close map
// descriptors to paths, fsync, fdatasync and syncfs mark flushes, and the rename family marks
// moves. A call left out of this list would be invisible to the checker.
constexpr const char* kTracedCalls =
    "fsync,fdatasync,syncfs,rename,renameat,renameat2,open,openat,close";

// targetRenames counts successful renames onto names that are not temporary. targets keeps only
// the base name of each, so expectations need not know the temporary folder. faults holds one
// message per rule broken.
struct TraceReport {
  int targetRenames = 0;
  std::set<std::string> targets;
  std::vector<std::string> faults;
};

// Collapses doubled slashes and drops a trailing one, so that a folder named
// with and without its separator compares equal.
std::string Tidy(std::string path) {
  std::string tidy;
  // A slash is kept only when the text so far does not already end in one. For example, "/i//a/"
  // collapses to "/i/a/" and then loses its trailing slash, while "/" alone stays "/" because only
  // a result longer than one character is trimmed.
  for (char c : path) {
    if (c != '/' || tidy.empty() || tidy.back() != '/') tidy += c;
  }
  if (tidy.size() > 1 && tidy.back() == '/') tidy.pop_back();
  return tidy;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // Examples: "/i/a" gives "/i", "/a" gives "/" and a bare "a" gives ".". The result must equal
  // the Tidy form of the folder's own open, or a later fsync of that folder would not clear it
  // from the list.
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The ".tmp" and ".tmp2" files move into each other before the last move onto
// the target; only that last move has to be durable.
bool IsTemporary(const std::string& path) {
  return path.ends_with(".tmp") || path.ends_with(".tmp2");
}

std::vector<std::string> QuotedStrings(const std::string& arguments) {
  // Matches each double-quoted argument, letting a backslash escape the next character so an
  // escaped quote does not end the match; escapes are kept as written. Unquoted arguments such as
  // AT_FDCWD or flags are skipped, so for every rename form the source comes first and the
  // destination second.
  static const std::regex quoted(R"re("((?:[^"\\]|\\.)*)")re");
  std::vector<std::string> found;
  for (std::sregex_iterator it(arguments.begin(), arguments.end(), quoted), end; it != end; ++it) {
    found.push_back(Tidy((*it)[1]));
  }
  return found;
}

// Reads the output of strace -f with the calls of kTracedCalls.
TraceReport CheckTrace(const std::string& trace) {
  // An optional "[pid N]" or bare "N " prefix, as strace -f marks processes, then the call's name,
  // its arguments and its numeric result. Lines that do not fit this shape, such as strace's own
  // messages, are passed over.
  static const std::regex call(R"(^(?:\[pid\s+\d+\]\s*|\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+))");
  TraceReport report;
  std::map<long, std::string> openFiles;  // descriptor -> path
  std::map<std::string, bool> flushed;    // path -> its data is on the disk
  std::set<std::string> foldersToFlush;   // folders of renames not yet flushed
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, call)) continue;
    const std::string name = match[1], arguments = match[2];
    const long result = std::stol(match[3]);
    // A failed call changed nothing: a rename that returned -1 is no move, and a failed open gives
    // no descriptor.
    if (result < 0) continue;
    const std::vector<std::string> paths = QuotedStrings(arguments);
    if (name == "open" || name == "openat") {
      if (paths.empty()) continue;
      // A descriptor number can come back after a close, so the newest open decides which path it
      // stands for.
      openFiles[result] = paths[0];
      // Any open that may write marks the path unflushed again, so an fsync taken before the last
      // write does not count for the rename that follows.
      if (std::regex_search(arguments, std::regex("O_WRONLY|O_RDWR|O_CREAT|O_TRUNC")))
        flushed[paths[0]] = false;
    } else if (name == "close") {
      // Dropping the descriptor keeps a later fsync on the same number from being credited to this
      // path.
      openFiles.erase(std::stol(arguments));
    } else if (name == "syncfs") {
      // The whole volume: every file written so far and every folder.
      for (auto& [path, done] : flushed) done = true;
      foldersToFlush.clear();
    } else if (name == "fsync" || name == "fdatasync") {
      const auto file = openFiles.find(std::stol(arguments));
      // A descriptor opened before tracing began names no known path and is ignored.
      if (file == openFiles.end()) continue;
      // The flush is credited to the path, not the descriptor: a fresh read-only open followed by
      // fsync covers data written through an earlier descriptor. Erasing the path from
      // foldersToFlush is what lets an fsync of a folder satisfy the renames into it.
      flushed[file->second] = true;
      foldersToFlush.erase(file->second);
    } else if (name.starts_with("rename") && paths.size() == 2) {
      const std::string& from = paths[0];
      const std::string& to = paths[1];
      // Moves between ".tmp" and ".tmp2" are not checked; only a move onto a real name must find
      // its source flushed.
      if (!IsTemporary(to)) {
        ++report.targetRenames;
        report.targets.insert(to.substr(to.rfind('/') + 1));
        // operator[] makes a source that was never seen opened count as unflushed.
        if (!flushed[from]) report.faults.push_back("renamed without fsync: " + from + " -> " + to);
        // The folder joins the list only after the rename, so a folder flush taken before it does
        // not count.
        foldersToFlush.insert(FolderOf(to));
      }
      // The flush state travels with the file: a ".tmp" flushed and then moved to ".tmp2" stays
      // flushed. The source's entry is dropped because that name is gone.
      flushed[to] = flushed[from];
      flushed.erase(from);
    }
  }
  // Any folder still listed had a rename into it and no later fsync or syncfs before the trace
  // ended.
  for (const std::string& folder : foldersToFlush)
    report.faults.push_back("folder never flushed: " + folder);
  return report;
}

// The same trace as strace prints it for a process with several threads.
std::string WithPidBrackets(const std::string& trace) {
  std::istringstream lines(trace);
  std::string result;
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.find(' ');
    // Turns "100 fsync(4) = 0" into "[pid 100] fsync(4) = 0"; every line is expected to begin with
    // the pid and a space.
    result += "[pid " + line.substr(0, space) + "] " + line.substr(space + 1) + "\n";
  }
  return result;
}

// Exercises CheckTrace alone on hand-written traces, one rule per case, so the traced tests below
// can rely on what it reports.
TEST(DurabilityTraceTest, CheckerFindsEveryMissingFlush) {
  // These pieces join into traces: open2 writes and closes the new file, flush2 reopens it
  // read-only and flushes it, rename moves it onto the target, and flushFolder flushes the
  // target's folder.
  const std::string open2 =
      "100 openat(AT_FDCWD, \"/i/a.tmp2\", O_WRONLY|O_CREAT|O_TRUNC|O_CLOEXEC, 0666) = 3\n"
      "100 close(3) = 0\n";
  const std::string flush2 =
      "100 openat(AT_FDCWD, \"/i/a.tmp2\", O_RDONLY|O_CLOEXEC) = 4\n"
      "100 fsync(4) = 0\n100 close(4) = 0\n";
  const std::string rename = "100 rename(\"/i/a.tmp2\", \"/i/a\") = 0\n";
  const std::string flushFolder =
      "100 openat(AT_FDCWD, \"/i\", O_RDONLY|O_DIRECTORY|O_CLOEXEC) = 5\n"
      "100 fsync(5) = 0\n100 close(5) = 0\n";
  struct Case {
    const char* name;
    std::string trace;
    int renames;
    size_t faults;
  };
  // Example: in "volume flushed only before the rename" the syncfs comes after the write, so the
  // file counts as flushed. The rename then adds "/i" and nothing flushes it afterwards, giving
  // one fault.
  const Case cases[] = {
      {"durable", open2 + flush2 + rename + flushFolder, 1, 0},
      {"durable, pid prefixes", WithPidBrackets(open2 + flush2 + rename + flushFolder), 1, 0},
      {"renameat2 and fdatasync",
       open2 + "100 openat(AT_FDCWD, \"/i/a.tmp2\", O_RDONLY) = 4\n100 fdatasync(4) = 0\n" +
           "100 renameat2(AT_FDCWD, \"/i/a.tmp2\", AT_FDCWD, \"/i/a\", 0) = 0\n" + flushFolder,
       1, 0},
      {"no file flush", open2 + rename + flushFolder, 1, 1},
      {"flush before the last write", flush2 + open2 + rename + flushFolder, 1, 1},
      {"flush of another file on the same descriptor",
       "100 openat(AT_FDCWD, \"/i/b\", O_RDONLY) = 4\n100 fsync(4) = 0\n100 close(4) = 0\n" +
           open2 + rename + flushFolder,
       1, 1},
      {"no folder flush", open2 + flush2 + rename, 1, 1},
      {"folder flushed before the rename", open2 + flush2 + flushFolder + rename, 1, 1},
      {"wrong folder flushed",
       open2 + flush2 + rename +
           "100 openat(AT_FDCWD, \"/j\", O_RDONLY|O_DIRECTORY) = 5\n100 fsync(5) = 0\n",
       1, 1},
      {"failed rename is no rename",
       open2 + "100 rename(\"/i/a.tmp2\", \"/i/a\") = -1 ENOENT (No such file)\n", 0, 0},
      {"moves between temporaries need nothing",
       "100 openat(AT_FDCWD, \"/i/a.tmp\", O_WRONLY|O_CREAT) = 3\n100 close(3) = 0\n"
       "100 rename(\"/i/a.tmp\", \"/i/a.tmp2\") = 0\n" +
           flush2 + rename + flushFolder,
       1, 0},
      {"one volume flush before and one after",
       open2 + "100 openat(AT_FDCWD, \"/i\", O_RDONLY) = 6\n100 syncfs(6) = 0\n100 close(6) = 0\n" +
           rename + "100 openat(AT_FDCWD, \"/i\", O_RDONLY) = 6\n100 syncfs(6) = 0\n",
       1, 0},
      {"volume flushed before the last write",
       "100 openat(AT_FDCWD, \"/i\", O_RDONLY) = 6\n100 syncfs(6) = 0\n" + open2 + rename +
           flushFolder,
       1, 1},
      {"volume flushed only before the rename",
       open2 + "100 openat(AT_FDCWD, \"/i\", O_RDONLY) = 6\n100 syncfs(6) = 0\n" + rename, 1, 1},
      {"a flush carries over a move between temporaries",
       "100 openat(AT_FDCWD, \"/i/a.tmp\", O_WRONLY|O_CREAT) = 3\n100 fsync(3) = 0\n100 close(3) = "
       "0\n"
       "100 rename(\"/i/a.tmp\", \"/i/a.tmp2\") = 0\n" +
           rename + flushFolder,
       1, 0},
  };
  for (const Case& c : cases) {
    const TraceReport report = CheckTrace(c.trace);
    EXPECT_EQ(c.renames, report.targetRenames) << c.name;
    EXPECT_EQ(c.faults, report.faults.size()) << c.name;
  }
}

// Single quotes make the shell take spaces in paths literally.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

bool CanTrace() {
  // Tracing `true` fails when strace is absent or tracing is not permitted here; either way the
  // status is not 0.
  int status = -1;
  RunCommand("strace -o /dev/null true 2>/dev/null", &status);
  return status == 0;
}

// Runs `program` with `arguments` (already quoted) under strace and checks the trace.
TraceReport RunTraced(const std::string& program, const std::string& arguments, int* status) {
  const Platform::TemporaryDirectory temp;
  // -f follows every thread and child, where a second thread may write new files. -qq drops attach
  // and exit messages. -s 4096 keeps long paths whole instead of cutting them with an ellipsis,
  // which would break the quoted-string matching. The program's own output is discarded, and
  // `status` is that of the whole command.
  const std::string trace = temp.Join("trace.txt");
  // The leak checker cannot run under a tracer.
  RunCommand(
      "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -qq -s 4096 -o " +
          Quote(trace) + " -e trace=" + kTracedCalls + " " +
          Quote(std::string(HALCYON_BIN_DIR) + "/" + program) + " " + arguments +
          " >/dev/null 2>&1",
      status);
  return CheckTrace(ReadBytes(trace));
}

DiRavorBlock WholeFileBlock(char operation, const std::string& from, const std::string& to,
                            const std::string& data, char compression) {
  // `from` is copied as the old digest bytes just as it stands (kNoFile or an existing digest) and
  // must hold kDigestSize bytes. `to` is digested here for the new digest and gives the new size.
  // `data` is carried as given, whole or compressed according to `compression`.
  DiRavorBlock block;
  block.header.operation = static_cast<uint8_t>(operation);
  std::memcpy(block.header.oldDigest, from.data(), kDigestSize);
  std::memcpy(block.header.newDigest, Digest(to).data(), kDigestSize);
  block.header.compression = static_cast<uint8_t>(compression);
  block.header.newSize = static_cast<uint32_t>(to.size());
  block.data = data;
  return block;
}

// One patch with a stored add, a compressed add into a folder and a modify. All three must move
// onto their targets, each file flushed before its move and each folder flushed after it.
TEST(DurabilityTraceTest, DiravorApplyFlushesEveryReplacement) {
  if (!CanTrace()) GTEST_SKIP() << "strace is missing or may not trace here";
  Platform::TemporaryDirectory temp;
  const fs::path install = fs::path(temp.GetPath()) / "install";
  const std::string patch = temp.Join("update.drv");
  const std::string stored = "stored new file", compressed = Pattern(20000, 5);
  const std::string old = "old contents", modified = "modified contents";
  WriteFile(install / "c.txt", old);

  DiRavorWriter writer;
  ASSERT_TRUE(writer.Open(Utf8String(patch)));
  ASSERT_TRUE(writer.Magic());
  ASSERT_TRUE(writer.FileHeader(SampleHeader(2, 3)));
  ASSERT_TRUE(writer.Entry("a.txt", {WholeFileBlock('A', kNoFile, stored, stored, 'N')}));
  // The backslash in this entry separates folders, as the later read-back of sub/b.bin shows.
  ASSERT_TRUE(writer.Entry("sub\\b.bin",
                           {WholeFileBlock('A', kNoFile, compressed, Compress(compressed), 'Z')}));
  ASSERT_TRUE(writer.Entry("c.txt", {WholeFileBlock('M', Digest(old), modified, modified, 'N')}));
  ASSERT_TRUE(writer.Close());

  int status = -1;
  const TraceReport report =
      RunTraced("diravor", "apply " + Quote(patch) + " " + Quote(install.string()), &status);
  ASSERT_EQ(0, status);
  EXPECT_EQ(stored, ReadFile(install / "a.txt"));
  EXPECT_EQ(compressed, ReadFile(install / "sub/b.bin"));
  EXPECT_EQ(modified, ReadFile(install / "c.txt"));
  // Exactly three moves onto real names, one per entry; the moves between temporaries are not
  // counted.
  EXPECT_EQ(3, report.targetRenames);
  EXPECT_TRUE(report.faults.empty()) << ::testing::PrintToString(report.faults);
}

// The config tests rewrite version.txt and patchlist.txt, and their moves must follow the same
// rules. Only base names are compared, and no other file may be moved onto a real name.
TEST(DurabilityTraceTest, UpdateStateFilesAreReplacedDurably) {
  if (!CanTrace()) GTEST_SKIP() << "strace is missing or may not trace here";
  if (!fs::exists(std::string(HALCYON_BIN_DIR) + "/config_tests"))
    GTEST_SKIP() << "no config tests built";
  int status = -1;
  const TraceReport report =
      RunTraced("config_tests",
                "--gtest_filter=UpdateStateTest.VersionFileHoldsTheRawVersionText:"
                "UpdateStateTest.PatchListKeepsThePatchesAfterTheFinishedOne",
                &status);
  ASSERT_EQ(0, status);
  EXPECT_EQ((std::set<std::string>{"patchlist.txt", "version.txt"}), report.targets);
  EXPECT_TRUE(report.faults.empty()) << ::testing::PrintToString(report.faults);
}

}  // namespace
}  // namespace Component::Patch::DiRavor
