#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/file_system.h"

namespace Platform {

// Files and folders below one folder that others may write (the install),
// reached only through the held root folder: every call resolves its path
// afresh from the root, one real folder at a time, and never follows a
// symbolic link (see the folder calls of FileSystem). A link planted or
// swapped in at any moment makes the call fail with kErrorLink or ENOTDIR;
// it cannot lead a write, a permission change or a new name outside.
//
// Paths are relative, '/' or '\' between components; an empty component,
// "." or ".." fails with kErrorInvalid. The root itself is named by the
// caller and trusted; links on the way to it are followed once, at Open.
//
// The folder of the last call is held for the next one in the same folder:
// a walk per call would look every folder on the way up again, for each of
// the few calls an entry makes. A held folder stays the folder it was when
// reached with no link on the way, wherever it or a folder above it is moved
// later: calls may follow it out of the root, but only into that folder,
// never through a link. ForgetHeldFolder makes the next call walk afresh
// from the root, so a link planted at the folder's name by then fails that
// call.
//
// Every call goes through GetFileSystem(), so tests and recorders that wrap
// the file system see each step. Returns 0 or an errno value, like the
// FileSystem. One tree may be used from several threads at once: the root
// handle is only read after Open, the held folder only under its lock.
class ConfinedTree {
 public:
  ConfinedTree() = default;
  ~ConfinedTree() { Close(); }
  ConfinedTree(const ConfinedTree&) = delete;
  ConfinedTree& operator=(const ConfinedTree&) = delete;

  // Holds the folder at `root`; closes any folder held before.
  int Open(const std::string& root);
  void Close();
  bool IsOpen() const { return root_ != kInvalidFileHandle; }

  // The next call resolves its folder from the root again.
  void ForgetHeldFolder() const;
  // Resolves the folder holding `path`, one real folder at a time, and
  // holds it for the next calls; kErrorLink for a link on the way.
  int ReachFolderOf(const std::string& path) const;

  // Opens a regular file (see FileSystem::OpenIn). With kOpenExclusive the
  // file is made fresh: whatever is at the name, a link too, is removed
  // first, never followed.
  int OpenFile(const std::string& path, unsigned flags, FileHandle* handle) const;
  // Describes the name itself, a link too.
  int GetStatus(const std::string& path, FileStatus* status) const;
  // A link at the name fails with kErrorLink.
  int SetPermissions(const std::string& path, uint32_t permissions) const;
  // Moves one name onto another (a link itself, never its target); with
  // replace an existing destination goes in the same step.
  int Rename(const std::string& from, const std::string& to, bool replace) const;
  // Removes a name that is not a folder.
  int Unlink(const std::string& path) const;
  // Creates every missing folder of `path`, itself included, as real folders.
  int MakeFolders(const std::string& path) const;
  // Removes an empty folder.
  int RemoveFolder(const std::string& path) const;
  // Waits until the entries of the folder holding `path` are on the disk.
  int SyncFolderOf(const std::string& path) const;

 private:
  // A folder handle that closes itself.
  class Folder {
   public:
    Folder() = default;
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    FileHandle* Receive() { return &handle_; }
    FileHandle Get() const { return handle_; }

   private:
    FileHandle handle_ = kInvalidFileHandle;
  };
  // Shared by the held slot and the calls using it, so that forgetting the
  // folder never closes it under a call of another thread.
  using SharedFolder = std::shared_ptr<const Folder>;

  // Opens (or takes the held) folder holding the last component of `path`
  // and names that component; with create, missing folders on the way are
  // made.
  int OpenParent(const std::string& path, bool create, SharedFolder* parent,
                 std::string* name) const;
  int OpenFolderCreating(const std::string& relative, Folder* folder) const;

  FileHandle root_ = kInvalidFileHandle;
  // The folder of the last call, by its path below the root ('/' between
  // components, empty for the root). A folder reached before the last
  // ForgetHeldFolder is never held: `forgotten_` counts the calls, and a
  // walk begun before one of them does not store its folder.
  mutable std::mutex heldLock_;
  mutable std::string heldPath_;
  mutable SharedFolder held_;
  mutable uint64_t forgotten_ = 0;
};

}  // namespace Platform
