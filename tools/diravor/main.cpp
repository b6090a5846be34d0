// diravor: inspect, verify and build DiRavor patch files.

#include <cstdio>
#include <cstring>
#include <deque>

#include "foundation/error/error.h"
#include "foundation/error/error_codes.h"
#include "foundation/misc/product_version.h"

#include "tools/diravor/commands.h"

namespace {

// name is matched against argv[1]. usage feeds only PrintUsage, since each command passes its own
// string to UsageError.
struct Command {
  const char* name;
  int (*run)(const Tools::Diravor::Arguments& args);
  const char* usage;
};

// One line per command.
const Command kCommands[] = {
    {"info", Tools::Diravor::InfoCommand, "info PATCH"},
    {"verify", Tools::Diravor::VerifyCommand, "verify PATCH [--trusted-key PUBLIC_FILE]..."},
    {"create", Tools::Diravor::CreateCommand,
     "create [--from OLD_DIR]... NEW_DIR OUT.patch [--format 1|2] [--compress auto|none|zlib] "
     "[--strict] [--sign SECRET_FILE]"},
    {"check", Tools::Diravor::CheckCommand, "check PATCH INSTALL_DIR"},
    {"apply", Tools::Diravor::ApplyCommand,
     "apply PATCH INSTALL_DIR [--trusted-key PUBLIC_FILE]..."},
    {"digest", Tools::Diravor::DigestCommand, "digest FILE..."},
    {"keygen", Tools::Diravor::KeygenCommand, "keygen SECRET_FILE PUBLIC_FILE"},
    {"sign", Tools::Diravor::SignCommand, "sign PATCH --key SECRET_FILE"},
};

void PrintUsage(FILE* to) {
  std::fprintf(to, "usage:\n");
  // The help test looks for each command by this "  diravor NAME " prefix.
  for (const Command& command : kCommands) std::fprintf(to, "  diravor %s\n", command.usage);
  std::fprintf(to, "  diravor --help | --version\n");
}

}  // namespace

// Exit 2 marks bad usage, kept apart from 1, which ReportErrors returns for failures.
int Tools::Diravor::UsageError(const char* usage) {
  std::fprintf(stderr, "usage: diravor %s\n", usage);
  return 2;
}

namespace {

// Whether a code is about the patch file as a whole: opening it or reading
// its chunks. Codes about single files of the install name no path here;
// the log on stdout names the entry.
bool IsAboutThePatch(int code) {
  using namespace Dorn::Error;
  // The ranges depend on the numeric order of the codes in error_codes, so adding a code inside a
  // range changes which lines get the patch path.
  return code == kPatchFileMissing || code == kPatchUnopenable ||
         (code >= kMagicUnreadable && code <= kEndOfFile && code != kEntryFailed) ||
         code == kBadVersion || (code >= kFreeSpaceRejected && code <= kPathTooLong) ||
         code == kFileHeaderTooLong;
}

}  // namespace

// kInstallDirectoryMissing is tested first and gets the install path; other codes get the patch
// path only when IsAboutThePatch holds. The result is 1 even when no code was recorded.
int Tools::Diravor::ReportErrors(const Subjects& subjects) {
  std::deque<int> codes;
  Dorn::Error::CopyErrors(codes);
  for (int code : codes) {
    std::string line = Dorn::Error::DescribeErrorCode(code);
    if (code == Dorn::Error::kInstallDirectoryMissing && !subjects.install.empty()) {
      line += ": " + subjects.install;
    } else if (IsAboutThePatch(code) && !subjects.patch.empty()) {
      line += ": " + subjects.patch;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  return 1;
}

int main(int argc, char** argv) {
  // With no command at all: a message, the usage listing on stderr, and exit 2.
  if (argc < 2) {
    std::fprintf(stderr, "diravor: missing command\n");
    PrintUsage(stderr);
    return 2;
  }
  // Help goes to stdout and exits 0, unlike usage errors.
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::printf("diravor: inspect, verify, build and apply DiRavor patch files\n");
    PrintUsage(stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("diravor %s\n", Dorn::Misc::kProductVersion);
    return 0;
  }
  for (const Command& command : kCommands) {
    if (std::strcmp(argv[1], command.name) == 0) {
      // The command sees only the arguments after its own name.
      return command.run(Tools::Diravor::Arguments(argv + 2, argv + argc));
    }
  }
  std::fprintf(stderr, "diravor: unknown command \"%s\"\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
