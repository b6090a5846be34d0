#include <windows.h>

#include <vector>

#include "platform/file_system.h"
#include "platform/wide_text_win.h"

namespace Platform {

const int kErrorExists = ERROR_ALREADY_EXISTS;
const int kErrorInvalid = ERROR_INVALID_PARAMETER;
const int kErrorNoSpace = ERROR_DISK_FULL;

namespace {

// Everything the system lets through: the updater's own handles must not stop
// another program from reading, or a file from being renamed while it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The same fault must read the same whichever call met it.
int Normalised(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return ERROR_GEN_FAILURE;  // a failure that set no code
    case ERROR_FILE_EXISTS:
      return ERROR_ALREADY_EXISTS;
    case ERROR_HANDLE_DISK_FULL:
      return ERROR_DISK_FULL;
    default:
      return static_cast<int>(error);
  }
}

int LastError() { return Normalised(GetLastError()); }

HANDLE ToHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

bool HasExeExtension(const std::wstring& path) {
  const size_t dot = path.find_last_of(L".\\");
  return dot != std::wstring::npos && path[dot] == L'.' &&
         CompareStringOrdinal(path.c_str() + dot, -1, L".exe", -1, TRUE) == CSTR_EQUAL;
}

// Windows has no permission bits: the read-only attribute is the absence of
// every write bit, folders and ".exe" files count as executable.
void Describe(DWORD attributes, uint64_t size, const std::wstring& path, FileStatus* status) {
  const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  status->isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status->isRegular = !status->isDirectory && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
  status->isSymbolicLink = reparse;
  uint32_t permissions = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (status->isDirectory || HasExeExtension(path)) permissions |= 0111;
  status->permissions = permissions;
  status->size = status->isDirectory ? 0 : size;
}

// Describes the file at `path`; with followLinks a reparse point at the end is
// described by what it leads to.
int Stat(const char* path, bool followLinks, FileStatus* status) {
  const std::wstring wide = ToWidePath(path);
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!followLinks) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(handle, &info) != FALSE;
  const int error = ok ? 0 : LastError();
  CloseHandle(handle);
  if (!ok) return error;
  DWORD attributes = info.dwFileAttributes;
  if (followLinks) attributes &= ~DWORD{FILE_ATTRIBUTE_REPARSE_POINT};
  Describe(attributes, (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow, wide, status);
  return 0;
}

// The folder part of a path, for the volume queries that need an existing
// folder or a root ("C:\").
std::wstring VolumeRoot(const std::wstring& path) {
  wchar_t root[MAX_PATH + 1];
  if (GetVolumePathNameW(path.c_str(), root, MAX_PATH + 1)) return root;
  return path;
}

class Win32FileSystem final : public FileSystem {
 public:
  int Open(const char* path, unsigned flags, FileHandle* handle) override {
    *handle = kInvalidFileHandle;
    if ((flags & (kOpenRead | kOpenWrite)) == 0) return kErrorInvalid;
    DWORD access = 0;
    if (flags & kOpenRead) access |= GENERIC_READ;
    if (flags & kOpenAppend) {
      access |= FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES;
    } else if (flags & kOpenWrite) {
      access |= GENERIC_WRITE;
    }
    DWORD disposition = OPEN_EXISTING;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (flags & kOpenCreate) {
      if (flags & kOpenExclusive) {
        // Fails on any name, a link too, and never goes through one.
        disposition = CREATE_NEW;
        attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
      } else {
        disposition = (flags & kOpenTruncate) ? CREATE_ALWAYS : OPEN_ALWAYS;
      }
    } else if (flags & kOpenTruncate) {
      disposition = TRUNCATE_EXISTING;
    }
    const std::wstring wide = ToWidePath(path);
    HANDLE file =
        CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition, attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const int error = LastError();
      // A folder cannot be opened as a file: say so instead of "access denied",
      // which the retry loops would wait on.
      const DWORD found = GetFileAttributesW(wide.c_str());
      if (error == ERROR_ACCESS_DENIED && found != INVALID_FILE_ATTRIBUTES &&
          (found & FILE_ATTRIBUTE_DIRECTORY)) {
        return ERROR_DIRECTORY;
      }
      return error;
    }
    // Devices (CON, NUL, COM1, pipes) are no data files.
    if (GetFileType(file) != FILE_TYPE_DISK) {
      CloseHandle(file);
      return ERROR_INVALID_FUNCTION;
    }
    if (flags & kOpenAppend) {
      LARGE_INTEGER end = {};
      SetFilePointerEx(file, end, nullptr, FILE_END);
    }
    *handle = reinterpret_cast<FileHandle>(file);
    return 0;
  }

