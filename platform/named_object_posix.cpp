/*
 * Implements the cross-process lock on POSIX as an exclusive, non-blocking flock on NAME.lock in a
 * folder chosen from the environment. Create calls Close first, so one object holds at most one
 * lock. It keeps the descriptor in descriptor_ only when the lock was taken, and Close unlocks and
 * closes it.
 */
#include "platform/named_object.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/environment.h"

namespace Platform {

const char* const kRootLockFolder = "/run/halcyon";

namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kLockFileMode = 0644;

// root's own folder: a real folder of root's, writable by nobody else.
bool PrepareRootFolder() {
  // EEXIST is accepted so an existing folder is reused; what is there is then checked through a
  // descriptor rather than the path.
  if (::mkdir(kRootLockFolder, kFolderMode) != 0 && errno != EEXIST) return false;
  // O_NOFOLLOW with O_DIRECTORY makes a link or non-folder planted at that name fail to open.
  const int fd = ::open(kRootLockFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool usable = ::fstat(fd, &info) == 0 && info.st_uid == 0;
  // Any other mode, such as 0777, is set back to 0755; a failed fchmod makes the folder unusable.
  if (usable && (info.st_mode & 07777) != kFolderMode) usable = ::fchmod(fd, kFolderMode) == 0;
  ::close(fd);
  return usable;
}

// Whether users other than this one may add or replace names in the folder.
bool IsSharedFolder(const std::string& folder) {
  struct stat info;
  // A folder that cannot be inspected counts as shared.
  if (::stat(folder.c_str(), &info) != 0) return true;
  return info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

std::string LockPath(const std::string& folder, const std::string& name) {
  return folder + "/" + name + ".lock";
}

}  // namespace

std::string NamedObjectFolder() {
  std::string folder;
  for (const char* name : {"HALCYON_LOCK_DIR", "XDG_RUNTIME_DIR"}) {
    if (GetEnvironmentValue(name, &folder) && !folder.empty()) return folder;
  }
  return ::geteuid() == 0 ? kRootLockFolder : "/tmp";
}

std::string NamedObjectPath(const std::string& name) { return LockPath(NamedObjectFolder(), name); }

NamedObject::CreateResult NamedObject::Create(const std::string& name, Owner owner) {
  Close();
  const std::string folder = NamedObjectFolder();
  // Only root's default folder is prepared; folders from the variables are used as found.
  if (folder == kRootLockFolder && ::geteuid() == 0 && !PrepareRootFolder()) {
    return CreateResult::Failed;
  }
  // Close-on-exec: a started follow-on program must not inherit the lock.
  // Never through a link, never waiting on a FIFO.
  int fd;
  do {
    fd = ::open(LockPath(folder, name).c_str(),
                O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kLockFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return CreateResult::Failed;
  struct stat info;
  // kThisUser takes a file of another owner only when the folder is writable by this user alone.
  const bool usable =
      ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      (owner == Owner::kAnyUser || info.st_uid == ::geteuid() || !IsSharedFolder(folder));
  int rc = -1;
  if (usable) {
    do {
      rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
  }
  if (rc != 0) {
    // Only a tried flock that would block means another holder; an unusable file or any other
    // error is Failed.
    const bool held = usable && errno == EWOULDBLOCK;
    ::close(fd);
    return held ? CreateResult::AlreadyExists : CreateResult::Failed;
  }
  descriptor_ = fd;
  return CreateResult::Created;
}

bool NamedObject::IsHeld() const { return descriptor_ >= 0; }

void NamedObject::Close() {
  if (descriptor_ < 0) return;
  ::flock(descriptor_, LOCK_UN);
  ::close(descriptor_);
  descriptor_ = -1;
}

}  // namespace Platform
