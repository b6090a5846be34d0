// The launcher side of the argument block, for scripts and tests:
//   argblock encode KEY=VALUE...     prints a fresh block
//   argblock decode [--fresh] BLOCK  prints KEY=VALUE lines in block order,
//                                    without the block's time stamp
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "config/argument_block.h"
#include "foundation/misc/product_version.h"

namespace {

constexpr const char* kUsage =
    "usage: argblock encode KEY=VALUE...   print a fresh argument block\n"
    "       argblock decode [--fresh] BLOCK   print its KEY=VALUE lines; --fresh fails on a\n"
    "                                         block made more than 20 s ago (the block's time\n"
    "                                         stamp, which is not printed)\n"
    "       argblock --help | --version\n";

// Writes the problem and the full usage text to stderr and returns 2, the exit status for a bad
// invocation; callers return its value directly.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "argblock: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// Takes the arguments after "encode". Each is split at its first '=', so "a==b" gives key "a" and
// value "=b", and an empty key is accepted. One argument without '=' ends the run before anything
// is printed.
int Encode(int count, char** args) {
  Config::ArgumentBlock block;
  for (int i = 0; i < count; ++i) {
    const std::string_view pair = args[i];
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return Usage("expected KEY=VALUE");
    block.Set(pair.substr(0, eq), pair.substr(eq + 1));
  }
  std::printf("%s\n", block.Serialize().c_str());
  return 0;
}

int Decode(int count, char** args) {
  // --fresh counts only as the first argument, and the count must then be 2 (1 without it). So
  // "decode --fresh" alone, or any extra argument, is a usage error.
  const bool fresh = count >= 1 && std::strcmp(args[0], "--fresh") == 0;
  if (count != (fresh ? 2 : 1)) return Usage("decode takes one block, optionally after --fresh");
  Config::ArgumentBlock block;
  // In either form, the block is the last argument.
  if (!block.Parse(args[count - 1])) {
    std::fprintf(stderr, "argblock: not an argument block\n");
    return 1;
  }
  // A block that fails to parse and a stale block both exit with 1, which keeps them apart from
  // the usage status 2.
  if (fresh && !block.IsFresh()) {
    std::fprintf(stderr, "argblock: the block is not fresh\n");
    return 1;
  }
  for (const auto& [key, value] : block.GetEntries()) {
    // The stamp is the writer's tick count, a figure only --fresh can judge.
    if (key == Config::ArgumentBlock::kStampKey) continue;
    std::printf("%s=%s\n", key.c_str(), value.c_str());
  }
  return 0;
}

}  // namespace

// The command is matched only in argv[1]; -h also gives help, and anything else, including no
// argument, is a usage error with status 2.
int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "encode") == 0) return Encode(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "decode") == 0) return Decode(argc - 2, argv + 2);
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("argblock: make and read the updater's argument blocks\n%s", kUsage);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("argblock %s\n", Dorn::Misc::kProductVersion);
    return 0;
  }
  return Usage(argc < 2 ? std::string("missing command")
                        : "unknown command \"" + std::string(argv[1]) + "\"");
}
