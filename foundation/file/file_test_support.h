#pragma once

// Helpers shared by the file layer's tests: real temporary folders, raw
// file contents, the error ring as a list, and a file system that fails on
// demand (the tests run as root, where permission errors cannot happen).

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/error/error.h"
#include "foundation/misc/utf8_string.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/temporary_directory.h"

namespace Dorn::File::Testing {

using Misc::Utf8String;
// The error ring's codes, oldest first, as the tests spell them out.
using Errors = std::deque<int>;
inline constexpr int kSystem = Error::kSystemErrorMarker;

inline std::deque<int> ErrorsOldestFirst() {
  std::deque<int> codes;
  Error::CopyErrors(codes);
  return codes;
}

class TempDir {
 public:
  Misc::Utf8String Path(const std::string& name = "") const {
    return Misc::Utf8String(name.empty() ? dir_.GetPath() : dir_.Join(name));
  }

 private:
  Platform::TemporaryDirectory dir_;
};

// What every file test starts from: an empty error ring and a private folder.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { Error::ClearErrors(); }

  TempDir dir;
};

// Deterministic bytes that differ from position to position.
inline std::string Pattern(std::size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = char(state >> 16);
  }
  return bytes;
}

// Raw bytes straight through the kernel, bypassing any installed faults.
inline bool WriteRaw(const Misc::Utf8String& path, const std::string& bytes) {
  Platform::FileSystem& fs = Platform::GetDefaultFileSystem();
  Platform::FileHandle handle;
  if (fs.Open(path.GetData(),
              Platform::kOpenWrite | Platform::kOpenCreate | Platform::kOpenTruncate,
              &handle) != 0) {
    return false;
  }
  size_t done = 0;
  bool ok = fs.Write(handle, bytes.data(), bytes.size(), &done) == 0;
  return fs.Close(handle) == 0 && ok;
}

// "<missing>" when the file cannot be opened.
inline std::string ReadRaw(const Misc::Utf8String& path) {
  Platform::FileSystem& fs = Platform::GetDefaultFileSystem();
  Platform::FileHandle handle;
  if (fs.Open(path.GetData(), Platform::kOpenRead, &handle) != 0) return "<missing>";
  std::string bytes;
  char buffer[4096];
  size_t done = 0;
  while (fs.Read(handle, buffer, sizeof buffer, &done) == 0 && done > 0) bytes.append(buffer, done);
  fs.Close(handle);
  return bytes;
}

inline uint32_t Permissions(const Misc::Utf8String& path) {
  Platform::FileStatus status;
  return Platform::GetDefaultFileSystem().GetStatus(path.GetData(), &status) == 0
             ? status.permissions
             : 0xFFFFFFFFu;
}

inline bool Chmod(const Misc::Utf8String& path, uint32_t permissions) {
  return Platform::GetDefaultFileSystem().SetPermissions(path.GetData(), permissions) == 0;
}

inline bool Exists(const Misc::Utf8String& path) { return Permissions(path) != 0xFFFFFFFFu; }

// Fails chosen calls with chosen errors and logs every call it sees, from
// any thread (the check pass reads ahead on a second one). Install it with
// Platform::ScopedFileSystem.
class FaultyFileSystem : public Platform::FileSystemWrapper {
 public:
  enum Operation {
    kOpen,
    kRead,
    kWrite,
    kStatus,
    kSetPermissions,
    kRename,
    kRenameNoReplace,
    kUnlink,
    kMakeDirectory,
    kRemoveDirectory,
    kListDirectory,
    kVolumeSpace,
    kVolumeType,
    kOperationCount
  };

  struct Call {
    Operation operation;
    std::string path;
    uint32_t tick;
  };

  FaultyFileSystem() : FileSystemWrapper(Platform::GetDefaultFileSystem()) {}

  // Makes the next `times` calls of `operation` (every call when times < 0)
  // whose path contains `pathPart` fail with `error`.
  void Fail(Operation operation, int error, int times = -1, const std::string& pathPart = "") {
    std::lock_guard<std::mutex> hold(mutex_);
    faults_[operation] = {error, times, pathPart};
  }
  // Runs `action` once, just before the first call of `operation` whose path
  // contains `pathPart` goes on: a race staged at a chosen moment.
  void Before(Operation operation, const std::string& pathPart, std::function<void()> action) {
    std::lock_guard<std::mutex> hold(mutex_);
    staged_ = {operation, pathPart, std::move(action)};
  }
  // Writes at most `bytes` per call and reports success: a short write.
  void LimitWrites(size_t bytes) { writeLimit_ = bytes; }

  std::vector<Call> CallsOf(Operation operation) const {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<Call> found;
    for (const Call& call : calls_) {
      if (call.operation == operation) found.push_back(call);
    }
    return found;
  }

