#pragma once
// A FileSystem decorator that fails one call of an update: the n-th write,
// create or rename under a folder (counted from 0) returns the given error;
// every other call goes through. halcyon-crashstates --faults moves n along
// the update until no call is left to fail. Thread-safe: the updater writes
// from its worker thread.

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "platform/file_system.h"

namespace CrashStates {

class FailingFileSystem : public Platform::FileSystemWrapper {
 public:
  // `root` is an absolute folder; `error` an errno value such as ENOSPC.
  FailingFileSystem(Platform::FileSystem& target, const std::string& root, size_t n, int error);

  // Once the update has ended: whether the n-th call came, and which one it
  // was ("write version.txt.tmp").
  bool Hit() const;
  const std::string& Failed() const;

  int Open(const char* path, unsigned flags, Platform::FileHandle* handle) override;
  int OpenIn(Platform::FileHandle folder, const char* name, unsigned flags,
             Platform::FileHandle* handle) override;
  int Close(Platform::FileHandle handle) override;
  int Write(Platform::FileHandle handle, const void* buffer, size_t count, size_t* done) override;
  int Rename(const char* from, const char* to) override;
  int RenameNoReplace(const char* from, const char* to) override;
  int RenameIn(Platform::FileHandle fromFolder, const char* fromName, Platform::FileHandle toFolder,
               const char* toName, bool replace) override;

 private:
  bool Under(const char* path) const;
  // The path below the root, or the whole path outside it.
  std::string Name(const char* path) const;
  void Remember(Platform::FileHandle handle, const std::string& name);
  // Counts one call that may fail; true when it is the n-th.
  bool Next(const std::string& call);

  const std::string root_;  // with a trailing '/'
  const size_t n_;
  const int error_;
  std::mutex mutex_;    // guards the members below
  size_t count_ = 0;    // calls counted so far
  std::string failed_;  // the call that failed, empty until then
  // The files open below the root, by handle, named for the report.
  std::map<Platform::FileHandle, std::string> names_;
};

}  // namespace CrashStates
