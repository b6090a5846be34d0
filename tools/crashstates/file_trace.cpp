/*
 * Converts between a folder on disk and an in-memory Image, compares Images and prints one traced
 * Operation as text. ReadImage numbers regular files in iteration order, WriteImage creates every
 * folder before any file, Subtree cuts out one folder's contents with their identities, and
 * CompareImages matches files by name, not identity, so separately read images compare.
 */
#include "tools/crashstates/file_trace.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace CrashStates {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPermissionBits = 07777;

const char* KindName(Operation::Kind kind) {
  switch (kind) {
    case Operation::kCreate:
      return "create";
    case Operation::kTruncate:
      return "truncate";
    case Operation::kRename:
      return "rename";
    case Operation::kUnlink:
      return "unlink";
    case Operation::kMakeFolder:
      return "mkdir";
    case Operation::kRemoveFolder:
      return "rmdir";
    case Operation::kSetPermissions:
      return "chmod";
    case Operation::kWrite:
      return "write";
    case Operation::kSyncFile:
      return "fsync";
    case Operation::kSyncFolder:
      return "fsync folder";
    case Operation::kSyncVolume:
      return "syncfs";
    case Operation::kClose:
      return "close";
  }
  return "?";
}

}  // namespace

std::string Describe(const Operation& operation) {
  std::string text = KindName(operation.kind);
  if (!operation.path.empty()) text += " " + operation.path;
  if (operation.kind == Operation::kRename) text += " -> " + operation.target;
  // Example: a write to file 3 at offset 0 of 12 bytes, with no path, reads "write #3 @0 12
  // bytes".
  if (operation.file >= 0) text += " #" + std::to_string(operation.file);
  if (operation.kind == Operation::kWrite) {
    text += " @" + std::to_string(operation.offset) + " " + std::to_string(operation.bytes.size()) +
            " bytes";
  }
  if (operation.kind == Operation::kTruncate) text += " to " + std::to_string(operation.offset);
  if (operation.kind == Operation::kSetPermissions) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", operation.permissions);
    text += std::string(" ") + mode;
  }
  return text;
}

bool ReadImage(const std::string& root, Image* image) {
  *image = Image();
  std::error_code error;
  int next = 0;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    // symlink_status does not follow links, so a link reaches the final else and fails the read
    // instead of being read through.
    const fs::file_status status = it->symlink_status(error);
    if (error) return false;
    const std::string name = fs::relative(it->path(), root, error).generic_string();
    if (fs::is_directory(status)) {
      image->folders.insert(name);
    } else if (fs::is_regular_file(status)) {
      std::ifstream in(it->path(), std::ios::binary);
      FileData data;
      data.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      // End of file sets only eofbit; bad means the read itself failed.
      if (in.bad()) return false;
      data.permissions = static_cast<uint32_t>(status.permissions()) & kPermissionBits;
      // Identities are handed out 0, 1, 2... in iteration order, so they say nothing about the
      // same file across two reads.
      image->names[name] = next;
      image->files[next++] = std::move(data);
    } else {
      return false;
    }
  }
  return !error;
}

bool WriteImage(const Image& image, const std::string& root) {
  std::error_code error;
  // create_directory returns false for an existing folder, so root must be new.
  if (!fs::create_directory(root, error)) return false;
  // A set lists every parent before its children.
  for (const std::string& folder : image.folders) {
    if (!fs::create_directory(fs::path(root) / folder, error)) return false;
  }
  for (const auto& [name, file] : image.names) {
    const FileData& data = image.files.at(file);
    const fs::path path = fs::path(root) / name;
    {
      std::ofstream out(path, std::ios::binary);
      out.write(data.bytes.data(), static_cast<std::streamsize>(data.bytes.size()));
      if (!out) return false;
    }
    fs::permissions(path, static_cast<fs::perms>(data.permissions), error);
    if (error) return false;
  }
  return true;
}

Image Subtree(const Image& image, const std::string& prefix) {
  Image sub;
  // The slash makes "install" match "install/bin/a", giving "bin/a", but not "installer/x" nor the
  // folder "install" itself.
  const std::string start = prefix + "/";
  for (const std::string& folder : image.folders) {
    if (folder.rfind(start, 0) == 0) sub.folders.insert(folder.substr(start.size()));
  }
  for (const auto& [name, file] : image.names) {
    if (name.rfind(start, 0) == 0) {
      sub.names[name.substr(start.size())] = file;
      sub.files[file] = image.files.at(file);
    }
  }
  return sub;
}

// Checks run in a fixed order (missing folders, extra folders, each expected file's presence,
// bytes and mode, then extra files), each set walked sorted, so the first difference reported is
// deterministic.
std::string CompareImages(const Image& expected, const Image& actual) {
  for (const std::string& folder : expected.folders) {
    if (!actual.folders.contains(folder)) return "missing folder " + folder;
  }
  for (const std::string& folder : actual.folders) {
    if (!expected.folders.contains(folder)) return "unexpected folder " + folder;
  }
  for (const auto& [name, file] : expected.names) {
    const auto found = actual.names.find(name);
    if (found == actual.names.end()) return "missing file " + name;
    const FileData& want = expected.files.at(file);
    const FileData& have = actual.files.at(found->second);
    if (want.bytes != have.bytes) return "different bytes in " + name;
    if (want.permissions != have.permissions) {
      char text[64];
      // Reports actual then expected, e.g. "a.txt has mode 0600, not 0644".
      std::snprintf(text, sizeof text, " has mode %04o, not %04o", have.permissions,
                    want.permissions);
      return name + text;
    }
  }
  for (const auto& [name, file] : actual.names) {
    if (!expected.names.contains(name)) return "unexpected file " + name;
  }
  return std::string();
}

}  // namespace CrashStates
