#pragma once
// Builds a DiRavor patch that brings an install in the state of any of the
// given old trees to the new tree: one entry per changed, added or removed
// file whose block chain runs through every old version (only the last block
// carries data), "ADIR" for new directories and "DELD" for removed ones.
// Files are streamed; compressed data goes through a temporary file beside
// the patch, so memory use does not depend on file sizes.
//
// A patch carries regular files and directories, the files' contents and two
// attributes (executable, read-only): a change of either alone gives an entry
// that rewrites the file with its attributes. Symbolic links (never followed)
// and names holding a '\\' (a separator to an install) are left out and listed
// in GetOmissions(); set-user-id, set-group-id and sticky bits are not carried
// and listed too. FIFOs, sockets and device nodes make the build fail
// without being opened. Other permission bits and owners are not carried.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "component/patch/diravor/diravor_format.h"
#include "component/patch/diravor/diravor_writer.h"
#include "foundation/misc/utf8_string.h"

namespace Component::Patch::DiRavor {

enum class BlockCompression {
  kAuto,  // compressed only when that makes the block smaller
  kNone,
  kZlib,
};

struct PatchBuildOptions {
  uint8_t version = 2;  // 1 or 2
  BlockCompression compression = BlockCompression::kAuto;
  bool strict = false;  // anything left out makes the build fail before writing
};

// What a build saw and wrote.
struct PatchBuildSummary {
  uint64_t entries = 0;     // file entries and directory records
  uint64_t bytesIn = 0;     // of the new files whose data the patch carries
  uint64_t patchBytes = 0;  // of the written patch
};

class PatchBuilder {
 public:
  using Utf8String = Dorn::Misc::Utf8String;

  explicit PatchBuilder(const PatchBuildOptions& options = PatchBuildOptions());

  // Called after each file whose data went into the patch: bytes of file data
  // written so far and in all.
  using Progress = std::function<void(uint64_t done, uint64_t total)>;
  void SetProgress(Progress progress) { progress_ = std::move(progress); }

  // Old trees, oldest first. Without any, the patch starts from an empty install.
  void AddOldTree(const Utf8String& directory);

  bool Build(const Utf8String& newTree, const Utf8String& patchPath);

  // Why the last Build failed.
  const std::string& GetFailure() const { return failure_; }
  // What the last Build could not carry, one line each: "PATH: why".
  const std::vector<std::string>& GetOmissions() const { return omissions_; }
  const PatchBuildSummary& GetSummary() const { return summary_; }

 private:
  struct Version {
    bool exists = false;
    uint8_t digest[kDigestSize] = {};
    uint32_t size = 0;
    uint8_t attributes = 0;  // kAttributeExecutable | kAttributeReadOnly
    // Same content; the attributes may differ.
    bool operator==(const Version& other) const;
  };
  struct Tree {
    Utf8String root;  // ends in "/"
    std::map<std::string, Version> files;
    std::set<std::string> directories;
  };
  struct EntryPlan {
    std::string path;
    std::vector<DeltaDataHeaderV2> headers;  // data goes with the last one
    Utf8String dataSource;                   // empty for a delete entry
  };

  bool ScanTree(const Utf8String& directory, Tree* tree);
  class TreeScanner;
  bool ScanDirectory(Tree* tree, const Utf8String& directory);
  bool ScanFile(const Utf8String& path, Version* version);
  bool Omit(const Utf8String& path, const std::string& why);
  std::vector<EntryPlan> PlanEntries(const Tree& newTree) const;
  EntryPlan PlanEntry(const std::string& path, const Tree& newTree) const;
  bool WritePatch(const Tree& newTree, const std::vector<EntryPlan>& entries,
                  const Utf8String& patchPath);
  bool WriteEntry(DiRavorWriter& writer, const EntryPlan& entry, const Utf8String& scratchPath);
  bool Deflate(const Utf8String& source, const Utf8String& target, uint64_t* compressedSize);
  bool Fail(const std::string& why);

  PatchBuildOptions options_;
  std::vector<Utf8String> oldRoots_;
  std::vector<Tree> oldTrees_;
  std::string failure_;
  std::vector<std::string> omissions_;
  PatchBuildSummary summary_;
  Progress progress_;
};

}  // namespace Component::Patch::DiRavor
