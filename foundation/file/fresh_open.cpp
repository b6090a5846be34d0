#include "foundation/file/fresh_open.h"

namespace Dorn::File {

int OpenFresh(const char* path, unsigned flags, Platform::FileHandle* handle) {
  Platform::FileSystem& fs = Platform::GetFileSystem();
  int error = fs.Open(path, flags, handle);
  // Any failure of the removal shows in the second exclusive open.
  if (error == Platform::kErrorExists && (flags & Platform::kOpenExclusive)) {
    fs.Unlink(path);
    error = fs.Open(path, flags, handle);
  }
  return error;
}

}  // namespace Dorn::File
