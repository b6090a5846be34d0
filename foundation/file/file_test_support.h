#pragma once

// Helpers shared by the file layer's tests: real temporary folders, raw
// file contents, the error ring as a list, and a file system that fails on
// demand (the tests run as root, where permission errors cannot happen).

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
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

// Fails chosen calls with chosen errors and logs every call it sees.
// Install it with Platform::ScopedFileSystem.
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
    faults_[operation] = {error, times, pathPart};
  }
  // Writes at most `bytes` per call and reports success: a short write.
  void LimitWrites(size_t bytes) { writeLimit_ = bytes; }

  std::vector<Call> CallsOf(Operation operation) const {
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
    return FileSystemWrapper::Open(path, flags, handle);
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

  int Hit(Operation operation, const char* path) {
    calls_.push_back({operation, path, Platform::TickCount()});
    Fault& fault = faults_[operation];
    if (fault.error == 0 || fault.times == 0) return 0;
    if (std::string(path).find(fault.pathPart) == std::string::npos) return 0;
    if (fault.times > 0) --fault.times;
    return fault.error;
  }

  Fault faults_[kOperationCount];
  std::vector<Call> calls_;
  size_t writeLimit_ = SIZE_MAX;
};

}  // namespace Dorn::File::Testing
