#pragma once

// Runs shell commands for tests: reference tools written by others
// (sha1sum, python3, openssl, strace) and the programs built here.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace Platform::Testing {

// Runs `command` with /bin/sh and returns its standard output; *status (may
// be null) gets its exit code, -1 when it could not run or ended by a signal.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string output;
  if (status != nullptr) *status = -1;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, got);
  const int result = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

}  // namespace Platform::Testing
