#pragma once

#include "foundation/misc/utf8_string.h"

// Deleting and moving files that another program may hold for a moment.
// Each call makes at most retries + 1 rounds, 100 ms apart, and retries only
// errors that may pass (a busy file, a permission error). With force, a
// round that fails clears the read-only attribute and tries once more.
// Failures record kNoSuchFile for a missing file, otherwise the errno value
// followed by kSystemErrorMarker.
namespace Dorn::File {

bool DeleteFile(const Misc::Utf8String& path, bool force, int retries);

// Moves a file over its destination with one rename, so a crash leaves
// either the old or the new destination, never none.
bool MoveFileReplace(const Misc::Utf8String& source, const Misc::Utf8String& destination,
                     bool force, int retries);

// Moves a file like MoveFileReplace, but fails (EEXIST) when the
// destination exists.
bool MoveFile(const Misc::Utf8String& source, const Misc::Utf8String& destination, bool force,
              int retries);

// MoveFileReplace that also survives a crash of the machine: the source's
// data reaches the disk before the rename, and the destination's folder,
// which holds the new name, after it. A failing flush records its errno
// value followed by kSystemErrorMarker; one after the rename leaves the move
// done.
bool MoveFileReplaceDurable(const Misc::Utf8String& source, const Misc::Utf8String& destination,
                            bool force, int retries);

// Waits until everything written to the volume holding path, data and names,
// is on the disk: for callers that move many files, one wait instead of two
// per file. Records the errno value followed by kSystemErrorMarker on failure.
bool FlushVolume(const Misc::Utf8String& path);

}  // namespace Dorn::File
