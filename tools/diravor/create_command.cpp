// diravor create: a patch from old trees to a new tree, signed on request.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "component/patch/diravor/patch_builder.h"
#include "component/patch/diravor/patch_signature.h"
#include "platform/file_system.h"
#include "tools/diravor/commands.h"

namespace Tools::Diravor {
namespace {

// Passed to UsageError for an unknown option, a bad option value or a wrong number of positional
// arguments.
constexpr const char* kUsage =
    "create [--from OLD_DIR]... NEW_DIR OUT.patch [--format 1|2] [--compress auto|none|zlib] "
    "[--strict] [--sign SECRET_FILE]";

std::string Mebibytes(uint64_t bytes) {
  char text[32];
  // Divides by 2^20 and keeps one decimal: 327680 bytes print as "0.3 MiB" and 1572864 as "1.5
  // MiB".
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// The folder the patch goes into must exist: a mistyped path should not grow
// a tree of folders.
bool OutputFolderExists(const std::string& patchPath) {
  const std::filesystem::path folder = std::filesystem::path(patchPath).parent_path();
  std::error_code error;
  // A bare file name has an empty parent, meaning the current folder, and is accepted; a failing
  // check reports through error_code and counts as missing instead of throwing.
  return folder.empty() || std::filesystem::is_directory(folder, error);
}

// On an unknown word, *compression is left as it was and false is returned.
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

// Signs the patch just built; a patch that could not be signed is removed, so
// that no unsigned patch is shipped where a signed one was asked for.
bool SignBuiltPatch(const std::string& patchPath, Component::Patch::DiRavor::SecretSeed* seed,
                    const Component::Patch::DiRavor::PublicKey& key) {
  using namespace Component::Patch::DiRavor;
  const Dorn::Misc::Utf8String path(patchPath);
  std::string failure;
  const bool ok = SignPatchFile(path, *seed, key, &failure);
  // The seed is wiped right after signing, whether signing worked or not.
  seed->fill(0);
  if (ok) return true;
  std::fprintf(stderr, "diravor create: %s %s; removed\n", patchPath.c_str(), failure.c_str());
  Platform::GetFileSystem().Unlink(patchPath.c_str());
  return false;
}

}  // namespace

int CreateCommand(const Arguments& args) {
  Component::Patch::DiRavor::PatchBuildOptions options;
  std::vector<std::string> oldTrees;
  std::vector<std::string> positional;
  std::string secretPath;
  // An option that needs a value but comes last has none, so it falls through to the "--" branch
  // and is a usage error; --from may repeat.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--from" && hasValue) {
      oldTrees.push_back(args[++i]);
    } else if (arg == "--format" && hasValue) {
      const std::string& value = args[++i];
      if (value != "1" && value != "2") return UsageError(kUsage);
      // The checked text "1" or "2" becomes version 1 or 2.
      options.version = static_cast<uint8_t>(value[0] - '0');
    } else if (arg == "--compress" && hasValue) {
      if (!ParseCompression(args[++i], &options.compression)) return UsageError(kUsage);
    } else if (arg == "--sign" && hasValue) {
      secretPath = args[++i];
    } else if (arg == "--strict") {
      options.strict = true;
    } else if (arg.rfind("--", 0) == 0) {
      return UsageError(kUsage);
    } else {
      positional.push_back(arg);
    }
  }
  // Exactly NEW_DIR then OUT.patch, in that order, with options allowed between them.
  if (positional.size() != 2) return UsageError(kUsage);

  const std::string& patchPath = positional[1];
  if (!OutputFolderExists(patchPath)) {
    std::fprintf(stderr, "diravor create: output folder missing: %s (create it first)\n",
                 std::filesystem::path(patchPath).parent_path().string().c_str());
    return 1;
  }

  // The key is read first: a missing or broken one fails before the long build.
  Component::Patch::DiRavor::SecretSeed seed{};
  Component::Patch::DiRavor::PublicKey key{};
  if (!secretPath.empty()) {
    std::string failure;
    if (!Component::Patch::DiRavor::ReadSecretKeyFile(Dorn::Misc::Utf8String(secretPath), &seed,
                                                      &key, &failure)) {
      std::fprintf(stderr, "diravor create: %s %s\n", secretPath.c_str(), failure.c_str());
      return 1;
    }
  }

  Component::Patch::DiRavor::PatchBuilder builder(options);
  for (const std::string& tree : oldTrees) builder.AddOldTree(Dorn::Misc::Utf8String(tree));
  // Progress only where someone watches; one line redrawn in place.
  const bool terminal = isatty(2) == 1;
  if (terminal) {
    builder.SetProgress([](uint64_t done, uint64_t total) {
      std::fprintf(stderr, "\rdiravor create: %s of %s written", Mebibytes(done).c_str(),
                   Mebibytes(total).c_str());
    });
  }
  const bool built =
      builder.Build(Dorn::Misc::Utf8String(positional[0]), Dorn::Misc::Utf8String(patchPath));
  // A carriage return and an erase-line sequence clear the progress line before any later message.
  if (terminal) std::fprintf(stderr, "\r\x1b[2K");
  // Omissions are printed even when the build failed.
  for (const std::string& omission : builder.GetOmissions()) {
    std::fprintf(stderr, "diravor create: not carried: %s\n", omission.c_str());
  }
  if (!built) {
    // The secret is wiped on this failure path too, since signing never runs.
    seed.fill(0);
    std::fprintf(stderr, "diravor create: %s\n", builder.GetFailure().c_str());
    return 1;
  }
  uint64_t patchBytes = builder.GetSummary().patchBytes;
  if (!secretPath.empty()) {
    if (!SignBuiltPatch(patchPath, &seed, key)) return 1;
    // The build summary counts the patch as built, so the size of the signature chunk is added to
    // the reported size.
    patchBytes += Component::Patch::DiRavor::kSignatureChunkSize;
  }
  const auto& summary = builder.GetSummary();
  std::printf("%s: %llu entries, %s of files in, patch %s\n", patchPath.c_str(),
              static_cast<unsigned long long>(summary.entries), Mebibytes(summary.bytesIn).c_str(),
              Mebibytes(patchBytes).c_str());
  if (!secretPath.empty()) {
    std::printf(
        "%s: signed by key %s\n", patchPath.c_str(),
        Component::Patch::DiRavor::KeyIdText(Component::Patch::DiRavor::KeyIdOf(key)).c_str());
  }
  return 0;
}

}  // namespace Tools::Diravor
