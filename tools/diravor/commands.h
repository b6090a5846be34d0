#pragma once
// The subcommands of the diravor tool. Each takes the arguments after its own
// name and returns the process exit code (2 for a usage error).

#include <string>
#include <vector>

namespace Tools::Diravor {

using Arguments = std::vector<std::string>;

int InfoCommand(const Arguments& args);
int VerifyCommand(const Arguments& args);
int CreateCommand(const Arguments& args);
int CheckCommand(const Arguments& args);
int ApplyCommand(const Arguments& args);
int DigestCommand(const Arguments& args);

// Prints "usage: diravor USAGE" on stderr and returns 2.
int UsageError(const char* usage);

// Prints the calling thread's error codes, oldest first, one "Error N" line
// each on stderr, and returns 1.
int ReportErrors();

}  // namespace Tools::Diravor
