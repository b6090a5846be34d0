#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The one place where files, directories and volumes meet the kernel.
// Every operation returns 0 on success or the errno value (on Windows the
// GetLastError value) of the failing call, so callers never read errno
// themselves. Paths are UTF-8 and may use '\' or '/' as separators; each
// system call gets its native form (on Windows UTF-16, with the "\\?\" prefix
// for paths of MAX_PATH characters or more).
//
// Tests replace the active FileSystem (see ScopedFileSystem) with a
// FileSystemWrapper that overrides the calls it wants to fail; this is how
// permission and disk errors are provoked when the tests run as root.
namespace Platform {

#ifdef _WIN32
using FileHandle = intptr_t;  // a HANDLE; -1 is INVALID_HANDLE_VALUE
#else
using FileHandle = int;
#endif
constexpr FileHandle kInvalidFileHandle = -1;

enum OpenFlags : unsigned {
  kOpenRead = 1u << 0,
  kOpenWrite = 1u << 1,
  kOpenCreate = 1u << 2,    // create the file when it is missing
  kOpenTruncate = 1u << 3,  // empty an existing file
  kOpenAppend = 1u << 4,    // every write goes to the end of the file
  // With kOpenCreate: fail (EEXIST) when anything, a symbolic link too, sits
  // at the name, so the file is never reached through a link.
  kOpenExclusive = 1u << 5,
  // A symbolic link at the name fails with kErrorLink instead of being followed.
  kOpenNoFollow = 1u << 6,
  // With kOpenCreate: a new file is readable and writable by its owner only
  // from the moment it exists (a secret key must never be open to others).
  kOpenOwnerOnly = 1u << 7,
};

enum SeekOrigin : int { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

struct FileStatus {
  bool isDirectory = false;
  bool isRegular = false;
  uint32_t permissions = 0;  // st_mode & 07777
  uint64_t size = 0;
  bool isSymbolicLink = false;  // only GetLinkStatus reports a link itself
  uint32_t owner = 0;           // the owning user (st_uid)
};

struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;  // a symbolic link never counts as a directory
};

struct VolumeSpace {
  uint64_t availableBytes = 0;  // what the caller may still write (f_bavail * f_frsize)
  uint32_t fragmentSize = 0;    // the allocation unit (f_frsize)
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opening a directory fails with EISDIR, as it does on Windows; any other
  // file that is not a regular one (a FIFO, a device) fails with
  // kErrorNotRegular, and the open itself never waits for a FIFO's writer.
  virtual int Open(const char* path, unsigned flags, FileHandle* handle) = 0;
  virtual int Close(FileHandle handle) = 0;
  // One read: fewer bytes than asked is not an error, 0 means end of file.
  virtual int Read(FileHandle handle, void* buffer, size_t count, size_t* done) = 0;
  // Writes everything unless an error stops it; *done tells how far it got.
  virtual int Write(FileHandle handle, const void* buffer, size_t count, size_t* done) = 0;
  virtual int Seek(FileHandle handle, int64_t offset, SeekOrigin origin, uint64_t* position) = 0;
  virtual int GetSize(FileHandle handle, uint64_t* size) = 0;
  // Waits until the file's data and size are on the disk (fsync).
  virtual int Sync(FileHandle handle) = 0;
  // Hints only, whose failure changes nothing: the file will be read from
  // start to end (posix_fadvise), and the data written so far between offset
  // and offset + length may go to the disk now instead of at a later Sync
  // (sync_file_range, without waiting).
  virtual int AdviseSequential(FileHandle handle) = 0;
  virtual int StartWriteback(FileHandle handle, uint64_t offset, uint64_t length) = 0;

