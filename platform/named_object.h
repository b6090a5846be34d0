#pragma once

#include <string>

namespace Platform {

// A named object shared between processes (instance mutex, game lock). On
// Windows it is a mutex of that name in the session namespace, which exists
// while any process holds a handle to it. Elsewhere it is the file
// <lock folder>/NAME.lock, which exists while some process holds an flock on
// it. Either way it goes away with its holder, also when the holder dies, so
// a crashed updater never blocks the next one.
//
// The lock folder may be one that others write (/tmp). A lock file is
// never reached through a symbolic link and must be a regular file; a
// missing one is created 0644, which is enough for any user to hold it
// (flock works on a file opened for reading).
class NamedObject {
 public:
  enum class CreateResult {
    Created,        // this object now holds it
    AlreadyExists,  // another process holds it; nothing is kept open
    Failed,         // the lock file could not be used; nothing is held
  };
  // Who may own the lock file. In a folder that others may write, a file of
  // another user could be held by that user for ever, or replaced at will:
  // a lock that must keep this user's own processes apart refuses it.
  enum class Owner { kAnyUser, kThisUser };

  NamedObject() = default;
  ~NamedObject() { Close(); }
  NamedObject(const NamedObject&) = delete;
  NamedObject& operator=(const NamedObject&) = delete;

  // Closes any object held before.
  CreateResult Create(const std::string& name, Owner owner = Owner::kAnyUser);
  bool IsHeld() const;
  // Releases the object; harmless when nothing is held.
  void Close();

 private:
#ifdef _WIN32
  void* mutex_ = nullptr;  // a mutex handle of the session namespace
#else
  int descriptor_ = -1;
#endif
};

#ifndef _WIN32
// HALCYON_LOCK_DIR, else XDG_RUNTIME_DIR, else for root kRootLockFolder,
// else /tmp.
std::string NamedObjectFolder();

// The lock folder of root when nothing else is set: not writable by others,
// made 0755 by the first Create.
extern const char* const kRootLockFolder;

// The lock file of the named object `name`.
std::string NamedObjectPath(const std::string& name);
#endif

}  // namespace Platform
