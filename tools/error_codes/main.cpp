// Writes the page of error codes (docs/error-codes.md) from the one table in
// foundation/error/error_codes.h.
//   error-codes               prints the page
//   error-codes --check FILE  exit 1 when FILE is not the page as printed
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/error/error_codes.h"

namespace {

std::string Page() {
  std::ostringstream page;
  page << "# Error codes\n\n"
          "Generated from `foundation/error/error_codes.h` by `build/bin/error-codes`; do not "
          "edit.\n"
          "An error report lists the newest code last. A code just below 19900, 19901 or 19903\n"
          "is the detail of that marker (an errno value, a C runtime error number, a zlib\n"
          "status), not a code of this table.\n\n"
          "| code | name | meaning | typical cause |\n"
          "|---|---|---|---|\n";
  for (const Dorn::Error::ErrorCodeInfo& code : Dorn::Error::kErrorCodes) {
    page << "| " << code.number << " | `" << code.name << "` | " << code.meaning << " | "
         << code.cause << " |\n";
  }
  return page.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string page = Page();
  if (argc == 1) {
    std::fputs(page.c_str(), stdout);
    return 0;
  }
  if (argc != 3 || std::string(argv[1]) != "--check") {
    std::fprintf(stderr, "usage: error-codes [--check FILE]\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::ostringstream committed;
  committed << in.rdbuf();
  if (in && committed.str() == page) return 0;
  std::fprintf(stderr, "error-codes: %s is stale; run: build/bin/error-codes > %s\n", argv[2],
               argv[2]);
  return 1;
}
