/*
 * Turns a run's end code, version and error codes into a one-line summary and a key=value status
 * text, and reads the version reached from the version file. End codes other than succeeded and
 * cancelled are named "failed". Codes are joined with single spaces, and an empty list gives an
 * empty string.
 */
#include "app/run_outcome.h"

#include "app/main_dlg.h"
#include "foundation/file/local_file.h"

namespace App {
namespace {

const char* OutcomeName(int endCode) {
  switch (endCode) {
    case kEndSucceeded:
      return "updated";
    case kEndCancelled:
      return "cancelled";
    default:
      return "failed";
  }
}

std::string CodeList(const std::deque<int>& codes) {
  std::string list;
  for (int code : codes) {
    if (!list.empty()) list += ' ';
    list += std::to_string(code);
  }
  return list;
}

}  // namespace

std::string FinalLine(const RunOutcome& outcome) {
  std::string line = "halcyon-updater: ";
  // A success line carries no error codes, even if some were recorded.
  if (outcome.endCode == kEndSucceeded) return line + "updated to version " + outcome.version;
  line += std::string(OutcomeName(outcome.endCode)) + " at version " + outcome.version;
  // With codes {20, 19900} and version 3, a cancelled run ends with "cancelled at version 3 with
  // errors 20 19900"; with no codes, the "with errors" part is left out.
  if (!outcome.codes.empty()) line += " with errors " + CodeList(outcome.codes);
  return line;
}

// The errors key is always written, even when it is empty.
std::string StatusFileText(const RunOutcome& outcome) {
  return "end=" + std::to_string(outcome.endCode) + "\noutcome=" + OutcomeName(outcome.endCode) +
         "\nversion=" + outcome.version + "\nerrors=" + CodeList(outcome.codes) + "\n";
}

std::string ReadVersionReached(const Dorn::Misc::Utf8String& versionFile) {
  Dorn::File::LocalFile file;
  // A version file that cannot be opened gives an empty version.
  if (!file.Open(versionFile, "rb", 0)) return "";
  char buffer[256];
  // Only the first 256 bytes are read, so the version is at most 256 characters.
  const uint32_t got = file.Read(buffer, sizeof buffer);
  file.Close();
  // The first line only, without control bytes: the outcome formats are one line each.
  std::string version;
  for (uint32_t i = 0; i < got && buffer[i] != '\n'; ++i) {
    // Bytes below 0x20 are dropped, so "3\r\n" gives "3"; bytes of 0x80 and above, such as UTF-8,
    // are kept.
    if (static_cast<unsigned char>(buffer[i]) >= 0x20) version += buffer[i];
  }
  return version;
}

}  // namespace App