  int Close(FileHandle handle) override {
    if (!CloseHandle(ToHandle(handle))) return LastError();
    return 0;
  }

  int Read(FileHandle handle, void* buffer, size_t count, size_t* done) override {
    *done = 0;
    DWORD got = 0;
    const DWORD ask = count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
    if (!ReadFile(ToHandle(handle), buffer, ask, &got, nullptr)) return LastError();
    *done = got;
    return 0;
  }

  int Write(FileHandle handle, const void* buffer, size_t count, size_t* done) override {
    *done = 0;
    const char* bytes = static_cast<const char*>(buffer);
    while (*done < count) {
      const size_t left = count - *done;
      const DWORD ask = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
      DWORD put = 0;
      if (!WriteFile(ToHandle(handle), bytes + *done, ask, &put, nullptr)) return LastError();
      if (put == 0) return ERROR_DISK_FULL;
      *done += put;
    }
    return 0;
  }

  int Seek(FileHandle handle, int64_t offset, SeekOrigin origin, uint64_t* position) override {
    static const DWORD kMethod[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    if (origin < kSeekBegin || origin > kSeekEnd) return kErrorInvalid;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER result;
    if (!SetFilePointerEx(ToHandle(handle), distance, &result, kMethod[origin])) {
      return LastError();
    }
    *position = static_cast<uint64_t>(result.QuadPart);
    return 0;
  }

  int GetSize(FileHandle handle, uint64_t* size) override {
    LARGE_INTEGER result;
    if (!GetFileSizeEx(ToHandle(handle), &result)) return LastError();
    *size = static_cast<uint64_t>(result.QuadPart);
    return 0;
  }

  int Sync(FileHandle handle) override {
    if (FlushFileBuffers(ToHandle(handle))) return 0;
    if (GetLastError() != ERROR_ACCESS_DENIED) return LastError();
    // FlushFileBuffers needs write access; a file opened for reading is
    // flushed through a second handle with it.
    HANDLE writable = ReOpenFile(ToHandle(handle), GENERIC_WRITE, kShareAll, 0);
    if (writable == INVALID_HANDLE_VALUE) return LastError();
    const int error = FlushFileBuffers(writable) ? 0 : LastError();
    CloseHandle(writable);
    return error;
  }

  // Hints only: Windows takes read-ahead and lazy writing from the cache manager.
  int AdviseSequential(FileHandle) override { return 0; }
  int StartWriteback(FileHandle, uint64_t, uint64_t) override { return 0; }

  int GetStatus(const char* path, FileStatus* status) override { return Stat(path, true, status); }

  int SetPermissions(const char* path, uint32_t permissions) override {
    const std::wstring wide = ToWidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    DWORD wanted = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if ((permissions & 0222) == 0) wanted |= FILE_ATTRIBUTE_READONLY;
    if (wanted == attributes) return 0;
    if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileAttributesW(wide.c_str(), wanted)) return LastError();
    return 0;
  }

  // Write-through: the move is on the disk when the call returns, and the
  // destination is replaced in one step, so a crash never leaves it missing.
  int Rename(const char* from, const char* to) override {
    if (!MoveFileExW(ToWidePath(from).c_str(), ToWidePath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return LastError();
    }
    return 0;
  }

  int RenameNoReplace(const char* from, const char* to) override {
    if (!MoveFileExW(ToWidePath(from).c_str(), ToWidePath(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
      return LastError();
    }
    return 0;
  }

  int Unlink(const char* path) override {
    if (!DeleteFileW(ToWidePath(path).c_str())) return LastError();
    return 0;
  }

  int MakeDirectory(const char* path) override {
    if (!CreateDirectoryW(ToWidePath(path).c_str(), nullptr)) return LastError();
    return 0;
  }

  int RemoveDirectory(const char* path) override {
    if (!RemoveDirectoryW(ToWidePath(path).c_str())) return LastError();
    return 0;
  }

  // A folder has no buffers of its own to flush: the renames into it were
  // written through (see Rename). The callers take kErrorInvalid as "nothing
  // to do here".
  int SyncDirectory(const char*) override { return kErrorInvalid; }

  // Flushing a whole volume needs administrator rights, which the updater
  // asks for in its manifest.
  int SyncVolume(const char* path) override {
    std::wstring root = VolumeRoot(ToWidePath(path));
    while (!root.empty() && root.back() == L'\\') root.pop_back();
    if (root.rfind(L"\\\\?\\", 0) == 0) root.erase(0, 4);
    const std::wstring device = L"\\\\.\\" + root;
    HANDLE volume = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE) return LastError();
    const int error = FlushFileBuffers(volume) ? 0 : LastError();
    CloseHandle(volume);
    return error;
  }

  int CreateSymbolicLink(const char* target, const char* link) override {
    const std::wstring wideTarget = ToWidePath(target);
    const DWORD found = GetFileAttributesW(wideTarget.c_str());
    DWORD flags = 0;
    if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY)) {
      flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    }
    if (!CreateSymbolicLinkW(ToWidePath(link).c_str(), wideTarget.c_str(), flags)) {
      return LastError();
    }
    return 0;
  }