  int Open(const char* path, unsigned flags, Platform::FileHandle* handle) override {
    if (int error = Hit(kOpen, path)) {
      *handle = Platform::kInvalidFileHandle;
      return error;
    }
    return Opened(path, FileSystemWrapper::Open(path, flags, handle), handle);
  }
  // The calls below a held folder count as their path-named siblings; their
  // path is the one name they are given (a handle's: the name it was opened by).
  int OpenIn(Platform::FileHandle folder, const char* name, unsigned flags,
             Platform::FileHandle* handle) override {
    if (int error = Hit(kOpen, name)) {
      *handle = Platform::kInvalidFileHandle;
      return error;
    }
    return Opened(name, FileSystemWrapper::OpenIn(folder, name, flags, handle), handle);
  }
  int Close(Platform::FileHandle handle) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      openedAs_.erase(handle);
    }
    return FileSystemWrapper::Close(handle);
  }
  int GetStatusIn(Platform::FileHandle folder, const char* name,
                  Platform::FileStatus* status) override {
    if (int error = Hit(kStatus, name)) return error;
    return FileSystemWrapper::GetStatusIn(folder, name, status);
  }
  int SetPermissionsIn(Platform::FileHandle folder, const char* name,
                       uint32_t permissions) override {
    if (int error = Hit(kSetPermissions, name)) return error;
    return FileSystemWrapper::SetPermissionsIn(folder, name, permissions);
  }
  int SetHandlePermissions(Platform::FileHandle handle, uint32_t permissions) override {
    if (int error = Hit(kSetPermissions, OpenedAs(handle).c_str())) return error;
    return FileSystemWrapper::SetHandlePermissions(handle, permissions);
  }
  int RenameIn(Platform::FileHandle fromFolder, const char* fromName, Platform::FileHandle toFolder,
               const char* toName, bool replace) override {
    if (int error = Hit(replace ? kRename : kRenameNoReplace, fromName)) return error;
    return FileSystemWrapper::RenameIn(fromFolder, fromName, toFolder, toName, replace);
  }
  int UnlinkIn(Platform::FileHandle folder, const char* name) override {
    if (int error = Hit(kUnlink, name)) return error;
    return FileSystemWrapper::UnlinkIn(folder, name);
  }
  int MakeFolderIn(Platform::FileHandle folder, const char* name) override {
    if (int error = Hit(kMakeDirectory, name)) return error;
    return FileSystemWrapper::MakeFolderIn(folder, name);
  }
  int RemoveFolderIn(Platform::FileHandle folder, const char* name) override {
    if (int error = Hit(kRemoveDirectory, name)) return error;
    return FileSystemWrapper::RemoveFolderIn(folder, name);
  }
  int Read(Platform::FileHandle handle, void* buffer, size_t count, size_t* done) override {
    *done = 0;
    if (int error = Hit(kRead, "")) return error;
    return FileSystemWrapper::Read(handle, buffer, count, done);
  }
  int Write(Platform::FileHandle handle, const void* buffer, size_t count, size_t* done) override {
    *done = 0;
    if (int error = Hit(kWrite, "")) return error;
    return FileSystemWrapper::Write(handle, buffer, count < writeLimit_ ? count : writeLimit_,
                                    done);
  }
  int GetStatus(const char* path, Platform::FileStatus* status) override {
    if (int error = Hit(kStatus, path)) return error;
    return FileSystemWrapper::GetStatus(path, status);
  }
  int SetPermissions(const char* path, uint32_t permissions) override {
    if (int error = Hit(kSetPermissions, path)) return error;
    return FileSystemWrapper::SetPermissions(path, permissions);
  }
  int Rename(const char* from, const char* to) override {
    if (int error = Hit(kRename, from)) return error;
    return FileSystemWrapper::Rename(from, to);
  }
  int RenameNoReplace(const char* from, const char* to) override {
    if (int error = Hit(kRenameNoReplace, from)) return error;
    return FileSystemWrapper::RenameNoReplace(from, to);
  }
  int Unlink(const char* path) override {
    if (int error = Hit(kUnlink, path)) return error;
    return FileSystemWrapper::Unlink(path);
  }
  int MakeDirectory(const char* path) override {
    if (int error = Hit(kMakeDirectory, path)) return error;
    return FileSystemWrapper::MakeDirectory(path);
  }
  int RemoveDirectory(const char* path) override {
    if (int error = Hit(kRemoveDirectory, path)) return error;
    return FileSystemWrapper::RemoveDirectory(path);
  }
  int ListDirectory(const char* path, std::vector<Platform::DirectoryEntry>* entries) override {
    if (int error = Hit(kListDirectory, path)) return error;
    return FileSystemWrapper::ListDirectory(path, entries);
  }
  int GetVolumeSpace(const char* path, Platform::VolumeSpace* space) override {
    if (int error = Hit(kVolumeSpace, path)) return error;
    return FileSystemWrapper::GetVolumeSpace(path, space);
  }
  int GetVolumeType(const char* path, int64_t* magic) override {
    if (int error = Hit(kVolumeType, path)) return error;
    return FileSystemWrapper::GetVolumeType(path, magic);
  }

 private:
  struct Fault {
    int error = 0;
    int times = 0;
    std::string pathPart;
  };

  int Opened(const char* path, int error, const Platform::FileHandle* handle) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (error == 0) openedAs_[*handle] = path;
    return error;
  }
  std::string OpenedAs(Platform::FileHandle handle) {
    std::lock_guard<std::mutex> hold(mutex_);
    return openedAs_[handle];
  }

  struct Staged {
    Operation operation = kOperationCount;
    std::string pathPart;
    std::function<void()> action;
  };

  int Hit(Operation operation, const char* path) {
    std::function<void()> action;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (staged_.action && staged_.operation == operation &&
          std::string(path).find(staged_.pathPart) != std::string::npos) {
        action = std::exchange(staged_.action, nullptr);
      }
    }
    if (action) action();
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back({operation, path, Platform::TickCount()});
    Fault& fault = faults_[operation];
    if (fault.error == 0 || fault.times == 0) return 0;
    if (std::string(path).find(fault.pathPart) == std::string::npos) return 0;
    if (fault.times > 0) --fault.times;
    return fault.error;
  }

  mutable std::mutex mutex_;  // guards everything below but writeLimit_
  Fault faults_[kOperationCount];
  Staged staged_;
  std::vector<Call> calls_;
  std::map<Platform::FileHandle, std::string> openedAs_;
  size_t writeLimit_ = SIZE_MAX;
};

}  // namespace Dorn::File::Testing
