#pragma once

// The system error codes tests provoke and expect, as the platform's file
// layer reports them: errno values on Linux, GetLastError values on Windows.
// Each pair means the same fault, and the retryable ones are retryable on both
// (see Platform::IsRetryableError).
// The Windows values are written out: windows.h would turn names like
// DeleteFile into macros in every test that includes this.
#ifndef _WIN32
#include <cerrno>
#endif

namespace SystemError {

#ifdef _WIN32
constexpr int kBusy = 32;            // ERROR_SHARING_VIOLATION, another program holds the file
constexpr int kTextBusy = 33;        // ERROR_LOCK_VIOLATION, a locked range of it
constexpr int kDenied = 5;           // ERROR_ACCESS_DENIED
constexpr int kNotPermitted = 1224;  // ERROR_USER_MAPPED_FILE, a mapped file cannot go
constexpr int kReadOnlyVolume = 19;  // ERROR_WRITE_PROTECT
constexpr int kNotFound = 2;         // ERROR_FILE_NOT_FOUND
constexpr int kExists = 183;         // ERROR_ALREADY_EXISTS
constexpr int kIo = 1117;            // ERROR_IO_DEVICE
constexpr int kNoSpace = 112;        // ERROR_DISK_FULL
constexpr int kInvalid = 87;         // ERROR_INVALID_PARAMETER
constexpr int kIsFolder = 267;       // ERROR_DIRECTORY
constexpr int kNotEmpty = 145;       // ERROR_DIR_NOT_EMPTY
constexpr int kWrongAccess = 5;      // ERROR_ACCESS_DENIED: a read of a write-only handle
constexpr int kTryAgain = 33;        // ERROR_LOCK_VIOLATION
#else
constexpr int kBusy = EBUSY;
constexpr int kTextBusy = ETXTBSY;
constexpr int kDenied = EACCES;
constexpr int kNotPermitted = EPERM;
constexpr int kReadOnlyVolume = EROFS;
constexpr int kNotFound = ENOENT;
constexpr int kExists = EEXIST;
constexpr int kIo = EIO;
constexpr int kNoSpace = ENOSPC;
constexpr int kInvalid = EINVAL;
constexpr int kIsFolder = EISDIR;
constexpr int kNotEmpty = ENOTEMPTY;
constexpr int kWrongAccess = EBADF;
constexpr int kTryAgain = EAGAIN;
#endif

}  // namespace SystemError
