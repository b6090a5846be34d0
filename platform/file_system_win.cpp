#include <windows.h>
// After windows.h: the native calls that open a name relative to a held folder.
#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "platform/file_calls_win.h"
#include "platform/file_system.h"
#include "platform/security_id_win.h"
#include "platform/wide_text_win.h"

namespace Platform {

const int kErrorExists = ERROR_ALREADY_EXISTS;
const int kErrorNotFound = ERROR_FILE_NOT_FOUND;
const int kErrorInvalid = ERROR_INVALID_PARAMETER;
const int kErrorNoSpace = ERROR_DISK_FULL;
const int kErrorIo = ERROR_IO_DEVICE;
// What Windows itself reports for a reparse point it cannot resolve.
const int kErrorLink = ERROR_CANT_RESOLVE_FILENAME;
// What a file call on a device or pipe meets.
const int kErrorNotRegular = ERROR_INVALID_FUNCTION;

namespace {

using namespace Win32Files;

class Win32FileSystem final : public FileSystem {
 public:
  int Open(const char* path, unsigned flags, FileHandle* handle) override {
    *handle = kInvalidFileHandle;
    if ((flags & (kOpenRead | kOpenWrite)) == 0) return kErrorInvalid;
    // Truncation waits until the file is known to be a regular one, never a link.
    DWORD disposition = OPEN_EXISTING;
    if (flags & kOpenCreate) disposition = (flags & kOpenExclusive) ? CREATE_NEW : OPEN_ALWAYS;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    // An exclusive create fails on any name, a link too, and never goes through one.
    if (flags & (kOpenNoFollow | kOpenExclusive)) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
    OwnerOnlySecurity ownerOnly;
    SECURITY_ATTRIBUTES* security = nullptr;
    if ((flags & kOpenCreate) && (flags & kOpenOwnerOnly)) {
      security = ownerOnly.Get();
      if (security == nullptr) return LastError();
    }
    const std::wstring wide = ToWidePath(path);
    HANDLE file = CreateFileW(wide.c_str(), ToAccess(flags), kShareAll, security, disposition,
                              attributes, nullptr);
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
    return AcceptRegular(file, flags, handle);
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
    if (!CanBeExecutable(attributes, wide, permissions)) return kErrorNotExecutable;
    DWORD wanted = WithPermissions(attributes, permissions);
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
    int error = 0;
    if (volume == INVALID_HANDLE_VALUE) {
      error = LastError();
    } else {
      error = FlushFileBuffers(volume) ? 0 : LastError();
      CloseHandle(volume);
    }
    // A volume this process may not open (not elevated, or Wine's drive of
    // the Unix root) or whose driver has no flush of its own (Wine's other
    // drives) cannot be flushed as a whole: the renames were written through,
    // and the system's lazy writer takes the data.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION) error = 0;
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
    std::wstring full;
    const int error = FinalPathOf(handle, &full);
    CloseHandle(handle);
    if (error != 0) return error;
    // "\\?\C:\..." for a drive, "\\?\UNC\server\..." for a share.
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) {
      full = L"\\\\" + full.substr(8);
    } else if (full.rfind(L"\\\\?\\", 0) == 0 && full.size() < MAX_PATH + 4) {
      full.erase(0, 4);
    }
    *resolved = FromWide(full);
    return 0;
  }

