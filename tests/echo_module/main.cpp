// halcyon-echo-module BLOCK: a stand-in for the program the updater starts
// when every patch is applied. It prints the block it was handed, decoded, as
// KEY=VALUE lines; with HALCYON_ECHO_FILE set it also leaves them in that
// file, which appears whole (written aside, then moved into place).
#include <cstdio>
#include <string>

#include "config/argument_block.h"
#include "foundation/file/file_move.h"
#include "foundation/file/local_file.h"
#include "platform/environment.h"

namespace {

std::string Describe(const Config::ArgumentBlock& block) {
  std::string text = block.IsFresh() ? "fresh=yes\n" : "fresh=no\n";
  for (const auto& [key, value] : block.GetEntries()) {
    if (key == Config::ArgumentBlock::kStampKey) continue;  // already judged above
    text += key + "=" + value + "\n";
  }
  return text;
}

bool WriteWhole(const std::string& path, const std::string& text) {
  const Dorn::Misc::Utf8String part(path + ".part");
  Dorn::File::LocalFile file;
  if (!file.Open(part, "wb", 0)) return false;
  const bool written = file.Write(text.data(), static_cast<uint32_t>(text.size())) == text.size();
  return file.Close() == 0 && written &&
         Dorn::File::MoveFileReplace(part, Dorn::Misc::Utf8String(path), false, 0);
}

}  // namespace

int main(int argc, char** argv) {
  Config::ArgumentBlock block;
  if (argc != 2 || !block.Parse(argv[1])) {
    std::fprintf(stderr, "halcyon-echo-module: expected one argument block\n");
    return 2;
  }
  const std::string text = Describe(block);
  std::printf("halcyon-echo-module received:\n%s", text.c_str());
  std::fflush(stdout);
  std::string file;
  if (Platform::GetEnvironmentValue("HALCYON_ECHO_FILE", &file) && !file.empty() &&
      !WriteWhole(file, text)) {
    std::fprintf(stderr, "halcyon-echo-module: cannot write %s\n", file.c_str());
    return 1;
  }
  return 0;
}
