#pragma once

#include <filesystem>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/file_system.h"

namespace Fuzz {

// Passes every call to the kernel except the flushes, but a change to anything outside `root`
// (creating, writing, renaming, removing, changing permissions) is a finding.
// Making a directory that already exists changes nothing and is let through:
// recursive creation walks the levels above its target.
class ConfinedFileSystem : public Platform::FileSystemWrapper {
 public:
  explicit ConfinedFileSystem(const std::string& root)
      : FileSystemWrapper(Platform::GetDefaultFileSystem()), root_(Normal(root) + "/") {}

  int Open(const char* path, unsigned flags, Platform::FileHandle* handle) override {
    using namespace Platform;
    if (flags & (kOpenWrite | kOpenCreate | kOpenTruncate | kOpenAppend)) Require(path);
    return FileSystemWrapper::Open(path, flags, handle);
  }
  int SetPermissions(const char* path, uint32_t permissions) override {
    Require(path);
    return FileSystemWrapper::SetPermissions(path, permissions);
  }
  int Rename(const char* from, const char* to) override {
    Require(from);
    Require(to);
    return FileSystemWrapper::Rename(from, to);
  }
  int RenameNoReplace(const char* from, const char* to) override {
    Require(from);
    Require(to);
    return FileSystemWrapper::RenameNoReplace(from, to);
  }
  int Unlink(const char* path) override {
    Require(path);
    return FileSystemWrapper::Unlink(path);
  }
  int MakeDirectory(const char* path) override {
    if (!std::filesystem::is_directory(Slashed(path))) Require(path);
    return FileSystemWrapper::MakeDirectory(path);
  }
  int RemoveDirectory(const char* path) override {
    Require(path);
    return FileSystemWrapper::RemoveDirectory(path);
  }
  int CreateSymbolicLink(const char* target, const char* link) override {
    Require(link);
    return FileSystemWrapper::CreateSymbolicLink(target, link);
  }
  // Nothing here outlives a crash of the machine, so waiting for the disk
  // would only slow the fuzzer down.
  int Sync(Platform::FileHandle) override { return 0; }
  int SyncDirectory(const char*) override { return 0; }
  int SyncVolume(const char*) override { return 0; }

 private:
  // The kernel sees '\' as '/'.
  static std::string Slashed(const char* path) {
    std::string text(path);
    for (char& c : text) {
      if (c == '\\') c = '/';
    }
    return text;
  }

  // Absolute, with "." and ".." resolved and no trailing '/'.
  static std::string Normal(const std::string& path) {
    std::string text = std::filesystem::absolute(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  }

  void Require(const char* path) const {
    const std::string normal = Normal(Slashed(path));
    if (normal.compare(0, root_.size(), root_) != 0) {
      std::fprintf(stderr, "change outside %s: %s\n", root_.c_str(), path);
      FUZZ_CHECK(!"a change outside the install folder");
    }
  }

  std::string root_;
};

}  // namespace Fuzz