  int OpenFolder(const char* path, FileHandle* folder) override {
    *folder = kInvalidFileHandle;
    const std::wstring wide = ToWidePath(path);
    HANDLE handle = CreateFileW(wide.c_str(), kFolderAccess, kFolderShare, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    DWORD attributes = 0;
    int error = GetAttributes(handle, &attributes);
    if (error == 0 && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) error = ERROR_DIRECTORY;
    if (error != 0) {
      CloseHandle(handle);
      return error;
    }
    *folder = reinterpret_cast<FileHandle>(handle);
    return 0;
  }

  // One component at a time, each opened from the handle of the one before.
  int OpenFolderBeneath(FileHandle base, const char* relative, FileHandle* folder) override {
    *folder = kInvalidFileHandle;
    const std::string path = relative ? relative : "";
    if (!path.empty() && (path.front() == '/' || path.front() == '\\')) return kErrorInvalid;
    HANDLE current;
    if (!DuplicateHandle(GetCurrentProcess(), ToHandle(base), GetCurrentProcess(), &current, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
      return LastError();
    }
    for (size_t start = 0; start < path.size();) {
      size_t end = path.find_first_of("/\\", start);
      if (end == std::string::npos) end = path.size();
      const std::string name = path.substr(start, end - start);
      start = end + 1;
      HANDLE next = INVALID_HANDLE_VALUE;
      const int error = IsComponent(name)
                            ? OpenFolderOnce(reinterpret_cast<FileHandle>(current), name, &next)
                            : kErrorInvalid;
      CloseHandle(current);
      if (error != 0) return error;
      current = next;
    }
    *folder = reinterpret_cast<FileHandle>(current);
    return 0;
  }

  int OpenIn(FileHandle folder, const char* name, unsigned flags, FileHandle* handle) override {
    *handle = kInvalidFileHandle;
    if (!IsComponent(name ? name : "")) return kErrorInvalid;
    if ((flags & (kOpenRead | kOpenWrite)) == 0) return kErrorInvalid;
    ULONG disposition = FILE_OPEN;
    if (flags & kOpenCreate) disposition = (flags & kOpenExclusive) ? FILE_CREATE : FILE_OPEN_IF;
    OwnerOnlySecurity ownerOnly;
    PSECURITY_DESCRIPTOR security = nullptr;
    if ((flags & kOpenCreate) && (flags & kOpenOwnerOnly)) {
      SECURITY_ATTRIBUTES* attributes = ownerOnly.Get();
      if (attributes == nullptr) return LastError();
      security = attributes->lpSecurityDescriptor;
    }
    HANDLE file;
    const int error = OpenRelative(
        folder, name, ToAccess(flags) | SYNCHRONIZE | FILE_READ_ATTRIBUTES, kShareAll, disposition,
        FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, &file, security);
    // The native call names a folder at the name "is a directory"; Open says the same.
    if (error == ERROR_ACCESS_DENIED && IsFolderIn(folder, name)) return ERROR_DIRECTORY;
    if (error != 0) return error;
    return AcceptRegular(file, flags | kOpenNoFollow, handle);
  }

  int GetStatusIn(FileHandle folder, const char* name, FileStatus* status) override {
    if (!IsComponent(name ? name : "")) return kErrorInvalid;
    HANDLE handle;
    int error = OpenRelative(folder, name, FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                             kShareAll, FILE_OPEN, FILE_SYNCHRONOUS_IO_NONALERT, &handle);
    if (error != 0) return error;
    error = DescribeHandle(handle, ToWide(name), status);
    CloseHandle(handle);
    return error;
  }

  int SetPermissionsIn(FileHandle folder, const char* name, uint32_t permissions) override {
    if (!IsComponent(name ? name : "")) return kErrorInvalid;
    HANDLE handle;
    int error =
        OpenRelative(folder, name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                     kShareAll, FILE_OPEN, FILE_SYNCHRONOUS_IO_NONALERT, &handle);
    if (error != 0) return error;
    DWORD attributes = 0;
    error = GetAttributes(handle, &attributes);
    if (error == 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) error = kErrorLink;
    if (error == 0 && !CanBeExecutable(attributes, ToWide(name), permissions)) {
      error = kErrorNotExecutable;
    }
    if (error == 0) error = SetHandleAttributes(handle, permissions);
    CloseHandle(handle);
    return error;
  }

  // An open file may be a temporary one that becomes an ".exe" when renamed:
  // the executable rule is left to the calls that know the final name.
  int SetHandlePermissions(FileHandle handle, uint32_t permissions) override {
    const int error = SetHandleAttributes(ToHandle(handle), permissions);
    if (error != ERROR_ACCESS_DENIED) return error;
    // A handle opened for reading may not change attributes: a second handle
    // to the same file, not looked up by name, may.
    HANDLE writable =
        ReOpenFile(ToHandle(handle), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, 0);
    if (writable == INVALID_HANDLE_VALUE) return LastError();
    const int retried = SetHandleAttributes(writable, permissions);
    CloseHandle(writable);
    return retried;
  }

  int GetHandleStatus(FileHandle handle, FileStatus* status) override {
    return DescribeHandle(ToHandle(handle), NameOf(ToHandle(handle)), status);
  }

  // The name is opened from its folder, then renamed by its handle into the
  // other folder's handle: no path from the root is looked up.
  int RenameIn(FileHandle fromFolder, const char* fromName, FileHandle toFolder, const char* toName,
               bool replace) override {
    if (!IsComponent(fromName ? fromName : "") || !IsComponent(toName ? toName : "")) {
      return kErrorInvalid;
    }
    HANDLE source;
    int error = OpenRelative(fromFolder, fromName, DELETE | SYNCHRONIZE, kShareAll, FILE_OPEN,
                             FILE_SYNCHRONOUS_IO_NONALERT, &source);
    if (error != 0) return error;
    const std::wstring target = ToWide(toName);
    error = RenameOpened(source, ToHandle(toFolder), target, replace);
    // Wine takes no folder handle here: the destination is then named by the
    // full path of the held folder, which cannot be renamed or removed while
    // it is held, so the path still leads to it.
    if (error == ERROR_INVALID_PARAMETER)
      error = RenameByFolderPath(source, toFolder, target, replace);
    CloseHandle(source);
    return error;
  }

  int UnlinkIn(FileHandle folder, const char* name) override {
    if (!IsComponent(name ? name : "")) return kErrorInvalid;
    return DeleteIn(folder, name, FILE_NON_DIRECTORY_FILE);
  }

  int MakeFolderIn(FileHandle folder, const char* name) override {
    if (!IsComponent(name ? name : "")) return kErrorInvalid;
    HANDLE made;
    const int error = OpenRelative(folder, name, kFolderAccess, kShareAll, FILE_CREATE,
                                   FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, &made);
    if (error != 0) return error;
    CloseHandle(made);
    return 0;
  }

  int RemoveFolderIn(FileHandle folder, const char* name) override {
    if (!IsComponent(name ? name : "")) return kErrorInvalid;
    return DeleteIn(folder, name, FILE_DIRECTORY_FILE);
  }

 private:
  static bool IsFolderIn(FileHandle folder, const char* name) {
    HANDLE handle;
    if (OpenRelative(folder, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, FILE_OPEN,
                     FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, &handle) != 0) {
      return false;
    }
    CloseHandle(handle);
    return true;
  }

  // Deletes the name itself (a reparse point too, never what it leads to);
  // `kind` says whether a file or a folder is expected there.
  static int DeleteIn(FileHandle folder, const char* name, ULONG kind) {
    HANDLE handle;
    int error = OpenRelative(folder, name, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                             FILE_OPEN, kind | FILE_SYNCHRONOUS_IO_NONALERT, &handle);
    if (error == ERROR_ACCESS_DENIED && kind == FILE_NON_DIRECTORY_FILE &&
        IsFolderIn(folder, name)) {
      return ERROR_DIRECTORY;
    }
    if (error != 0) return error;
    DWORD attributes = 0;
    error = GetAttributes(handle, &attributes);
    // A link to a folder is no folder to remove.
    if (error == 0 && kind == FILE_DIRECTORY_FILE && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      error = ERROR_DIRECTORY;
    }
    if (error == 0) error = DeleteOpened(handle);
    CloseHandle(handle);
    return error;
  }
};

}  // namespace

// Windows walks one component at a time; there is no one-call resolution to choose.
bool UseBeneathResolution(bool use) {
  static std::atomic<bool> requested{true};
  return requested.exchange(use);
}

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
