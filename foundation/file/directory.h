#pragma once

#include "foundation/misc/utf8_string.h"

namespace Dorn::File {

// Creates a directory and every missing parent. True when the directory
// exists afterwards; false for an empty path or when a level cannot be made
// (also when the path, or one of its parents, is a file). Records nothing.
bool CreateDirectoryRecursive(const Misc::Utf8String& path);

}  // namespace Dorn::File
