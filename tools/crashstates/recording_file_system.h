#pragma once
// A FileSystem decorator that passes every call on and records, for the
// paths under one folder, each call that changes the disk or makes it
// durable (see file_trace.h). Install it with Platform::ScopedFileSystem
// around the code under study. Thread-safe: the updater writes from its
// worker thread.

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/file_system.h"
#include "tools/crashstates/file_trace.h"

namespace CrashStates {

class RecordingFileSystem : public Platform::FileSystemWrapper {
 public:
  // Reads the tree under `root` (an absolute folder) as the trace's start.
  RecordingFileSystem(Platform::FileSystem& target, const std::string& root);

  // False when the start could not be read or a call under the root could
  // not be followed (a link, a special file): the trace would be wrong.
  bool Ok() const;
  Trace TakeTrace();

  int Open(const char* path, unsigned flags, Platform::FileHandle* handle) override;
  int Close(Platform::FileHandle handle) override;
  int Write(Platform::FileHandle handle, const void* buffer, size_t count, size_t* done) override;
  int Sync(Platform::FileHandle handle) override;
  int SetPermissions(const char* path, uint32_t permissions) override;
  int Rename(const char* from, const char* to) override;
  int RenameNoReplace(const char* from, const char* to) override;
  int Unlink(const char* path) override;
  int MakeDirectory(const char* path) override;
  int RemoveDirectory(const char* path) override;
  int SyncDirectory(const char* path) override;
  int SyncVolume(const char* path) override;
  int CreateSymbolicLink(const char* target, const char* link) override;
  // The same below held folders.
  int OpenFolder(const char* path, Platform::FileHandle* folder) override;
  int OpenFolderBeneath(Platform::FileHandle base, const char* relative,
                        Platform::FileHandle* folder) override;
  int OpenIn(Platform::FileHandle folder, const char* name, unsigned flags,
             Platform::FileHandle* handle) override;
  int SetPermissionsIn(Platform::FileHandle folder, const char* name,
                       uint32_t permissions) override;
  int SetHandlePermissions(Platform::FileHandle handle, uint32_t permissions) override;
  int RenameIn(Platform::FileHandle fromFolder, const char* fromName, Platform::FileHandle toFolder,
               const char* toName, bool replace) override;
  int UnlinkIn(Platform::FileHandle folder, const char* name) override;
  int MakeFolderIn(Platform::FileHandle folder, const char* name) override;
  int RemoveFolderIn(Platform::FileHandle folder, const char* name) override;

 private:
  // The path relative to the root, or false when it lies outside; the same
  // for `name` in a held folder.
  bool Relative(const char* path, std::string* relative) const;
  bool RelativeIn(Platform::FileHandle folder, const char* name, std::string* relative) const;
  int FileAt(const std::string& relative);  // a fresh identity for a file not seen yet
  // Each records a call that succeeded (the error is passed through).
  int RecordOpen(bool inside, const std::string& relative, bool existed, unsigned flags,
                 Platform::FileHandle handle, int error);
  int RecordPermissions(bool inside, const std::string& relative, uint32_t permissions, int error);
  int RecordRename(bool fromInside, const std::string& from, bool toInside, const std::string& to,
                   int error);
  int RecordEntry(bool inside, Operation::Kind kind, const std::string& relative, int error);
  // Records `kind` at a path (or a name in a held folder) around `call`, under the lock.
  int RecordAtPath(Operation::Kind kind, const char* path, const std::function<int()>& call);
  int RecordAtName(Operation::Kind kind, Platform::FileHandle folder, const char* name,
                   const std::function<int()>& call);
  void Add(Operation operation);

  Platform::FileSystem& target_;
  std::string root_;
  mutable std::mutex mutex_;
  bool ok_ = true;
  Trace trace_;
  // The names as they are now, and the files behind the open handles.
  std::map<std::string, int> names_;
  std::map<Platform::FileHandle, int> handles_;
  std::map<Platform::FileHandle, std::string> folders_;  // held folders under the root ("" = it)
  int nextFile_ = 0;
};

}  // namespace CrashStates
