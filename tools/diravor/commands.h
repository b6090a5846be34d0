#pragma once
// The subcommands of the diravor tool. Each takes the arguments after its own
// name and returns the process exit code (2 for a usage error).

#include <string>
#include <vector>

#include "component/patch/diravor/patch_signature.h"

namespace Tools::Diravor {

using Arguments = std::vector<std::string>;

int InfoCommand(const Arguments& args);
int VerifyCommand(const Arguments& args);
int CreateCommand(const Arguments& args);
int CheckCommand(const Arguments& args);
int ApplyCommand(const Arguments& args);
int DigestCommand(const Arguments& args);
int KeygenCommand(const Arguments& args);
int SignCommand(const Arguments& args);

// Moves the keys of every "--trusted-key PUBLIC_FILE" out of `args` into
// `keys`. False when an option has no file (*status 2) or a file is no key
// file (*status 1, said on stderr).
bool TakeTrustedKeys(Arguments* args, Component::Patch::DiRavor::TrustedKeys* keys, int* status);

// Prints "usage: diravor USAGE" on stderr and returns 2.
int UsageError(const char* usage);

// The paths a command works on, named in the error lines they concern.
struct Subjects {
  std::string patch;
  std::string install;
};

// Prints the calling thread's error codes, oldest first, one line each on
// stderr: "Error N: meaning", then ": PATH" for a code about the patch file
// or the install folder; returns 1.
int ReportErrors(const Subjects& subjects = {});

}  // namespace Tools::Diravor
