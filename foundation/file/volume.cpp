/*
 * Answers storage and environment questions by handing them to the platform layer: volume space
 * figures, the documents folder, the file-system type of that folder's volume, and environment
 * variables. Both space queries share GetSpace, which reads one VolumeSpace from the current
 * platform file system and records a nonzero result as a system error. GetFileSystemType runs
 * GetDocumentsFolder, then the platform's volume-type query, then the magic table. If any of those
 * steps fails it returns unknown and records no error of its own.
 */
#include "foundation/file/volume.h"

#include <string>

#include "foundation/error/error.h"
#include "platform/documents_folder.h"
#include "platform/environment.h"
#include "platform/file_system.h"

namespace Dorn::File {
namespace {

bool GetSpace(const Misc::Utf8String& path, Platform::VolumeSpace* space) {
  int error = Platform::GetFileSystem().GetVolumeSpace(path.GetData(), space);
  if (error != 0) {
    Error::SetSystemError(error);
    return false;
  }
  return true;
}

}  // namespace

bool GetFreeSpace(const Misc::Utf8String& directory, uint64_t* bytes) {
  Platform::VolumeSpace space;
  // A null out pointer is rejected before the query runs, so the call returns false without
  // recording any error.
  if (bytes == nullptr || !GetSpace(directory, &space)) return false;
  *bytes = space.availableBytes;
  return true;
}

bool GetClusterSize(const Misc::Utf8String& path, uint32_t* bytes) {
  Platform::VolumeSpace space;
  if (bytes == nullptr || !GetSpace(path, &space)) return false;
  *bytes = space.fragmentSize;
  return true;
}

bool GetDocumentsFolder(Misc::Utf8String& folder) {
  if (!folder.IsEmpty()) return false;
  std::string path;
  if (!Platform::GetDocumentsFolder(&path)) return false;
  folder = Misc::Utf8String(path);
  return true;
}

int FileSystemTypeFromMagic(int64_t magic) {
  // The statfs magic numbers of the kernel's drivers for these file systems.
  struct Known {
    int64_t magic;
    int type;
  };
  // Several magic numbers may map to one type, as the two NTFS entries do; the lookup is a linear
  // scan that stops at the first hit.
  static const Known kKnown[] = {
      {0x5346544e, kFileSystemNtfs},   // ntfs (legacy driver)
      {0x7366746e, kFileSystemNtfs},   // ntfs3
      {0x4d44, kFileSystemFat},        // msdos and vfat
      {0x9660, kFileSystemCdfs},       // iso9660
      {0x15013346, kFileSystemUdf},    // udf
      {0x2011bab0, kFileSystemExFat},  // exfat
  };
  for (const Known& known : kKnown) {
    if (known.magic == magic) return known.type;
  }
  return kFileSystemUnknown;
}

int GetFileSystemType() {
  Misc::Utf8String folder;
  if (!GetDocumentsFolder(folder)) return kFileSystemUnknown;
  int64_t magic = 0;
  // Unlike the space queries, a failure here records nothing; the caller only sees
  // kFileSystemUnknown.
  if (Platform::GetFileSystem().GetVolumeType(folder.GetData(), &magic) != 0) {
    return kFileSystemUnknown;
  }
  return FileSystemTypeFromMagic(magic);
}

bool GetEnvironmentValue(const Misc::Utf8String& name, Misc::Utf8String& value) {
  std::string found;
  if (!Platform::GetEnvironmentValue(name.GetData(), &found)) return false;
  value = Misc::Utf8String(found);
  return true;
}

}  // namespace Dorn::File
