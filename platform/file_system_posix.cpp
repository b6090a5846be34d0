/*
 * Implements FileSystem on Linux with POSIX and Linux system calls, returning 0 or an errno value;
 * most methods turn backslashes into '/' first. Path methods resolve names from the current
 * directory. The "In" and "Beneath" methods work relative to an open folder descriptor, accept
 * only single names and do not follow links. Every file open goes through OpenRelative, which
 * opens non-blocking and keeps only regular files through AcceptRegular. OpenFolderBeneath tries
 * one openat2 call while UseBeneathResolution allows it, and walks component by component when the
 * kernel leaves the answer open.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace Platform {

// Portable error names map onto errno values; kErrorNotRegular matches the ENXIO that
// AcceptRegular returns for FIFOs, devices and sockets.
const int kErrorExists = EEXIST;
const int kErrorNotFound = ENOENT;
const int kErrorInvalid = EINVAL;
const int kErrorNoSpace = ENOSPC;
const int kErrorIo = EIO;
const int kErrorLink = ELOOP;
const int kErrorNotRegular = ENXIO;

namespace {

// Windows accepts both separators; Linux only '/'.
std::string NativePath(const char* path) {
  // A null path is treated as an empty one.
  std::string native(path ? path : "");
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

// If a call fails but leaves errno at 0, the result is EIO, so a failure is never reported as 0.
int LastError() { return errno != 0 ? errno : EIO; }

void Describe(const struct stat& info, FileStatus* status) {
  status->isDirectory = S_ISDIR(info.st_mode);
  status->isRegular = S_ISREG(info.st_mode);
  status->isSymbolicLink = S_ISLNK(info.st_mode);
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
  status->permissions = info.st_mode & 07777;
  status->size = static_cast<uint64_t>(info.st_size);
  status->owner = info.st_uid;
}

// A successful exclusive create has made a new regular file: nothing else
// can be at the name, so there is nothing to look at afterwards.
bool CreatesFresh(unsigned flags) { return (flags & kOpenCreate) && (flags & kOpenExclusive); }

// Non-blocking: opening a FIFO must not wait for its writer; the descriptor
// is made blocking again once it is known to be a regular file.
int ToNativeFlags(unsigned flags) {
  // For example, write, create and exclusive give O_CLOEXEC|O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW
  // without O_NONBLOCK. A plain read gives O_CLOEXEC|O_NONBLOCK|O_RDONLY.
  int native = CreatesFresh(flags) ? O_CLOEXEC : O_CLOEXEC | O_NONBLOCK;
  if ((flags & kOpenRead) && (flags & kOpenWrite)) {
    native |= O_RDWR;
  } else if (flags & kOpenWrite) {
    native |= O_WRONLY;
  } else {
    // Read-only is also the result when neither access bit is set; callers reject that case before
    // this point.
    native |= O_RDONLY;
  }
  if (flags & kOpenCreate) native |= O_CREAT;
  if (flags & kOpenTruncate) native |= O_TRUNC;
  if (flags & kOpenAppend) native |= O_APPEND;
  if (flags & kOpenExclusive) native |= O_EXCL | O_NOFOLLOW;
  if (flags & kOpenNoFollow) native |= O_NOFOLLOW;
  return native;
}

// Takes a descriptor just opened non-blocking: keeps it when it is a regular
// file (made blocking), closes it otherwise. O_TRUNC on a FIFO or device has
// done nothing harmful; the kernel ignores it there.
int AcceptRegular(int fd, FileHandle* handle) {
  // The checks run in order: a folder gives EISDIR and any other non-regular type gives ENXIO. On
  // every error the descriptor is closed, so the caller never owns it.
  struct stat info;
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = LastError();
  } else if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    error = ENXIO;
  } else {
    // Only O_NONBLOCK is cleared, so other status flags such as O_APPEND survive.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) error = LastError();
  }
  if (error != 0) {
    ::close(fd);
    return error;
  }
  *handle = fd;
  return 0;
}

bool IsComponent(const std::string& name) {
  // Accepts exactly one name: "", ".", ".." and "a/b" are all rejected.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Defaults to trying openat2. Relaxed order is enough because only the flag itself is read.
std::atomic<bool> g_beneathResolution{true};

// With O_NOFOLLOW, a link at the final name fails instead of being followed.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Retries on EINTR and returns -1 with errno set on any other failure.
int OpenFolderOnce(int base, const char* name) {
  int fd;
  do {
    fd = ::openat(base, name, kFolderFlags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// One component at a time, never through a link: the way every kernel can.
int WalkBeneath(int base, const std::string& relative, FileHandle* folder) {
  // Works on a duplicate, so closing the current folder at each step never closes the caller's
  // base. An empty path returns this duplicate unchanged.
  int current = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
  if (current < 0) return LastError();
  // Trace for "a/b/": "a" is opened, then "b", then start passes the end and the loop stops. For
  // "a//b" the empty middle name gives EINVAL.
  for (size_t start = 0; start < relative.size();) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string name = relative.substr(start, end - start);
    start = end + 1;
    if (!IsComponent(name)) {
      ::close(current);
      return EINVAL;
    }
    const int next = OpenFolderOnce(current, name.c_str());
    int error = next < 0 ? LastError() : 0;
    // O_NOFOLLOW with O_DIRECTORY calls a link "not a folder"; say what it is.
    struct stat info;
    // The fstatat runs before current is closed, because name is relative to it.
    if (error == ENOTDIR && ::fstatat(current, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
      error = ELOOP;
    }
    ::close(current);
    // current is already closed, so an error here leaves no descriptor open.
    if (next < 0) return error;
    current = next;
  }
  *folder = current;
  return 0;
}

// The kernel resolves the whole path in one call and refuses any link and
// any step above `base`. ENOSYS (older kernel), EPERM (a filter) and EAGAIN
// (a concurrent rename seen) leave the answer to the walk.
int ResolveBeneath(int base, const std::string& relative, FileHandle* folder, bool* decided) {
  *decided = false;
  // Zeroed so that unused fields, including the mode, are 0, which the kernel requires when
  // nothing is created.
  struct open_how how = {};
  how.flags = kFolderFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    // The struct size goes with the call so the kernel can check which layout it was given.
    fd = ::syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  // ENOTDIR may be a link refused by O_NOFOLLOW or a file on the way: the
  // walk tells which.
  if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == EAGAIN || errno == E2BIG ||
                 errno == ENOTDIR)) {
    return 0;
  }
  *decided = true;
  // EXDEV: the way left `base`, which only a link can do here ("..", the
  // other way, is refused before).
  if (fd < 0) return errno == EXDEV ? ELOOP : LastError();
  *folder = static_cast<FileHandle>(fd);
  return 0;
}

class PosixFileSystem final : public FileSystem {
 public:
  int Open(const char* path, unsigned flags, FileHandle* handle) override {
    *handle = kInvalidFileHandle;
    // Neither read nor write gives EINVAL before the path is touched, so nothing is created.
    if ((flags & (kOpenRead | kOpenWrite)) == 0) return EINVAL;
    return OpenRelative(AT_FDCWD, NativePath(path).c_str(), flags, handle);
  }

  int Close(FileHandle handle) override {
    // A close interrupted by a signal has still released the descriptor.
    if (::close(handle) != 0 && errno != EINTR) return LastError();
    return 0;
  }

  // A single read may return fewer bytes than asked; done == 0 with result 0 means end of file.
  int Read(FileHandle handle, void* buffer, size_t count, size_t* done) override {
    *done = 0;
    ssize_t got;
    do {
      got = ::read(handle, buffer, count);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return LastError();
    *done = static_cast<size_t>(got);
    return 0;
  }

  int Write(FileHandle handle, const void* buffer, size_t count, size_t* done) override {
    *done = 0;
    const char* bytes = static_cast<const char*>(buffer);
    // Repeats until every byte is written. On an error, done tells how many bytes already went
    // out.
    while (*done < count) {
      ssize_t put = ::write(handle, bytes + *done, count - *done);
      if (put < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      // A write that makes no progress is reported as ENOSPC rather than retried for ever.
      if (put == 0) return ENOSPC;
      *done += static_cast<size_t>(put);
    }
    return 0;
  }

  int Seek(FileHandle handle, int64_t offset, SeekOrigin origin, uint64_t* position) override {
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // The range check comes first because origin indexes kWhence, which lists Begin, Current and
    // End in that order.
    if (origin < kSeekBegin || origin > kSeekEnd) return EINVAL;
    off_t result = ::lseek(handle, static_cast<off_t>(offset), kWhence[origin]);
    if (result < 0) return LastError();
    *position = static_cast<uint64_t>(result);
    return 0;
  }

  int GetSize(FileHandle handle, uint64_t* size) override {
    struct stat info;
    if (::fstat(handle, &info) != 0) return LastError();
    *size = static_cast<uint64_t>(info.st_size);
    return 0;
  }

  int Sync(FileHandle handle) override {
    if (::fsync(handle) != 0) return LastError();
    return 0;
  }

  int AdviseSequential(FileHandle handle) override {
    // posix_fadvise returns its error number instead of setting errno, so the result is passed
    // through as it is.
    return ::posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
  }

  int StartWriteback(FileHandle handle, uint64_t offset, uint64_t length) override {
    // Starts writeback of the range without waiting for it to finish.
    if (::sync_file_range(handle, static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE) != 0) {
      return LastError();
    }
    return 0;
  }

  int GetStatus(const char* path, FileStatus* status) override {
    struct stat info;
    // stat follows links; GetLinkStatus uses lstat to describe the link itself.
    if (::stat(NativePath(path).c_str(), &info) != 0) return LastError();
    Describe(info, status);
    return 0;
  }

  int SetPermissions(const char* path, uint32_t permissions) override {
    if (::chmod(NativePath(path).c_str(), permissions & 07777) != 0) return LastError();
    return 0;
  }

  int Rename(const char* from, const char* to) override {
    if (::rename(NativePath(from).c_str(), NativePath(to).c_str()) != 0) return LastError();
    return 0;
  }

  int RenameNoReplace(const char* from, const char* to) override {
    // RENAME_NOREPLACE makes the call fail with EEXIST when `to` exists, instead of replacing it.
    if (::renameat2(AT_FDCWD, NativePath(from).c_str(), AT_FDCWD, NativePath(to).c_str(),
                    RENAME_NOREPLACE) != 0) {
      return LastError();
    }
    return 0;
  }

  int Unlink(const char* path) override {
    if (::unlink(NativePath(path).c_str()) != 0) return LastError();
    return 0;
  }

  int MakeDirectory(const char* path) override {
    // 0777 is reduced by the process umask.
    if (::mkdir(NativePath(path).c_str(), 0777) != 0) return LastError();
    return 0;
  }

  int RemoveDirectory(const char* path) override {
    if (::rmdir(NativePath(path).c_str()) != 0) return LastError();
    return 0;
  }

  int SyncDirectory(const char* path) override {
    // O_DIRECTORY makes a path that is not a folder fail with ENOTDIR.
    int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError();
    int error = ::fsync(fd) != 0 ? LastError() : 0;
    ::close(fd);
    return error;
  }

  int SyncVolume(const char* path) override {
    // Any file of the volume will do; a FIFO there must not stall the flush.
    int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return LastError();
    int error = ::syncfs(fd) != 0 ? LastError() : 0;
    ::close(fd);
    return error;
  }

  int CreateSymbolicLink(const char* target, const char* link) override {
    if (::symlink(NativePath(target).c_str(), NativePath(link).c_str()) != 0) return LastError();
    return 0;
  }

  int ListDirectory(const char* path, std::vector<DirectoryEntry>* entries) override {
    // Emptied first. If readdir fails part way, the entries read so far are kept and the error is
    // returned.
    entries->clear();
    std::string native = NativePath(path);
    DIR* dir = ::opendir(native.c_str());
    if (dir == nullptr) return LastError();
    int error = 0;
    for (;;) {
      // readdir returns null both at the end and on error; resetting errno lets error == 0 mean
      // the end.
      errno = 0;
      struct dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        error = errno;
        break;
      }
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // Only DT_DIR counts, so a link is never reported as a folder, even a link to one. The
      // DT_UNKNOWN fallback uses no-follow for the same rule.
      bool isDirectory = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat info;
        isDirectory = ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISDIR(info.st_mode);
      }
      entries->push_back({std::move(name), isDirectory});
    }
    ::closedir(dir);
    return error;
  }

  int GetVolumeSpace(const char* path, VolumeSpace* space) override {
    struct statvfs info;
    if (::statvfs(NativePath(path).c_str(), &info) != 0) return LastError();
    // The product is taken in 64 bits: for example, 1000 free fragments of 4096 bytes give
    // 4096000.
    space->availableBytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    space->fragmentSize = static_cast<uint32_t>(info.f_frsize);
    return 0;
  }

  int GetVolumeType(const char* path, int64_t* magic) override {
    struct statfs info;
    if (::statfs(NativePath(path).c_str(), &info) != 0) return LastError();
    *magic = static_cast<int64_t>(info.f_type);
    return 0;
  }

  int GetLinkStatus(const char* path, FileStatus* status) override {
    struct stat info;
    if (::lstat(NativePath(path).c_str(), &info) != 0) return LastError();
    Describe(info, status);
    return 0;
  }

  int ResolvePath(const char* path, std::string* resolved) override {
    // With a null buffer realpath allocates the result, which must be freed. On failure `resolved`
    // is left as it was.
    char* absolute = ::realpath(NativePath(path).c_str(), nullptr);
    if (absolute == nullptr) return LastError();
    resolved->assign(absolute);
    std::free(absolute);
    return 0;
  }

  int OpenFolder(const char* path, FileHandle* folder) override {
    *folder = kInvalidFileHandle;
    int fd;
    do {
      // Unlike OpenFolderBeneath, this follows links anywhere in the path.
      fd = ::open(NativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return LastError();
    *folder = fd;
    return 0;
  }

  int OpenFolderBeneath(FileHandle base, const char* relative, FileHandle* folder) override {
    *folder = kInvalidFileHandle;
    std::string native = NativePath(relative);
    // Both "." and "" return a duplicate of base through the walk.
    if (native == ".") native.clear();  // `base` itself, as an empty path
    if (native.empty()) return WalkBeneath(base, native, folder);
    // An absolute path is refused; so is "\\x", which NativePath turns into "/x".
    if (native.front() == '/') return EINVAL;
    if (g_beneathResolution.load(std::memory_order_relaxed)) {
      bool decided = false;
      const int error = ResolveBeneath(base, native, folder, &decided);
      // When decided is false the kernel gave no verdict, and the walk answers instead.
      if (decided) return error;
    }
    return WalkBeneath(base, native, folder);
  }

  int OpenIn(FileHandle folder, const char* name, unsigned flags, FileHandle* handle) override {
    *handle = kInvalidFileHandle;
    // Only a single name is accepted. kOpenNoFollow is forced, so a link at that name fails with
    // ELOOP instead of being opened.
    if (!IsComponent(name ? name : "")) return EINVAL;
    return OpenRelative(folder, name, flags | kOpenNoFollow, handle);
  }

  int GetStatusIn(FileHandle folder, const char* name, FileStatus* status) override {
    if (!IsComponent(name ? name : "")) return EINVAL;
    struct stat info;
    // AT_SYMLINK_NOFOLLOW makes a link at name be described as a link.
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
    Describe(info, status);
    return 0;
  }

  int SetPermissionsIn(FileHandle folder, const char* name, uint32_t permissions) override {
    if (!IsComponent(name ? name : "")) return EINVAL;
    // The C library refuses a link here (EOPNOTSUPP) instead of following it.
    if (::fchmodat(folder, name, permissions & 07777, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == EOPNOTSUPP ? ELOOP : LastError();
    }
    return 0;
  }

  int SetHandlePermissions(FileHandle handle, uint32_t permissions) override {
    if (::fchmod(handle, permissions & 07777) != 0) return LastError();
    return 0;
  }

  int GetHandleStatus(FileHandle handle, FileStatus* status) override {
    struct stat info;
    if (::fstat(handle, &info) != 0) return LastError();
    Describe(info, status);
    return 0;
  }

  int RenameIn(FileHandle fromFolder, const char* fromName, FileHandle toFolder, const char* toName,
               bool replace) override {
    if (!IsComponent(fromName ? fromName : "") || !IsComponent(toName ? toName : "")) {
      return EINVAL;
    }
    // With replace false, an existing toName gives EEXIST.
    if (::renameat2(fromFolder, fromName, toFolder, toName, replace ? 0 : RENAME_NOREPLACE) != 0) {
      return LastError();
    }
    return 0;
  }

  int UnlinkIn(FileHandle folder, const char* name) override {
    if (!IsComponent(name ? name : "")) return EINVAL;
    // A flags value of 0 removes files and links but not folders; RemoveFolderIn uses AT_REMOVEDIR
    // for those.
    if (::unlinkat(folder, name, 0) != 0) return LastError();
    return 0;
  }

  int MakeFolderIn(FileHandle folder, const char* name) override {
    if (!IsComponent(name ? name : "")) return EINVAL;
    if (::mkdirat(folder, name, 0777) != 0) return LastError();
    return 0;
  }

  int RemoveFolderIn(FileHandle folder, const char* name) override {
    if (!IsComponent(name ? name : "")) return EINVAL;
    if (::unlinkat(folder, name, AT_REMOVEDIR) != 0) return LastError();
    return 0;
  }

 private:
  // Shared by Open, which passes AT_FDCWD, and OpenIn. Every failure leaves *handle as
  // kInvalidFileHandle. kOpenOwnerOnly creates the file with mode 0600 before the umask.
  static int OpenRelative(int folder, const char* path, unsigned flags, FileHandle* handle) {
    *handle = kInvalidFileHandle;
    if ((flags & (kOpenRead | kOpenWrite)) == 0) return EINVAL;
    int fd;
    do {
      fd = ::openat(folder, path, ToNativeFlags(flags), (flags & kOpenOwnerOnly) ? 0600 : 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return LastError();
    // Only an exclusive create skips the check, because the file it made is new; every other open
    // must prove the file is regular.
    if (!CreatesFresh(flags)) return AcceptRegular(fd, handle);
    *handle = fd;
    return 0;
  }
};

}  // namespace

bool UseBeneathResolution(bool use) {
  // Returns the previous setting so that a caller can restore it later.
  return g_beneathResolution.exchange(use, std::memory_order_relaxed);
}

FileSystem& GetDefaultFileSystem() {
  // One instance, built on first use; C++ makes that construction thread-safe.
  static PosixFileSystem posix;
  return posix;
}

// Treats busy, interrupted and permission errors as worth retrying; every other code, including 0,
// is not.
bool IsRetryableError(int error) {
  switch (error) {
    case EBUSY:
    case ETXTBSY:
    case EINTR:
    case EAGAIN:
    case EACCES:
    case EPERM:
      return true;
    default:
      return false;
  }
}

}  // namespace Platform
