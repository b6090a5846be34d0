#pragma once
// What an update did to the files under one folder: the tree it started from
// and every call that changed something or made something durable, in
// program order. The crash-state builder replays parts of it.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace CrashStates {

// One file's bytes and permission bits. Files are told apart by an identity
// of their own (like an inode): a write goes to the file, whatever its name.
struct FileData {
  std::string bytes;
  uint32_t permissions = 0644;
};

// A folder tree in memory. Paths are relative to the traced folder, '/'
// separated, without "." or "..".
struct Image {
  std::set<std::string> folders;
  std::map<std::string, int> names;  // path -> file identity
  std::map<int, FileData> files;     // file identity -> its data

  bool operator==(const Image& other) const = default;
};

struct Operation {
  enum Kind {
    // Metadata: names, sizes and permissions.
    kCreate,          // path, file, permissions: a new empty file at path
    kTruncate,        // file, offset: the file's size becomes offset
    kRename,          // path -> target, one atomic step; replaces target
    kUnlink,          // path
    kMakeFolder,      // path
    kRemoveFolder,    // path
    kSetPermissions,  // path, file, permissions
    // Data.
    kWrite,  // file, offset, bytes
    // Flushes.
    kSyncFile,    // file: its data written so far (fsync)
    kSyncFolder,  // path: a folder's entries (fsync of the folder)
    kSyncVolume,  // everything written to the volume (syncfs)
    kClose,       // file; changes nothing on the disk, recorded for the reader
  };
  Kind kind;
  std::string path = {};
  std::string target = {};
  int file = -1;
  uint64_t offset = 0;
  std::string bytes = {};
  uint32_t permissions = 0;

  bool IsMetadata() const { return kind <= kSetPermissions; }
};

struct Trace {
  Image start;
  std::vector<Operation> operations;
};

// One line per operation, for a reader ("rename a -> b", "write #3 @0 12 bytes").
std::string Describe(const Operation& operation);

// Reads the folders and regular files under `root` (which must exist);
// false when something else (a link, a special file) is there or a read fails.
bool ReadImage(const std::string& root, Image* image);
// Makes `root` (which must not exist) hold exactly `image`.
bool WriteImage(const Image& image, const std::string& root);
// The folders and files below `prefix`/ of an image, as an image of their own.
Image Subtree(const Image& image, const std::string& prefix);
// Empty when the two hold the same folders, names, bytes and permissions;
// else the first difference.
std::string CompareImages(const Image& expected, const Image& actual);

}  // namespace CrashStates
