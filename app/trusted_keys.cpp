/*
 * Installs the keys of the file next to the program: an empty set when the name is absent,
 * otherwise the file's keys or an unusable empty set.
 */
#include "app/trusted_keys.h"

#include <string>

#include "component/patch/diravor/patch_signature.h"
#include "platform/file_system.h"

namespace App {

void InstallTrustedKeysBeside(const std::string& programPath) {
  using Component::Patch::DiRavor::TrustedKeys;
  TrustedKeys keys;
  // The folder keeps its trailing separator, so C:\games\halcyon-updater.exe gives
  // C:\games\halcyon-updater.keys; a path with no separator gives the bare file name.
  const size_t slash = programPath.find_last_of("/\\");
  const std::string path =
      (slash == std::string::npos ? std::string() : programPath.substr(0, slash + 1)) +
      kTrustedKeysFileName;
  Platform::FileStatus status;
  // Link status looks at the name itself, so a dangling link counts as present and ends unusable.
  const int error = Platform::GetFileSystem().GetLinkStatus(path.c_str(), &status);
  if (error == Platform::kErrorNotFound) {
    TrustedKeys::Install(keys);
    return;
  }
  std::string failure;
  if (programPath.empty() || error != 0 ||
      !ReadPublicKeyFile(Dorn::Misc::Utf8String(path), &keys, &failure)) {
    // Starting over drops any keys read before the failure, so one bad line leaves none of the
    // good ones trusted.
    keys = TrustedKeys();
    keys.MarkUnusable();
  }
  TrustedKeys::Install(keys);
}

}  // namespace App
