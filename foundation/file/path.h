#pragma once

#include "foundation/misc/utf8_string.h"

// Pure string operations on paths. Both '/' and '\' are separators; the
// extension mark is '.'.
namespace Dorn::File {

// The part after the last separator; the whole path when there is none.
Misc::Utf8String GetFileName(const Misc::Utf8String& path);
// The file name cut at its last '.'.
Misc::Utf8String GetBaseName(const Misc::Utf8String& path);
// The part after the last '.' anywhere in the path (a dot in a folder name
// counts too); empty when there is no dot.
Misc::Utf8String GetExtension(const Misc::Utf8String& path);
// The part before the last separator; the whole path when there is none.
Misc::Utf8String GetDirectory(const Misc::Utf8String& path);
// The part up to and including the last separator; the whole path when there is none.
Misc::Utf8String GetDirectoryWithSeparator(const Misc::Utf8String& path);
// Replaces the text from the last '.' (dot included) with `extension`, which
// brings its own dot; appends it when the path has no dot.
Misc::Utf8String ReplaceExtension(const Misc::Utf8String& path, const Misc::Utf8String& extension);
// Drops one trailing separator.
Misc::Utf8String RemoveTrailingSeparator(const Misc::Utf8String& path);
// Turns every separator into `separator` ('/' or '\').
Misc::Utf8String NormaliseSeparators(const Misc::Utf8String& path, char separator);

bool HasSeparator(const Misc::Utf8String& path);
bool EndsWithSeparator(const Misc::Utf8String& path);

}  // namespace Dorn::File
