/*
 * Generates each version of a sample install purely from SplitMix64 hashes of file index and
 * version. Present decides which of the 300 indexes exist, FilePath where each goes, Revision
 * which version's content it carries and Content its bytes; WriteSampleTree adds per-version
 * folders and the archive, and CompareTrees checks one tree against another.
 */
#include "tests/sample_tree.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "tests/split_mix64.h"

namespace Testing {
namespace {

namespace fs = std::filesystem;

constexpr int kFileCount = 300;

// The last version (0..version) in which file `index` changed.
int Revision(int index, int version) {
  int revision = 0;
  for (int v = 1; v <= version; ++v) {
    // About one version in four changes a given file, and the last such version wins; 0 means
    // unchanged since version 0, so an untouched file keeps identical bytes between versions.
    if (SplitMix64(index * 131 + v) % 4 == 0) revision = v;
  }
  return revision;
}

// A file exists from the version it appears in until the one that removes it.
bool Present(int index, int version) {
  const int born = static_cast<int>(SplitMix64(index + 7000) % 8);  // 0 for most, 1..3 for a few
  const int removed = static_cast<int>(SplitMix64(index + 9000) % 12);  // 1..3 for a few
  // born 0 or 4..7 means present from version 0, and 1..3 means it appears in that version;
  // removed 1..3 drops the file from that version on, and other values keep it. E.g. born 2 and
  // removed 3: present only in version 2.
  const bool bornYet = born > 3 || born <= version;
  const bool removedYet = removed >= 1 && removed <= 3 && removed <= version;
  return bornYet && !removedYet;
}

std::string FilePath(int index) {
  static const char* const kFolders[] = {
      "data",        "data/maps",     "data/maps/north", "data/maps/south/caves",
      "sound/music", "sound/effects", "text/en",         "text/de",
      "bin",         "data/ui/icons",
  };
  const char* folder = kFolders[SplitMix64(index + 100) % std::size(kFolders)];
  // Files under text folders and every fifth index are text: index 10 gets ".txt" wherever it
  // lands.
  const bool text = std::string(folder).rfind("text", 0) == 0 || index % 5 == 0;
  return std::string(folder) + "/file" + std::to_string(index) + (text ? ".txt" : ".dat");
}

std::string Content(int index, int revision, bool text) {
  uint64_t state = SplitMix64(static_cast<uint64_t>(index) * 1000003 + revision);
  // Every 37th index (0, 37, 74, ...) is empty; the others hold 64 to 6063 bytes.
  const size_t size = index % 37 == 0 ? 0 : 64 + state % 6000;
  static const char* const kWords[] = {"crown ", "verdant ", "quest ",  "guild ",
                                       "sword ", "shield ",  "dragon ", "\n"};
  std::string bytes;
  while (bytes.size() < size) {
    state = SplitMix64(state);
    if (text) {
      // Whole words are appended, so the text can overshoot; the resize below trims it.
      bytes += kWords[state % std::size(kWords)];
    } else {
      for (int i = 0; i < 8 && bytes.size() < size; ++i)
        bytes += static_cast<char>(state >> (i * 8));
    }
  }
  bytes.resize(size);
  return bytes;
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> Entries(const fs::path& root) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    // Folders get a trailing '/' so that empty folders are compared and a file never equals a
    // folder of the same name.
    names.insert(fs::relative(entry.path(), root).generic_string() +
                 (entry.is_directory() ? "/" : ""));
  }
  return names;
}

}  // namespace

bool WriteSampleTree(const std::string& folder, int version, const SampleTreeOptions& options) {
  const fs::path root(folder);
  std::error_code error;
  // create_directory returns false when the folder already exists, which enforces that it must
  // not.
  if (!fs::create_directory(root, error)) return false;
  for (int index = 0; index < kFileCount; ++index) {
    if (!Present(index, version)) continue;
    const std::string path = FilePath(index);
    const bool text = path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0;
    if (!WriteFile(root / path, Content(index, Revision(index, version), text))) return false;
  }
  // Folders that come and go: one new per version, one empty folder that
  // only the first version has, and release notes that move each time.
  for (int v = 1; v <= version; ++v)
    fs::create_directories(root / ("saves/slot" + std::to_string(v)));
  // The empty folder exists only in version 0, so patches must remove folders too.
  if (version == 0) fs::create_directories(root / "cache/old/empty");
  if (!WriteFile(root / ("notes/v" + std::to_string(version) + "/readme.txt"),
                 "Release notes of version " + std::to_string(version) + "\n")) {
    return false;
  }
  // The large archive changes in every version.
  std::string archive;
  archive.reserve(options.largeFileBytes);
  uint64_t state = SplitMix64(424242 + version);
  while (archive.size() < options.largeFileBytes) {
    state = SplitMix64(state);
    for (int i = 0; i < 8 && archive.size() < options.largeFileBytes; ++i) {
      archive += static_cast<char>(state >> (i * 8));
    }
  }
  // The seed depends on the version, so each version's archive differs; the inner check makes its
  // size exactly largeFileBytes.
  return WriteFile(root / "data/world.pak", archive);
}

std::string CompareTrees(const std::string& expected, const std::string& actual) {
  const std::set<std::string> want = Entries(expected);
  const std::set<std::string> have = Entries(actual);
  for (const std::string& name : want) {
    if (!have.count(name)) return "missing: " + name;
  }
  for (const std::string& name : have) {
    if (!want.count(name)) return "unexpected: " + name;
  }
  for (const std::string& name : want) {
    // Folders were already matched by name; only files have bytes to compare.
    if (name.back() == '/') continue;
    if (ReadAll(fs::path(expected) / name) != ReadAll(fs::path(actual) / name)) {
      return "different bytes: " + name;
    }
  }
  return "";
}

}  // namespace Testing
