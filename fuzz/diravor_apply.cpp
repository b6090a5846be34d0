// DiRavorApply, mode 1, on a scratch install folder made anew for each input
// (with the patch's checksums made right so that mutations reach the applier):
// it always answers, a failure always has a reason, nothing outside the install
// folder changes, the check pass changes nothing, and afterwards every file is
// either as it was or a complete new version that the patch names by digest.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "component/patch/diravor/diravor_apply.h"
#include "component/patch/diravor/diravor_reader.h"
#include "component/patch/diravor/sha1.h"
#include "foundation/error/error.h"
#include "fuzz/confined_file_system.h"
#include "fuzz/diravor_checksums.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"

namespace {

namespace fs = std::filesystem;
using namespace Component::Patch;
using namespace Component::Patch::DiRavor;
using Dorn::Misc::Utf8String;

using Digest = std::string;
// Relative path -> content; directories map to a marker no file content equals here.
using Tree = std::map<std::string, std::string>;
const std::string kDirectory = "<directory>";

// The install the seeds are written against.
const Tree kInstall = {
    {"data", kDirectory},
    {"data/changed.txt", "old text\n"},
    {"data/gone.txt", "old text\n"},
    {"data/keep.bin", std::string("\0\1\2\3 kept", 9)},
    {"olddir", kDirectory},
    {"readonly", kDirectory},
    {"readonly/file.txt", "old text\n"},
};

Digest DigestOf(const std::string& bytes) {
  Sha1 sha;
  sha.Input(bytes.data(), bytes.size());
  uint8_t digest[Sha1::kDigestSize];
  sha.Result(digest);
  return Digest(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Tree Snapshot(const fs::path& root) {
  Tree tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    tree[relative] = entry.is_directory() ? kDirectory : ReadFile(entry.path());
  }
  return tree;
}

void MakeInstall(const fs::path& root) {
  fs::remove_all(root);
  fs::create_directory(root);
  for (const auto& [relative, content] : kInstall) {
    if (content == kDirectory) {
      fs::create_directory(root / relative);
    } else {
      Fuzz::WriteFile((root / relative).string(), content);
    }
  }
  fs::permissions(root / "readonly/file.txt", fs::perms::owner_read | fs::perms::group_read);
}

// What the patch says it may produce: entry paths and the digests of new versions.
struct Promises {
  std::set<std::string> paths;
  std::set<Digest> digests;
  bool complete = false;

  int EntryBegin(const Utf8String& path, unsigned, void*) {
    paths.insert(path.ToStdString());
    return 0;
  }
  int BlockHeader(const DeltaDataHeaderV2& header, void*) {
    digests.insert(Digest(reinterpret_cast<const char*>(header.newDigest), kDigestSize));
    return 1;
  }

  void Read(const std::string& patch) {
    DiRavorReader reader;
    reader.onEntryBegin.Bind(this, &Promises::EntryBegin);
    reader.onBlockHeader.Bind(this, &Promises::BlockHeader);
    complete = reader.Read(Utf8String(patch), nullptr);
  }
};

// Bound to the check result: the check pass must not have touched the install.
struct CheckPassWatch {
  fs::path root;
  bool called = false;

  bool OnCheckResult(const ApplyCheckResult& result, void*) {
    FUZZ_CHECK(!called);
    called = true;
    FUZZ_CHECK(Snapshot(root) == kInstall);
    return result.applyResult;
  }
};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void CheckInstallAfter(const Tree& after, const Promises& promises, bool applied) {
  if (!promises.complete) FUZZ_CHECK(!applied && after == kInstall);
  for (const auto& [relative, content] : after) {
    if (content == kDirectory) continue;
    const auto before = kInstall.find(relative);
    if (before != kInstall.end() && before->second == content) continue;
    // Changed or new: a whole, verified version, never a leftover temporary file.
    FUZZ_CHECK(promises.digests.count(DigestOf(content)) == 1);
    if (EndsWith(relative, ".tmp") || EndsWith(relative, ".tmp2"))
      FUZZ_CHECK(promises.paths.count(relative) == 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string patch = Fuzz::ScratchRoot().Join("patch.dvr");
  static const fs::path install = Fuzz::ScratchRoot().Join("install");
  std::string bytes(reinterpret_cast<const char*>(data), size);
  Fuzz::FixChecksums(bytes);
  Fuzz::WriteFile(patch, bytes);
  MakeInstall(install);

  Promises promises;
  promises.Read(patch);

  Dorn::Error::ClearErrors();
  CheckPassWatch watch{install};
  bool applied = false;
  {
    Fuzz::ConfinedFileSystem confined(install.string());
    Platform::ScopedFileSystem scope(confined);
    DiRavorApply apply(Utf8String(patch), Utf8String(install.string()), -1, -1);
    apply.onCheckResult.Bind(&watch, &CheckPassWatch::OnCheckResult);
    applied = apply.Run(Apply::kModeCheckThenApply, nullptr);
  }
  FUZZ_CHECK(applied || Dorn::Error::HasError());
  FUZZ_CHECK(!applied || watch.called);
  CheckInstallAfter(Snapshot(install), promises, applied);
  return 0;
}
