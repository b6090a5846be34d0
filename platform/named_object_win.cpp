#include <windows.h>

#include "platform/named_object.h"
#include "platform/wide_text_win.h"

namespace Platform {

// No file here for another user to plant or hold open: an object of that
// name that anyone else holds counts as held, so the owner rule changes
// nothing (an instance lock still fails closed).
NamedObject::CreateResult NamedObject::Create(const std::string& name, Owner) {
  Close();
  // Without initial ownership: existence is the signal, as for the game's own
  // lock. Default security attributes: the handle is not inherited by a
  // started follow-on program.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, ToWide(name).c_str());
  if (mutex == nullptr) {
    // A mutex of another user or integrity level that this process may not
    // open still exists.
    return GetLastError() == ERROR_ACCESS_DENIED ? CreateResult::AlreadyExists
                                                 : CreateResult::Failed;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return CreateResult::AlreadyExists;
  }
  mutex_ = mutex;
  return CreateResult::Created;
}

bool NamedObject::IsHeld() const { return mutex_ != nullptr; }

void NamedObject::Close() {
  if (mutex_ == nullptr) return;
  CloseHandle(static_cast<HANDLE>(mutex_));
  mutex_ = nullptr;
}

}  // namespace Platform
