#pragma once

#include <cstdint>

#include "foundation/misc/utf8_string.h"

// Questions about the machine's storage and the user's environment.
namespace Dorn::File {

// Bytes the calling user may still write on the volume holding `directory`
// (quota and reserved blocks taken off). On failure records the errno value
// followed by kSystemErrorMarker and leaves *bytes alone.
bool GetFreeSpace(const Misc::Utf8String& directory, uint64_t* bytes);
// The allocation unit of the volume holding `path`, in bytes; failures are
// recorded as for GetFreeSpace.
bool GetClusterSize(const Misc::Utf8String& path, uint32_t* bytes);
// The user's documents folder without a trailing separator. `folder` must
// come in empty; otherwise false and it is left alone.
bool GetDocumentsFolder(Misc::Utf8String& folder);

// File-system types of the documents folder's volume.
constexpr int kFileSystemUnknown = -1;
constexpr int kFileSystemNtfs = 1;
constexpr int kFileSystemUdf = 5;
constexpr int kFileSystemCdfs = 6;
constexpr int kFileSystemFat = 12;
constexpr int kFileSystemExFat = 13;
// One of the values above; kFileSystemUnknown for any other file system or
// when the folder cannot be examined.
int GetFileSystemType();
// Maps a statfs magic number to one of the values above.
int FileSystemTypeFromMagic(int64_t magic);

// The value of an environment variable; false (and `value` untouched) when
// it is not set.
bool GetEnvironmentValue(const Misc::Utf8String& name, Misc::Utf8String& value);

}  // namespace Dorn::File
