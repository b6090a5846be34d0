#include "platform/named_object.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/environment.h"

namespace Platform {

std::string NamedObjectFolder() {
  std::string folder;
  for (const char* name : {"HALCYON_LOCK_DIR", "XDG_RUNTIME_DIR"}) {
    if (GetEnvironmentValue(name, &folder) && !folder.empty()) return folder;
  }
  return "/tmp";
}

std::string NamedObjectPath(const std::string& name) {
  return NamedObjectFolder() + "/" + name + ".lock";
}

NamedObject::CreateResult NamedObject::Create(const std::string& name) {
  Close();
  // Close-on-exec: a started follow-on program must not inherit the lock.
  int fd;
  do {
    fd = open(NamedObjectPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return CreateResult::Failed;
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return held ? CreateResult::AlreadyExists : CreateResult::Failed;
  }
  descriptor_ = fd;
  return CreateResult::Created;
}

bool NamedObject::IsHeld() const { return descriptor_ >= 0; }

void NamedObject::Close() {
  if (descriptor_ < 0) return;
  flock(descriptor_, LOCK_UN);
  close(descriptor_);
  descriptor_ = -1;
}

}  // namespace Platform