  virtual int GetStatus(const char* path, FileStatus* status) = 0;
  virtual int SetPermissions(const char* path, uint32_t permissions) = 0;
  // Replaces an existing destination in one step.
  virtual int Rename(const char* from, const char* to) = 0;
  // Fails with EEXIST when the destination exists.
  virtual int RenameNoReplace(const char* from, const char* to) = 0;
  virtual int Unlink(const char* path) = 0;
  virtual int MakeDirectory(const char* path) = 0;
  virtual int RemoveDirectory(const char* path) = 0;
  // Waits until the directory's entries (a new name, a rename) are on the disk.
  virtual int SyncDirectory(const char* path) = 0;
  // Waits until everything written to the volume holding path, data and
  // names, is on the disk (syncfs): one wait for many files.
  virtual int SyncVolume(const char* path) = 0;
  virtual int CreateSymbolicLink(const char* target, const char* link) = 0;
  // Every entry except "." and "..".
  virtual int ListDirectory(const char* path, std::vector<DirectoryEntry>* entries) = 0;

  virtual int GetVolumeSpace(const char* path, VolumeSpace* space) = 0;
  // The statfs magic number of the file system holding path.
  virtual int GetVolumeType(const char* path, int64_t* magic) = 0;

  // Like GetStatus, but a symbolic link at the end of path is described
  // itself instead of being followed (lstat).
  virtual int GetLinkStatus(const char* path, FileStatus* status) = 0;
  // The absolute form of an existing path with every symbolic link, "." and
  // ".." resolved (realpath).
  virtual int ResolvePath(const char* path, std::string* resolved) = 0;

  // Operations below a held folder, for a tree that others may write (the
  // install). A folder handle comes from OpenFolder or OpenFolderBeneath;
  // the caller owns it and gives it back with Close. `name` is one path
  // component: not empty, no separator, not "." or "..". None of these
  // calls follows a symbolic link, neither at `name` nor on the way: a link
  // met fails with kErrorLink. Nothing is looked up by a path from the root
  // of the system, so a folder swapped for a link at any moment cannot
  // redirect a call; the handle keeps naming the folder that was opened.
  // Handles may be used from any thread; each call is one step of the kernel.

