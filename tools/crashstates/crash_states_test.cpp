#include "tools/crashstates/crash_states.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/temporary_directory.h"
#include "tools/crashstates/recording_file_system.h"

namespace CrashStates {
namespace {

namespace fs = std::filesystem;

// The start: folder "d" holding "f" ("old") and "g".
Image Start() {
  Image image;
  image.folders = {"d"};
  image.names = {{"d/f", 0}, {"d/g", 1}};
  image.files = {{0, {"old", 0644}}, {1, {"gone", 0644}}};
  return image;
}

// A file replaced as the update-state files are: a new file written,
// flushed (unless `flushed` is false), renamed over the old one, the folder
// flushed; then an unrelated unlink that no flush follows.
Trace Replacement(bool flushed) {
  Trace trace{Start(), {}};
  trace.operations = {
      {Operation::kCreate, "d/f.tmp", "", 2, 0, "", 0644},
      {Operation::kWrite, "", "", 2, 0, "new"},
      {Operation::kClose, "", "", 2},
  };
  if (flushed) trace.operations.push_back({Operation::kSyncFile, "", "", 2});
  trace.operations.push_back({Operation::kRename, "d/f.tmp", "d/f"});
  trace.operations.push_back({Operation::kSyncFolder, "d"});
  trace.operations.push_back({Operation::kUnlink, "d/g"});
  return trace;
}

// What every crash state holds at "d/f"; "<none>" when nothing is there.
std::set<std::string> ContentsOfF(const Trace& trace) {
  CrashStateBuilder builder(trace);
  std::set<std::string> seen;
  for (const CrashPoint& point : builder.Points()) {
    const Image image = builder.Build(point);
    const auto found = image.names.find("d/f");
    seen.insert(found == image.names.end() ? "<none>" : image.files.at(found->second).bytes);
  }
  return seen;
}

TEST(CrashStatesTest, AFlushedReplacementLeavesTheOldOrTheNewFileAndAnUnflushedOneNeedNot) {
  EXPECT_EQ((std::set<std::string>{"old", "new"}), ContentsOfF(Replacement(true)));
  // Renamed before its data reached the disk: empty or zeros under the name.
  EXPECT_EQ((std::set<std::string>{"old", "new", "", std::string(3, '\0')}),
            ContentsOfF(Replacement(false)));
}

TEST(CrashStatesTest, UnflushedMetadataPersistsAsAPrefixAndTheEndsAreIncluded) {
  Trace trace{Start(), {}};
  trace.operations = {
      {Operation::kMakeFolder, "e"},
      {Operation::kRename, "d/g", "e/g"},
      {Operation::kUnlink, "d/f"},
  };
  CrashStateBuilder builder(trace);
  std::set<std::string> states;
  for (const CrashPoint& point : builder.Points()) {
    const Image image = builder.Build(point);
    std::string state = image.folders.contains("e") ? "E" : "-";
    state += image.names.contains("e/g") ? "G" : "-";
    state += image.names.contains("d/f") ? "-" : "U";
    states.insert(state);
  }
  // Never a later operation without an earlier one.
  EXPECT_EQ((std::set<std::string>{"---", "E--", "EG-", "EGU"}), states);

  const std::vector<CrashPoint> points = builder.Points();
  ASSERT_FALSE(points.empty());
  EXPECT_EQ(Fingerprint(Start()), Fingerprint(builder.Build(points.front())));
  // With no flush at all, the last place still allows "only what was flushed".
  EXPECT_EQ(3u, points.back().metadataKept);
  EXPECT_EQ(Fingerprint(Start()), Fingerprint(builder.Build({3, 0, 3, DataFate::kLost})));
}

TEST(CrashStatesTest, VolumeFlushMakesEverythingBeforeItDurable) {
  Trace trace = Replacement(false);
  trace.operations.insert(trace.operations.begin() + 3, {Operation::kSyncVolume});
  EXPECT_EQ((std::set<std::string>{"old", "new"}), ContentsOfF(trace));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The recorder sees what the calls did, and its trace replayed whole gives
// the folder as the calls left it.
TEST(CrashStatesTest, RecordedTraceReplaysToTheRealFolder) {
  Platform::TemporaryDirectory dir;
  Platform::TemporaryDirectory outside;
  const std::string root = dir.GetPath();
  fs::create_directory(root + "/d");
  WriteFile(root + "/d/f", "old");
  WriteFile(root + "/d/g", "gone");
  RecordingFileSystem recorder(Platform::GetDefaultFileSystem(), root);
  Platform::FileSystem& fs = recorder;
  Platform::FileHandle handle;
  size_t done = 0;
  ASSERT_EQ(0, fs.MakeDirectory((root + "/e").c_str()));
  ASSERT_EQ(
      0, fs.Open((root + "/d/f.tmp").c_str(),
                 Platform::kOpenWrite | Platform::kOpenCreate | Platform::kOpenExclusive, &handle));
  ASSERT_EQ(0, fs.Write(handle, "new!", 4, &done));
  ASSERT_EQ(0, fs.Write(handle, "?", 1, &done));
  ASSERT_EQ(0, fs.Sync(handle));
  ASSERT_EQ(0, fs.Close(handle));
  ASSERT_EQ(0, fs.Rename((root + "/d/f.tmp").c_str(), (root + "/d/f").c_str()));
  ASSERT_EQ(0, fs.SetPermissions((root + "/d/f").c_str(), 0444));
  ASSERT_EQ(
      0, fs.Open((root + "/d/g").c_str(), Platform::kOpenWrite | Platform::kOpenTruncate, &handle));
  ASSERT_EQ(0, fs.Close(handle));
  ASSERT_EQ(0, fs.Unlink((root + "/d/g").c_str()));
  ASSERT_EQ(0, fs.SyncDirectory((root + "/d").c_str()));
  ASSERT_EQ(0, fs.SyncVolume(root.c_str()));
  // Outside the folder: not traced.
  ASSERT_EQ(0, fs.MakeDirectory((outside.GetPath() + "/x").c_str()));
  ASSERT_TRUE(recorder.Ok());

  const Trace trace = recorder.TakeTrace();
  std::vector<std::string> lines;
  for (const Operation& operation : trace.operations) lines.push_back(Describe(operation));
  EXPECT_EQ((std::vector<std::string>{
                "mkdir e", "create d/f.tmp #2", "write #2 @0 4 bytes", "write #2 @4 1 bytes",
                "fsync #2", "close #2", "rename d/f.tmp -> d/f", "chmod d/f #2 0444",
                "truncate d/g #1 to 0", "close #1", "unlink d/g", "fsync folder d", "syncfs"}),
            lines);
  Image real;
  ASSERT_TRUE(ReadImage(root, &real));
  CrashStateBuilder builder(trace);
  const std::vector<CrashPoint> points = builder.Points();
  EXPECT_EQ("", CompareImages(real, builder.Build(points.back())));
  EXPECT_EQ("new!?", real.files.at(real.names.at("d/f")).bytes);
}

}  // namespace
}  // namespace CrashStates