  int ListDirectory(const char* path, std::vector<DirectoryEntry>* entries) override {
    entries->clear();
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((ToWidePath(path) + L"\\*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return LastError();
    int error = 0;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      // A junction or a folder link never counts as a folder.
      const bool isDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                               !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
      entries->push_back({FromWide(name), isDirectory});
    } while (FindNextFileW(search, &found));
    if (GetLastError() != ERROR_NO_MORE_FILES) error = LastError();
    FindClose(search);
    return error;
  }

  int GetVolumeSpace(const char* path, VolumeSpace* space) override {
    const std::wstring wide = ToWidePath(path);
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return LastError();
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    if (!GetDiskFreeSpaceW(VolumeRoot(wide).c_str(), &sectorsPerCluster, &bytesPerSector, nullptr,
                           nullptr)) {
      return LastError();
    }
    space->availableBytes = available.QuadPart;
    space->fragmentSize = sectorsPerCluster * bytesPerSector;
    return 0;
  }

  // The caller knows file systems by the magic numbers of the Linux drivers;
  // the name GetVolumeInformationW reports is turned into that number.
  int GetVolumeType(const char* path, int64_t* magic) override {
    wchar_t name[128] = {};
    if (!GetVolumeInformationW(VolumeRoot(ToWidePath(path)).c_str(), nullptr, 0, nullptr, nullptr,
                               nullptr, name, 128)) {
      return LastError();
    }
    static const struct {
      const wchar_t* name;
      int64_t magic;
    } kKnown[] = {{L"NTFS", 0x5346544e}, {L"FAT", 0x4d44},      {L"FAT12", 0x4d44},
                  {L"FAT16", 0x4d44},    {L"FAT32", 0x4d44},    {L"CDFS", 0x9660},
                  {L"UDF", 0x15013346},  {L"EXFAT", 0x2011bab0}};
    *magic = 0;
    for (const auto& known : kKnown) {
      if (lstrcmpW(name, known.name) == 0) *magic = known.magic;
    }
    return 0;
  }

  int GetLinkStatus(const char* path, FileStatus* status) override {
    return Stat(path, false, status);
  }

  int ResolvePath(const char* path, std::string* resolved) override {
    HANDLE handle = CreateFileW(ToWidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    DWORD length =
        GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (length >= buffer.size()) {
      buffer.resize(length + 1);
      length =
          GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    }
    const int error = length == 0 || length >= buffer.size() ? LastError() : 0;
    CloseHandle(handle);
    if (error != 0) return error;
    std::wstring full(buffer.data(), length);
    // "\\?\C:\..." for a drive, "\\?\UNC\server\..." for a share.
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) {
      full = L"\\\\" + full.substr(8);
    } else if (full.rfind(L"\\\\?\\", 0) == 0 && full.size() < MAX_PATH + 4) {
      full.erase(0, 4);
    }
    *resolved = FromWide(full);
    return 0;
  }
};

}  // namespace

FileSystem& GetDefaultFileSystem() {
  static Win32FileSystem win32;
  return win32;
}

// A sharing violation or a lock passes when the other program lets go of the
// file; access denied also comes from a file that is being deleted or replaced.
bool IsRetryableError(int error) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ACCESS_DENIED:
    case ERROR_USER_MAPPED_FILE:
      return true;
    default:
      return false;
  }
}

}  // namespace Platform
