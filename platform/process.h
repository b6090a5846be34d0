#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// Starts `path` with argv {path, arguments...} in `workingDirectory`, detached:
// it gets a session of its own (a Ctrl-C at the updater's terminal does not
// reach it), default signal dispositions and an empty signal mask, and it
// outlives the caller. The kernel reaps it (SIGCHLD is ignored in the caller),
// so it never stays a zombie. '\' counts as a separator in both paths; a
// relative `path` is taken from the caller's current directory; an empty
// `workingDirectory` keeps the caller's. True when the program was started;
// 0 or the errno value of the failure in *error.
bool SpawnDetached(const std::string& path, const std::vector<std::string>& arguments,
                   const std::string& workingDirectory, int* error = nullptr);

// The user whose rights this process acts with (the effective user id): the
// owner of every file it creates.
uint32_t GetEffectiveUserId();

// The absolute path of the running program's file, links resolved
// (/proc/self/exe); false when the system cannot tell.
bool GetExecutablePath(std::string* path);

}  // namespace Platform
