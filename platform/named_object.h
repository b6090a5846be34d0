#pragma once

#include <string>

namespace Platform {

// A named object shared between processes (instance mutex, game lock): the
// file <lock folder>/NAME.lock. It exists while some process holds an flock
// on that file; the lock goes away with the descriptor, also when the holder
// dies, so a crashed updater never blocks the next one.
class NamedObject {
 public:
  enum class CreateResult {
    Created,        // this object now holds it
    AlreadyExists,  // another process holds it; nothing is kept open
    Failed,         // the lock file could not be opened; nothing is held
  };

  NamedObject() = default;
  ~NamedObject() { Close(); }
  NamedObject(const NamedObject&) = delete;
  NamedObject& operator=(const NamedObject&) = delete;

  // Closes any object held before.
  CreateResult Create(const std::string& name);
  bool IsHeld() const { return descriptor_ >= 0; }
  // Releases the object; harmless when nothing is held.
  void Close();

 private:
  int descriptor_ = -1;
};

// HALCYON_LOCK_DIR, else XDG_RUNTIME_DIR, else /tmp.
std::string NamedObjectFolder();

// The lock file of the named object `name`.
std::string NamedObjectPath(const std::string& name);

}  // namespace Platform
