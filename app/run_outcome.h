#pragma once

#include <deque>
#include <string>

#include "foundation/misc/utf8_string.h"

namespace App {

// What a run of the updater came to, for whoever started it: the exit code
// stays 0, so the outcome goes out as one line on standard error and, when
// HALCYON_STATUS_FILE names a file, as a small key=value file.
struct RunOutcome {
  int endCode = 0;        // kEndSucceeded (1), kEndCancelled (2) or kEndFailed (100)
  std::string version;    // the version file's content at the end: the version reached
  std::deque<int> codes;  // of the last error report, oldest first
};

// "halcyon-updater: updated to version 3", "halcyon-updater: cancelled at
// version 1" or "halcyon-updater: failed at version 0 with errors 20643 20641".
std::string FinalLine(const RunOutcome& outcome);

// The status file's content, one KEY=VALUE line each:
//   end=1|2|100
//   outcome=updated|cancelled|failed
//   version=<the version reached; empty when the version file is unreadable>
//   errors=<the report's codes, oldest first, separated by spaces; empty when none>
std::string StatusFileText(const RunOutcome& outcome);

// The version file's content (no line end is expected); empty when unreadable.
std::string ReadVersionReached(const Dorn::Misc::Utf8String& versionFile);

}  // namespace App
