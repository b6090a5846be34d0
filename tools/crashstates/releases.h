#pragma once
// The small install halcyon-crashstates updates: versions 0 to kVersions,
// the same bytes on every machine.

#include "tools/crashstates/file_trace.h"

namespace CrashStates {

constexpr int kVersions = 3;

// Version v of the install: a few dozen files in nested folders; each
// version modifies, adds and deletes files, adds and deletes folders, and
// changes permissions (read-only, executable) along with the bytes.
Image Release(int v);

}  // namespace CrashStates
