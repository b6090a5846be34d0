#pragma once
// The public keys this updater trusts to sign patches. They sit in a text
// file beside the program ("halcyon-updater.keys", one "ed25519 <hex>" line
// per key): the program's own folder is one only its installer may write, so
// the keys are as safe as the program itself, and a new key can be added for
// a rotation without building the program again.

#include <string>

namespace App {

constexpr const char* kTrustedKeysFileName = "halcyon-updater.keys";

// Installs the keys of the file beside `programPath` for every patch to come.
// No file there: no keys, unsigned patches are applied as ever. A file that
// cannot be read as keys (or anything else at its name) trusts nothing and
// every patch is refused.
void InstallTrustedKeysBeside(const std::string& programPath);

}  // namespace App
