// The --trusted-key PUBLIC_FILE option of verify and apply.

#include <cstdio>

#include "tools/diravor/commands.h"

// Removes every --trusted-key FILE pair from args and loads each file into keys. A trailing flag
// with no file gives status 2; an unreadable key prints a message and gives status 1. args is
// replaced only on success.
bool Tools::Diravor::TakeTrustedKeys(Arguments* args, Component::Patch::DiRavor::TrustedKeys* keys,
                                     int* status) {
  Arguments rest;
  for (size_t i = 0; i < args->size(); ++i) {
    if ((*args)[i] != "--trusted-key") {
      rest.push_back((*args)[i]);
      continue;
    }
    if (i + 1 == args->size()) {
      *status = 2;
      return false;
    }
    // The next argument is always taken as the file, even if it starts with "--".
    const std::string& file = (*args)[++i];
    std::string failure;
    if (!ReadPublicKeyFile(Dorn::Misc::Utf8String(file), keys, &failure)) {
      std::fprintf(stderr, "diravor: %s %s\n", file.c_str(), failure.c_str());
      *status = 1;
      return false;
    }
  }
  *args = rest;
  return true;
}
