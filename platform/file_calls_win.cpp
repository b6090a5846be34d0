/*
 * Wraps the Win32 and native file calls that the Windows file layer is built on, each returning 0
 * or a Windows error code passed through Normalised, so one fault reads the same from whichever
 * call met it. Names are opened relative to a held folder handle with OpenRelative and then
 * checked by OpenFolderOnce or AcceptRegular. Once open, a file is described, renamed or deleted
 * through its handle, so its name is not looked up a second time. Describe maps attributes and the
 * .exe rule onto POSIX-style permission bits, and WithPermissions maps those bits back onto the
 * read-only flag.
 */
#include "platform/file_calls_win.h"

#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/security_id_win.h"
#include "platform/wide_text_win.h"

namespace Platform::Win32Files {

// Folds codes that mean the same fault into one, so callers compare against a single value.
int Normalised(DWORD error) {
  switch (error) {
    // Mapping success to a failure keeps a failed call from returning 0, which every caller reads
    // as success.
    case ERROR_SUCCESS:
      return ERROR_GEN_FAILURE;  // a failure that set no code
    case ERROR_FILE_EXISTS:
      return ERROR_ALREADY_EXISTS;
    case ERROR_PATH_NOT_FOUND:  // a missing folder on the way: the name is not there either
      return ERROR_FILE_NOT_FOUND;
    case ERROR_HANDLE_DISK_FULL:
      return ERROR_DISK_FULL;
    default:
      return static_cast<int>(error);
  }
}

int LastError() { return Normalised(GetLastError()); }

// Goes through RtlNtStatusToDosError first, so native and Win32 failures share the same codes.
int FromStatus(NTSTATUS status) { return Normalised(RtlNtStatusToDosError(status)); }

HANDLE ToHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

bool HasExeExtension(const std::wstring& path) {
  // The last dot or backslash decides. In "C:\a.b\run" it is the backslash, so the result is
  // false. In "setup.EXE" the dot starts ".EXE", which compares equal ignoring case.
  const size_t dot = path.find_last_of(L".\\");
  return dot != std::wstring::npos && path[dot] == L'.' &&
         CompareStringOrdinal(path.c_str() + dot, -1, L".exe", -1, TRUE) == CSTR_EQUAL;
}

void Describe(DWORD attributes, uint64_t size, const std::wstring& path, FileStatus* status) {
  const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  status->isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A device counts as neither a regular file nor a folder.
  status->isRegular = !status->isDirectory && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
  status->isSymbolicLink = reparse;
  // Example: a read-only "tool.exe" gets 0444 | 0111 = 0555, and a writable folder gets 0777.
  uint32_t permissions = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (status->isDirectory || HasExeExtension(path)) permissions |= 0111;
  status->permissions = permissions;
  // A folder reports size 0 whatever size the file system gives.
  status->size = status->isDirectory ? 0 : size;
}

DWORD ToAccess(unsigned flags) {
  DWORD access = 0;
  if (flags & kOpenRead) access |= GENERIC_READ;
  // Append asks for FILE_APPEND_DATA instead of GENERIC_WRITE, so the handle can only add at the
  // end, and kOpenWrite is then not used.
  if (flags & kOpenAppend) {
    access |= FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES;
  } else if (flags & kOpenWrite) {
    access |= GENERIC_WRITE;
  }
  return access;
}

SECURITY_ATTRIBUTES* OwnerOnlySecurity::Get() {
  // Protected DACL: full access for the SID that will own the file, nothing
  // inherited. Named outright, not as OWNER RIGHTS ("OW"), which Wine maps
  // to no access at all: a file its own creator could neither read nor delete.
  LPWSTR owner = nullptr;
  // The SID string is needed to build the SDDL text; the call allocates it, and it is freed right
  // after use.
  if (!ConvertSidToStringSidW(ProcessOwnerId(), &owner)) return nullptr;
  const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(owner) + L")";
  LocalFree(owner);
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor_, nullptr)) {
    return nullptr;
  }
  // descriptor_ stays owned by this object and is freed in its destructor, so the returned
  // attributes are valid only while the object lives; handles made with them are not inherited.
  attributes_ = {sizeof attributes_, descriptor_, FALSE};
  return &attributes_;
}

