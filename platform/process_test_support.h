#pragma once

// Runs shell commands for tests: reference tools written by others
// (sha1sum, python3, openssl, strace) and the programs built here.

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <string>

namespace Platform::Testing {

// Runs `command` with /bin/sh (on Windows cmd.exe) and returns its standard output; *status (may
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
#ifdef _WIN32
  if (status != nullptr) *status = result;  // the exit code itself
#else
  if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
#endif
  return output;
}

}  // namespace Platform::Testing
