#pragma once

// The Win32 and native file calls the Windows file system is made of. Each
// returns 0 or a Windows error code, normalised so that the same fault reads
// the same whichever call met it.
#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace Platform::Win32Files {

// Everything the system lets through: the updater's own handles must not stop
// another program from reading, or a file from being renamed while it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A Windows error code as every call of this layer reports it.
int Normalised(DWORD error);
// GetLastError, normalised.
int LastError();
// A native call's status as a normalised Windows error code.
int FromStatus(NTSTATUS status);

HANDLE ToHandle(FileHandle handle);

// Whether the last component of `path` ends in ".exe", in any case.
bool HasExeExtension(const std::wstring& path);

// Windows has no permission bits: the read-only attribute is the absence of
// every write bit, folders and ".exe" files count as executable.
void Describe(DWORD attributes, uint64_t size, const std::wstring& path, FileStatus* status);

// The access rights the kOpen* flags ask for.
DWORD ToAccess(unsigned flags);

// A security descriptor that lets only the file's owner in, for files created
// with kOpenOwnerOnly.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity() = default;
  ~OwnerOnlySecurity() { LocalFree(descriptor_); }
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  // Null when the descriptor cannot be made (GetLastError says why).
  SECURITY_ATTRIBUTES* Get();

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// Takes a file just opened: keeps it when it is a regular file on a disk and,
// with kOpenNoFollow, not a reparse point; then truncates or goes to the end
// as the flags ask. Closes it on any failure.
int AcceptRegular(HANDLE file, unsigned flags, FileHandle* handle);

// One path component: not empty, no separator, not "." or "..", and no ':'
// (which would name a stream of the file instead of the file).
bool IsComponent(const std::string& name);

// A folder handle that may be listed and walked, and that stops the folder
// from being renamed or deleted while it is held (no FILE_SHARE_DELETE).
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens `name` below `folder` with the native call, which resolves the name
// from the handle and not from a path: the reparse point itself is opened,
// never what it leads to (FILE_OPEN_REPARSE_POINT).
int OpenRelative(FileHandle folder, const std::string& name, ACCESS_MASK access, ULONG share,
                 ULONG disposition, ULONG options, HANDLE* opened,
                 PSECURITY_DESCRIPTOR security = nullptr);

// The attributes of an open file or folder.
int GetAttributes(HANDLE handle, DWORD* attributes);

// Opens the folder `name` below `folder`, refusing a reparse point.
int OpenFolderOnce(FileHandle folder, const std::string& name, HANDLE* opened);

// Windows has no executable attribute: a file runs by its extension. Asking
// for it succeeds on a folder or an ".exe" file, where it holds already, and
// fails elsewhere; clearing it always succeeds.
constexpr int kErrorNotExecutable = ERROR_BAD_EXE_FORMAT;

bool CanBeExecutable(DWORD attributes, const std::wstring& name, uint32_t permissions);

// The attributes a read-only request gives: the read-only flag, the others kept.
DWORD WithPermissions(DWORD attributes, uint32_t permissions);

// Gives an open file the read-only attribute that `permissions` ask for.
int SetHandleAttributes(HANDLE handle, uint32_t permissions);

// The name of an open file, for the executable rule of Describe.
std::wstring NameOf(HANDLE handle);

// The owner of an open file as the number GetEffectiveUserId gives; 0 when the
// handle may not read it.
uint32_t OwnerOf(HANDLE handle);

// Describes an open file; `name` decides the executable bits.
int DescribeHandle(HANDLE handle, const std::wstring& name, FileStatus* status);

// The full path of an open file or folder, in the "\\?\" form.
int FinalPathOf(HANDLE handle, std::wstring* path);

// Renames the open `source` to `name`, relative to the open folder `root`, or
// a full path when `root` is null.
int RenameOpened(HANDLE source, HANDLE root, const std::wstring& name, bool replace);

// Renames the open `source` to `name` in the folder `folder`, named by its path.
int RenameByFolderPath(HANDLE source, FileHandle folder, const std::wstring& name, bool replace);

// Marks an open file or folder for deletion; it goes when the last handle closes.
int DeleteOpened(HANDLE handle);

// Describes the file at `path`; with followLinks a reparse point at the end is
// described by what it leads to.
int Stat(const char* path, bool followLinks, FileStatus* status);

// The folder part of a path, for the volume queries that need an existing
// folder or a root ("C:\").
std::wstring VolumeRoot(const std::wstring& path);

}  // namespace Platform::Win32Files