int AcceptRegular(HANDLE file, unsigned flags, FileHandle* handle) {
  BY_HANDLE_FILE_INFORMATION info;
  int error = 0;
  // The checks run in order and the first failure wins, so a handle that is not on a disk fails
  // before any attribute is read.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    error = kErrorNotRegular;  // CON, NUL, COM1, a pipe
  } else if (!GetFileInformationByHandle(file, &info)) {
    error = LastError();
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // Only reached with FILE_FLAG_OPEN_REPARSE_POINT: the link itself is open.
    error = (flags & kOpenExclusive) ? kErrorExists : kErrorLink;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    error = ERROR_DIRECTORY;
  } else if ((flags & kOpenTruncate) && !SetEndOfFile(file)) {
    error = LastError();
  } else if (flags & kOpenAppend) {
    // Moving the pointer to the end once puts the first write after the existing data.
    LARGE_INTEGER end = {};
    if (!SetFilePointerEx(file, end, nullptr, FILE_END)) error = LastError();
  }
  // Every failure closes the handle here, so the caller owns it only when 0 is returned.
  if (error != 0) {
    CloseHandle(file);
    return error;
  }
  *handle = reinterpret_cast<FileHandle>(file);
  return 0;
}

bool IsComponent(const std::string& name) {
  // Example: "a:b" is rejected because the ':' would name a stream, while "a.b" is accepted.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos;
}

int OpenRelative(FileHandle folder, const std::string& name, ACCESS_MASK access, ULONG share,
                 ULONG disposition, ULONG options, HANDLE* opened, PSECURITY_DESCRIPTOR security) {
  *opened = INVALID_HANDLE_VALUE;
  std::wstring wide = ToWide(name);
  UNICODE_STRING objectName;
  objectName.Buffer = wide.data();
  // UNICODE_STRING lengths are in bytes and the name carries no terminator, so "ab" gives a Length
  // of 4.
  objectName.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  objectName.MaximumLength = objectName.Length;
  OBJECT_ATTRIBUTES attributes;
  // The name is resolved from the folder handle passed as the root, case-insensitively as Win32
  // paths are.
  InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, ToHandle(folder),
                             security);
  IO_STATUS_BLOCK io;
  HANDLE handle = nullptr;
  // FILE_OPEN_REPARSE_POINT is added to every caller's options, so a link at the name is opened
  // itself.
  const NTSTATUS status =
      NtCreateFile(&handle, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                   disposition, options | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  // Any status below zero fails NT_SUCCESS and comes back as a Windows code, leaving *opened at
  // INVALID_HANDLE_VALUE.
  if (status < 0) return FromStatus(status);
  *opened = handle;
  return 0;
}

int GetAttributes(HANDLE handle, DWORD* attributes) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return LastError();
  }
  *attributes = basic.FileAttributes;
  return 0;
}

int OpenFolderOnce(FileHandle folder, const std::string& name, HANDLE* opened) {
  HANDLE next;
  // FILE_DIRECTORY_FILE makes the open fail when the name is a file rather than a folder.
  int error = OpenRelative(folder, name, kFolderAccess, kFolderShare, FILE_OPEN,
                           FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, &next);
  if (error != 0) return error;
  DWORD attributes = 0;
  error = GetAttributes(next, &attributes);
  // Because OpenRelative opens a reparse point itself, a link or junction at the name shows up
  // here as an attribute and is refused with kErrorLink. The handle is closed on any failure.
  if (error == 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) error = kErrorLink;
  if (error != 0) {
    CloseHandle(next);
    return error;
  }
  *opened = next;
  return 0;
}

bool CanBeExecutable(DWORD attributes, const std::wstring& name, uint32_t permissions) {
  // Example: 0755 on "run.sh" fails, 0755 on "run.exe" or on a folder passes, and 0644 passes
  // anywhere.
  return (permissions & 0111) == 0 || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
         HasExeExtension(name);
}

DWORD WithPermissions(DWORD attributes, uint32_t permissions) {
  // Example: 0444 sets the read-only flag and 0644 clears it; every other attribute is kept.
  DWORD wanted = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  if ((permissions & 0222) == 0) wanted |= FILE_ATTRIBUTE_READONLY;
  return wanted;
}

int SetHandleAttributes(HANDLE handle, uint32_t permissions) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return LastError();
  }
  const DWORD wanted = WithPermissions(basic.FileAttributes, permissions);
  // Nothing is written when the attribute already matches.
  if (wanted == basic.FileAttributes) return 0;
  // Zero times leave the file's times as they are.
  FILE_BASIC_INFO change = {};
  // A FileAttributes of zero would mean no change, so clearing the only flag sends
  // FILE_ATTRIBUTE_NORMAL instead.
  change.FileAttributes = wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted;
  if (!SetFileInformationByHandle(handle, FileBasicInfo, &change, sizeof change)) {
    return LastError();
  }
  return 0;
}

