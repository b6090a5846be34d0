// diravor create: a patch from old trees to a new tree.

#include <cstdio>
#include <string>

#include "component/patch/diravor/patch_builder.h"
#include "tools/diravor/commands.h"

namespace Tools::Diravor {
namespace {

constexpr const char* kUsage =
    "create [--from OLD_DIR]... NEW_DIR OUT.patch [--format 1|2] [--compress auto|none|zlib]";

bool ParseCompression(const std::string& text,
                      Component::Patch::DiRavor::BlockCompression* compression) {
  using Component::Patch::DiRavor::BlockCompression;
  if (text == "auto")
    *compression = BlockCompression::kAuto;
  else if (text == "none")
    *compression = BlockCompression::kNone;
  else if (text == "zlib")
    *compression = BlockCompression::kZlib;
  else
    return false;
  return true;
}

}  // namespace

int CreateCommand(const Arguments& args) {
  Component::Patch::DiRavor::PatchBuildOptions options;
  std::vector<std::string> oldTrees;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--from" && hasValue) {
      oldTrees.push_back(args[++i]);
    } else if (arg == "--format" && hasValue) {
      const std::string& value = args[++i];
      if (value != "1" && value != "2") return UsageError(kUsage);
      options.version = static_cast<uint8_t>(value[0] - '0');
    } else if (arg == "--compress" && hasValue) {
      if (!ParseCompression(args[++i], &options.compression)) return UsageError(kUsage);
    } else if (arg.rfind("--", 0) == 0) {
      return UsageError(kUsage);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return UsageError(kUsage);

  Component::Patch::DiRavor::PatchBuilder builder(options);
  for (const std::string& tree : oldTrees) builder.AddOldTree(Dorn::Misc::Utf8String(tree));
  if (!builder.Build(Dorn::Misc::Utf8String(positional[0]),
                     Dorn::Misc::Utf8String(positional[1]))) {
    std::fprintf(stderr, "diravor create: %s\n", builder.GetFailure().c_str());
    return 1;
  }
  return 0;
}

}  // namespace Tools::Diravor
