#include "foundation/file/directory.h"

#include <string>

#include "foundation/file/file_attributes.h"
#include "platform/file_system.h"

namespace Dorn::File {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Made now or there already as a directory.
bool MakeLevel(const std::string& path) {
  int error = Platform::GetFileSystem().MakeDirectory(path.c_str());
  return error == 0 || (error == Platform::kErrorExists && IsDirectory(Misc::Utf8String(path)));
}

}  // namespace

bool CreateDirectoryRecursive(const Misc::Utf8String& path) {
  if (path.IsEmpty()) return false;
  std::string bytes = path.ToStdString();
  if (MakeLevel(bytes)) return true;
  // Make each level in turn. Separators are single bytes in UTF-8, so the
  // bytes can be scanned directly. Index 0 is skipped: a leading separator
  // is the root, which always exists.
  if (!IsSeparator(bytes.back())) bytes += '/';
  for (size_t i = 1; i < bytes.size(); ++i) {
    if (IsSeparator(bytes[i]) && !IsSeparator(bytes[i - 1]) && !MakeLevel(bytes.substr(0, i))) {
      return false;
    }
  }
  return true;
}

}  // namespace Dorn::File