std::wstring NameOf(HANDLE handle) {
  // Asked for every file described: most names fit the first buffer, and
  // only a longer one is asked again in a larger one.
  constexpr size_t kLargest = sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t);
  // The first buffer holds MAX_PATH characters. Each retry doubles it up to kLargest, and past
  // that the name is given up.
  std::vector<char> buffer(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t));
  for (;;) {
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
    if (GetFileInformationByHandleEx(handle, FileNameInfo, info,
                                     static_cast<DWORD>(buffer.size()))) {
      // FileNameLength is in bytes and the name is not terminated.
      return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_MORE_DATA && error != ERROR_INSUFFICIENT_BUFFER) ||
        buffer.size() >= kLargest) {
      // Any other error, or a name too long even for kLargest, gives an empty name, which
      // HasExeExtension treats as not executable.
      return {};
    }
    buffer.resize(std::min(buffer.size() * 2, kLargest));
  }
}

uint32_t OwnerOf(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Only the owner is asked for. The owner SID points into the descriptor, so it is read before
  // the descriptor is freed.
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    // A handle without READ_CONTROL, or any other failure, reports owner 0.
    return 0;
  }
  const uint32_t number = FileOwnerNumber(owner);
  LocalFree(descriptor);
  return number;
}

int DescribeHandle(HANDLE handle, const std::wstring& name, FileStatus* status) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return LastError();
  // Example: an nFileSizeHigh of 1 and an nFileSizeLow of 0 give 4294967296.
  Describe(info.dwFileAttributes, (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow, name,
           status);
  status->owner = OwnerOf(handle);
  return 0;
}

int FinalPathOf(HANDLE handle, std::wstring* path) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    // On success the length leaves out the terminator. When the buffer is too small, Windows
    // returns the size it needs including the terminator, so a length equal to the buffer size
    // also means a retry.
    const DWORD length =
        GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    // Too small a buffer: Windows says the size it needs, Wine says ERROR_MORE_DATA.
    const bool more = length >= buffer.size() || (length == 0 && GetLastError() == ERROR_MORE_DATA);
    if (length == 0 && !more) return LastError();
    if (!more) {
      path->assign(buffer.data(), length);
      return 0;
    }
    // Growth stops once the buffer passes 32768 characters.
    if (buffer.size() > 32768) return ERROR_FILENAME_EXCED_RANGE;
    // Example: a 300-character path in the 261-slot buffer returns 301, so the buffer grows to
    // max(302, 522) = 522.
    buffer.resize(std::max<size_t>(length + 1, buffer.size() * 2));
  }
}

int RenameOpened(HANDLE source, HANDLE root, const std::wstring& name, bool replace) {
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  // A non-null root makes the name relative to that open folder.
  info->RootDirectory = root;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  // The name is copied without a terminator; FileNameLength, in bytes, marks where it ends.
  name.copy(info->FileName, name.size());
  if (!SetFileInformationByHandle(source, FileRenameInfo, info,
                                  static_cast<DWORD>(buffer.size()))) {
    return LastError();
  }
  return 0;
}

int RenameByFolderPath(HANDLE source, FileHandle folder, const std::wstring& name, bool replace) {
  std::wstring target;
  const int error = FinalPathOf(ToHandle(folder), &target);
  if (error != 0) return error;
  // A full path is built from the folder's final path and the name, and passed with no root.
  return RenameOpened(source, nullptr, target + L"\\" + name, replace);
}

int DeleteOpened(HANDLE handle) {
  // Sets DeleteFile to TRUE; the name stays until the last handle closes.
  FILE_DISPOSITION_INFO disposition = {TRUE};
  if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
    return LastError();
  }
  return 0;
}

int Stat(const char* path, bool followLinks, FileStatus* status) {
  const std::wstring wide = ToWidePath(path);
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open folders as well as files.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!followLinks) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  // Only the rights to read attributes and security are asked for, with every sharing mode, so the
  // call reads no data and stands in no one's way.
  HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  const int error = DescribeHandle(handle, wide, status);
  CloseHandle(handle);
  // A followed result never reports a link, since only GetLinkStatus may.
  if (error == 0 && followLinks) status->isSymbolicLink = false;
  return error;
}

std::wstring VolumeRoot(const std::wstring& path) {
  wchar_t root[MAX_PATH + 1];
  // On failure the path itself is returned for the volume query to try.
  if (GetVolumePathNameW(path.c_str(), root, MAX_PATH + 1)) return root;
  return path;
}

}  // namespace Platform::Win32Files