  // The folder at `path` (links on the way are followed: the caller trusts
  // this path).
  virtual int OpenFolder(const char* path, FileHandle* folder) = 0;
  // The folder `relative` below `base` ('/' or '\' between components), a
  // real folder at every step; an empty `relative` opens `base` again.
  virtual int OpenFolderBeneath(FileHandle base, const char* relative, FileHandle* folder) = 0;
  // Opens the regular file `name` as Open does, without blocking on a FIFO:
  // a folder fails with EISDIR, any other special file with
  // kErrorNotRegular. A created file gets the default permissions
  // (0666 less the umask). kOpenExclusive fails with EEXIST when anything is
  // at the name.
  virtual int OpenIn(FileHandle folder, const char* name, unsigned flags, FileHandle* handle) = 0;
  // Describes `name` itself, a link too (isSymbolicLink).
  virtual int GetStatusIn(FileHandle folder, const char* name, FileStatus* status) = 0;
  // Changes the permission bits of `name`; a link at `name` fails with kErrorLink.
  virtual int SetPermissionsIn(FileHandle folder, const char* name, uint32_t permissions) = 0;
  // The same on a file already open, for reading only too: nothing is looked
  // up by name.
  virtual int SetHandlePermissions(FileHandle handle, uint32_t permissions) = 0;
  virtual int GetHandleStatus(FileHandle handle, FileStatus* status) = 0;
  // Moves `fromName` (a link itself, never its target) to `toName`; with
  // replace an existing destination goes in the same step, without it the
  // call fails with EEXIST.
  virtual int RenameIn(FileHandle fromFolder, const char* fromName, FileHandle toFolder,
                       const char* toName, bool replace) = 0;
  // Removes the name (a link itself, never its target; a read-only file
  // too); not a folder.
  virtual int UnlinkIn(FileHandle folder, const char* name) = 0;
  virtual int MakeFolderIn(FileHandle folder, const char* name) = 0;
  // Removes an empty folder; a link at `name` fails with ENOTDIR.
  virtual int RemoveFolderIn(FileHandle folder, const char* name) = 0;
};

// The real kernel.
FileSystem& GetDefaultFileSystem();
// The file system every caller uses: the default unless a test installed another.
FileSystem& GetFileSystem();

// Installs a file system for the lifetime of this object and then puts the
// previous one back.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& replacement);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

// Passes every call to a target; tests derive from it and override only
// the calls they want to change.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  int Open(const char* path, unsigned flags, FileHandle* handle) override;
  int Close(FileHandle handle) override;
  int Read(FileHandle handle, void* buffer, size_t count, size_t* done) override;
  int Write(FileHandle handle, const void* buffer, size_t count, size_t* done) override;
  int Seek(FileHandle handle, int64_t offset, SeekOrigin origin, uint64_t* position) override;
  int GetSize(FileHandle handle, uint64_t* size) override;
  int Sync(FileHandle handle) override;
  int AdviseSequential(FileHandle handle) override;
  int StartWriteback(FileHandle handle, uint64_t offset, uint64_t length) override;
  int GetStatus(const char* path, FileStatus* status) override;
  int SetPermissions(const char* path, uint32_t permissions) override;
  int Rename(const char* from, const char* to) override;
  int RenameNoReplace(const char* from, const char* to) override;
  int Unlink(const char* path) override;
  int MakeDirectory(const char* path) override;
  int RemoveDirectory(const char* path) override;
  int SyncDirectory(const char* path) override;
  int SyncVolume(const char* path) override;
  int CreateSymbolicLink(const char* target, const char* link) override;
  int ListDirectory(const char* path, std::vector<DirectoryEntry>* entries) override;
  int GetVolumeSpace(const char* path, VolumeSpace* space) override;
  int GetVolumeType(const char* path, int64_t* magic) override;
  int GetLinkStatus(const char* path, FileStatus* status) override;
  int ResolvePath(const char* path, std::string* resolved) override;
  int OpenFolder(const char* path, FileHandle* folder) override;
  int OpenFolderBeneath(FileHandle base, const char* relative, FileHandle* folder) override;
  int OpenIn(FileHandle folder, const char* name, unsigned flags, FileHandle* handle) override;
  int GetStatusIn(FileHandle folder, const char* name, FileStatus* status) override;
  int SetPermissionsIn(FileHandle folder, const char* name, uint32_t permissions) override;
  int SetHandlePermissions(FileHandle handle, uint32_t permissions) override;
  int GetHandleStatus(FileHandle handle, FileStatus* status) override;
  int RenameIn(FileHandle fromFolder, const char* fromName, FileHandle toFolder, const char* toName,
               bool replace) override;
  int UnlinkIn(FileHandle folder, const char* name) override;
  int MakeFolderIn(FileHandle folder, const char* name) override;
  int RemoveFolderIn(FileHandle folder, const char* name) override;

 private:
  FileSystem& target_;
};

// True for the errors that may pass when another program lets go of a file
// (EBUSY, ETXTBSY, EINTR, EAGAIN) and for permission errors; the 100 ms
// retry loops retry these and give up at once on any other error.
bool IsRetryableError(int error);

// Named errno values the layers above need to tell apart.
extern const int kErrorExists;    // EEXIST
extern const int kErrorNotFound;  // ENOENT: no such file or folder
extern const int kErrorInvalid;   // EINVAL
extern const int kErrorNoSpace;   // ENOSPC
extern const int kErrorIo;        // EIO: the disk lost a write
extern const int kErrorLink;      // ELOOP: a symbolic link where none may be
// A FIFO, device or socket where a regular file must be (ENXIO).
extern const int kErrorNotRegular;

// Whether the kernel's one-call resolution below a folder (openat2) is used;
// off, OpenFolderBeneath walks one component at a time. Both must hold the
// same guarantees; tests run each. Returns the previous setting.
bool UseBeneathResolution(bool use);

}  // namespace Platform
