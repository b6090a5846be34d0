/*
 * Splits and rewrites paths as plain strings, without touching the file system. Each function
 * finds the last '/' or '\' or the last '.', then cuts or joins substrings around that index.
 */
#include "foundation/file/path.h"

namespace Dorn::File {
namespace {

using Misc::Utf8String;

const Utf8String& Separators() {
  // Built once on first use and shared by every lookup.
  static const Utf8String separators("/\\");
  return separators;
}

int LastSeparator(const Utf8String& path) { return path.FindLastOf(Separators()); }

int LastDot(const Utf8String& path) { return path.ReverseFind(Utf8String(".")); }

}  // namespace

Utf8String GetFileName(const Utf8String& path) {
  int separator = LastSeparator(path);
  return separator < 0 ? path : path.Substring(separator + 1);
}

Utf8String GetBaseName(const Utf8String& path) {
  Utf8String name = GetFileName(path);
  // The dot is sought in the file name only, so "archive.tar.gz" gives "archive.tar" and
  // "/opt/v1.2/README" keeps "README".
  int dot = LastDot(name);
  return dot < 0 ? name : name.Substring(0, dot);
}

Utf8String GetExtension(const Utf8String& path) {
  // Searches the whole path, so "/opt/v1.2/README" gives "2/README".
  int dot = LastDot(path);
  return dot < 0 ? Utf8String() : path.Substring(dot + 1);
}

Utf8String GetDirectory(const Utf8String& path) {
  int separator = LastSeparator(path);
  return separator < 0 ? path : path.Substring(0, separator);
}

Utf8String GetDirectoryWithSeparator(const Utf8String& path) {
  int separator = LastSeparator(path);
  return separator < 0 ? path : path.Substring(0, separator + 1);
}

Utf8String ReplaceExtension(const Utf8String& path, const Utf8String& extension) {
  int dot = LastDot(path);
  // Also cuts at the last dot of the whole path: "a.b/c" with ".d" gives "a.d".
  return (dot < 0 ? path : path.Substring(0, dot)) + extension;
}

Utf8String RemoveTrailingSeparator(const Utf8String& path) {
  if (!EndsWithSeparator(path)) return path;
  Utf8String trimmed = path;
  trimmed.PopBack();
  return trimmed;
}

Utf8String NormaliseSeparators(const Utf8String& path, char separator) {
  const char other = separator == '\\' ? '/' : '\\';
  std::string bytes = path.ToStdString();
  // Byte-wise replacement works on UTF-8, because '/' and '\' are single ASCII bytes that never
  // occur inside a multi-byte character.
  for (char& c : bytes) {
    if (c == other) c = separator;
  }
  return Utf8String(bytes);
}

bool HasSeparator(const Utf8String& path) { return LastSeparator(path) >= 0; }

bool EndsWithSeparator(const Utf8String& path) {
  uint32_t bytes = path.GetByteLength();
  if (bytes == 0) return false;
  // Only the last byte is looked at, so "dir\\" loses one of its two backslashes.
  char last = path.GetData()[bytes - 1];
  return last == '/' || last == '\\';
}

}  // namespace Dorn::File
