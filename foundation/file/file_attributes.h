#pragma once

#include <cstdint>

#include "foundation/misc/utf8_string.h"

// Queries and changes of a path's type and permission bits. Read-only means
// no write bit at all; clearing it adds the owner's write bit. The attribute
// value is the permission bits (mode & 07777). None of these record errors.
namespace Dorn::File {

bool IsFile(const Misc::Utf8String& path);
bool IsDirectory(const Misc::Utf8String& path);
// False for directories and for paths that cannot be examined.
bool IsReadOnlyFile(const Misc::Utf8String& path);

// The changes of a file's bits below are made on the file itself, never
// through a symbolic link at its name (false for a link).

// Files only (false for a directory or a missing path).
bool SetFileReadOnly(const Misc::Utf8String& path, bool readOnly);
// Directories only.
bool SetDirectoryReadOnly(const Misc::Utf8String& path, bool readOnly);

// Files only.
bool GetFileAttributes(const Misc::Utf8String& path, uint32_t* attributes);
bool SetFileAttributes(const Misc::Utf8String& path, uint32_t attributes);

// A file, and with checkMode also executable by someone.
bool IsExecutableFile(const Misc::Utf8String& path, bool checkMode);
// Files only. Setting gives the execute bit to every class that may read
// the file; clearing removes all execute bits.
bool SetFileExecutable(const Misc::Utf8String& path, bool executable);

// The permission bits that the two changes above make of `permissions`.
uint32_t ReadOnlyPermissions(uint32_t permissions, bool readOnly);
uint32_t ExecutablePermissions(uint32_t permissions, bool executable);

}  // namespace Dorn::File
