/*
 * Wraps another file system and fails at most one counted call with a fixed error, passing every
 * other call through. Qualifying creates, writes and renames go through Next, which counts them
 * under a mutex and fails the one whose count equals n. Open and OpenIn record handle names that
 * Write looks up and Close drops, so Failed reads like "write version.txt.tmp".
 */
#include "tools/crashstates/failing_file_system.h"

namespace CrashStates {

FailingFileSystem::FailingFileSystem(Platform::FileSystem& target, const std::string& root,
                                     size_t n, int error)
    : FileSystemWrapper(target), root_(root + "/"), n_(n), error_(error) {}

bool FailingFileSystem::Hit() const { return !failed_.empty(); }

const std::string& FailingFileSystem::Failed() const { return failed_; }

int FailingFileSystem::Open(const char* path, unsigned flags, Platform::FileHandle* handle) {
  if ((flags & Platform::kOpenCreate) && Under(path) && Next("create " + Name(path))) {
    *handle = Platform::kInvalidFileHandle;
    return error_;
  }
  const int error = FileSystemWrapper::Open(path, flags, handle);
  // Handles opened without create are remembered too, so later writes to an existing file under
  // the root are counted.
  if (error == 0 && Under(path)) Remember(*handle, Name(path));
  return error;
}

int FailingFileSystem::OpenIn(Platform::FileHandle folder, const char* name, unsigned flags,
                              Platform::FileHandle* handle) {
  if ((flags & Platform::kOpenCreate) && Next(std::string("create ") + name)) {
    *handle = Platform::kInvalidFileHandle;
    return error_;
  }
  const int error = FileSystemWrapper::OpenIn(folder, name, flags, handle);
  if (error == 0) Remember(*handle, name);
  return error;
}

int FailingFileSystem::Close(Platform::FileHandle handle) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Forgetting the handle keeps a reused handle value from being counted under the old file's
    // name.
    names_.erase(handle);
  }
  return FileSystemWrapper::Close(handle);
}

int FailingFileSystem::Write(Platform::FileHandle handle, const void* buffer, size_t count,
                             size_t* done) {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = names_.find(handle);
    if (found != names_.end()) name = found->second;
  }
  // The name is copied out and the lock released first, because Next takes the same non-recursive
  // mutex.
  if (!name.empty() && Next("write " + name)) {
    *done = 0;
    return error_;
  }
  return FileSystemWrapper::Write(handle, buffer, count, done);
}

int FailingFileSystem::Rename(const char* from, const char* to) {
  if (Under(to) && Next("rename " + Name(from))) return error_;
  return FileSystemWrapper::Rename(from, to);
}

int FailingFileSystem::RenameNoReplace(const char* from, const char* to) {
  if (Under(to) && Next("rename " + Name(from))) return error_;
  return FileSystemWrapper::RenameNoReplace(from, to);
}

int FailingFileSystem::RenameIn(Platform::FileHandle fromFolder, const char* fromName,
                                Platform::FileHandle toFolder, const char* toName, bool replace) {
  if (Next(std::string("rename ") + fromName)) return error_;
  return FileSystemWrapper::RenameIn(fromFolder, fromName, toFolder, toName, replace);
}

bool FailingFileSystem::Under(const char* path) const {
  // A prefix test against root_ with its trailing '/': for root "/w/run/", "/w/run/a" matches but
  // "/w/run2/a" and "/w/run" itself do not.
  return std::string(path).rfind(root_, 0) == 0;
}

std::string FailingFileSystem::Name(const char* path) const {
  return Under(path) ? std::string(path).substr(root_.size()) : std::string(path);
}

void FailingFileSystem::Remember(Platform::FileHandle handle, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  names_[handle] = name;
}

bool FailingFileSystem::Next(const std::string& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  // count_ keeps rising after the match, so with n = 2 calls 0 and 1 pass, call 2 fails and no
  // later call can.
  if (count_++ != n_) return false;
  failed_ = call;
  return true;
}

}  // namespace CrashStates
