/*
 * Answers type and permission questions from the platform status call and changes permission bits.
 * Files are changed through a handle opened without following links, directories by path.
 * ReadOnlyPermissions and ExecutablePermissions compute the new bits, and the setters only apply
 * them.
 */
#include "foundation/file/file_attributes.h"

#include "platform/file_system.h"

namespace Dorn::File {
namespace {

// Octal masks: write bits of all three classes, the owner's write bit, read bits of all classes,
// execute bits of all classes.
constexpr uint32_t kWriteBits = 0222;
constexpr uint32_t kOwnerWrite = 0200;
constexpr uint32_t kReadBits = 0444;
constexpr uint32_t kExecuteBits = 0111;

enum class Kind { kFile, kDirectory };

bool GetStatus(const Misc::Utf8String& path, Platform::FileStatus* status) {
  return Platform::GetFileSystem().GetStatus(path.GetData(), status) == 0;
}

bool GetPermissions(const Misc::Utf8String& path, Kind kind, uint32_t* permissions) {
  Platform::FileStatus status;
  // Also false for the wrong kind: a directory asked for as a file, or the reverse.
  if (!GetStatus(path, &status) || status.isDirectory != (kind == Kind::kDirectory)) return false;
  *permissions = status.permissions;
  return true;
}

bool SetPermissions(const Misc::Utf8String& path, uint32_t permissions) {
  return Platform::GetFileSystem().SetPermissions(path.GetData(), permissions) == 0;
}

// Changes a file's permission bits on the file itself, opened without
// following a link: a link planted at the name, or swapped in between the
// look and the change, never passes the change on to its target.
template <typename Change>
bool ChangeFilePermissions(const Misc::Utf8String& path, Change change) {
  Platform::FileSystem& fs = Platform::GetFileSystem();
  Platform::FileHandle handle;
  // With no-follow the open fails at a link, so the caller gets false.
  if (fs.Open(path.GetData(), Platform::kOpenRead | Platform::kOpenNoFollow, &handle) != 0) {
    return false;
  }
  Platform::FileStatus status;
  const bool changed = fs.GetHandleStatus(handle, &status) == 0 &&
                       fs.SetHandlePermissions(handle, change(status.permissions)) == 0;
  // Closed on every path after a good open, whatever the change did.
  fs.Close(handle);
  return changed;
}

bool SetReadOnly(const Misc::Utf8String& path, Kind kind, bool readOnly) {
  const auto change = [readOnly](uint32_t permissions) {
    return ReadOnlyPermissions(permissions, readOnly);
  };
  // Directories are looked at and changed by path.
  if (kind == Kind::kFile) return ChangeFilePermissions(path, change);
  uint32_t permissions;
  if (!GetPermissions(path, kind, &permissions)) return false;
  return SetPermissions(path, change(permissions));
}

}  // namespace

bool IsFile(const Misc::Utf8String& path) {
  Platform::FileStatus status;
  return GetStatus(path, &status) && !status.isDirectory;
}

bool IsDirectory(const Misc::Utf8String& path) {
  Platform::FileStatus status;
  return GetStatus(path, &status) && status.isDirectory;
}

bool IsReadOnlyFile(const Misc::Utf8String& path) {
  uint32_t permissions;
  return GetPermissions(path, Kind::kFile, &permissions) && (permissions & kWriteBits) == 0;
}

bool SetFileReadOnly(const Misc::Utf8String& path, bool readOnly) {
  return SetReadOnly(path, Kind::kFile, readOnly);
}

bool SetDirectoryReadOnly(const Misc::Utf8String& path, bool readOnly) {
  return SetReadOnly(path, Kind::kDirectory, readOnly);
}

bool GetFileAttributes(const Misc::Utf8String& path, uint32_t* attributes) {
  return attributes != nullptr && GetPermissions(path, Kind::kFile, attributes);
}

bool SetFileAttributes(const Misc::Utf8String& path, uint32_t attributes) {
  return ChangeFilePermissions(path, [attributes](uint32_t) { return attributes; });
}

// Without checkMode this is only a regular-file test.
bool IsExecutableFile(const Misc::Utf8String& path, bool checkMode) {
  uint32_t permissions;
  return GetPermissions(path, Kind::kFile, &permissions) &&
         (!checkMode || (permissions & kExecuteBits) != 0);
}

bool SetFileExecutable(const Misc::Utf8String& path, bool executable) {
  return ChangeFilePermissions(path, [executable](uint32_t permissions) {
    return ExecutablePermissions(permissions, executable);
  });
}

uint32_t ReadOnlyPermissions(uint32_t permissions, bool readOnly) {
  // Other bits such as set-uid stay. Example: read-only 04766 & ~0222 gives 04544; clearing 0444
  // gives 0644.
  return readOnly ? permissions & ~kWriteBits : permissions | kOwnerWrite;
}

uint32_t ExecutablePermissions(uint32_t permissions, bool executable) {
  // Each read bit shifted right two places becomes the execute bit of the same class: 0644 & 0444
  // = 0444, >> 2 = 0111, giving 0755. 0200 has no read bit and stays 0200.
  return executable ? permissions | ((permissions & kReadBits) >> 2) : permissions & ~kExecuteBits;
}

}  // namespace Dorn::File
