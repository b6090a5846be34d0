#pragma once

#include "platform/file_system.h"

namespace Dorn::File {

// Opens `path` with `flags`. An exclusive open (a file of our own, made fresh)
// removes whatever sits at the name, a planted link too, and opens again: the
// link is never followed. Returns 0 or the errno value of the failing open.
int OpenFresh(const char* path, unsigned flags, Platform::FileHandle* handle);

}  // namespace Dorn::File
