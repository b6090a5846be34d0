#pragma once

#include "foundation/misc/utf8_string.h"
#include "platform/file_system.h"

// The shared rules of the loops that ride out a file briefly held by
// another program (a virus scanner, the game): 100 ms between attempts.
namespace Dorn::File {

constexpr unsigned kRetryIntervalMilliseconds = 100;

void WaitBeforeRetry();

// Whether an open of `path` that failed with `error` is worth trying again:
// the error may pass, and the path is an existing file that is not read-only
// (a read-only file will not open for writing however long one waits).
bool MayRetryOpen(const Misc::Utf8String& path, int error);

// Runs `attempt` (0 or an errno value) until it succeeds, fails with an
// error that will not pass (Platform::IsRetryableError), or `retries` more
// tries are spent; returns its last result.
template <typename Attempt>
int RetryWhileBusy(int retries, Attempt attempt) {
  int error = attempt();
  for (int left = retries; error != 0 && left > 0 && Platform::IsRetryableError(error); --left) {
    WaitBeforeRetry();
    error = attempt();
  }
  return error;
}

}  // namespace Dorn::File
