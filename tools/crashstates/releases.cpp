#include "tools/crashstates/releases.h"

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

#include "tests/split_mix64.h"

namespace CrashStates {
namespace {

// Bytes that do not compress.
std::string Noise(uint64_t seed, size_t size) {
  std::string bytes;
  while (bytes.size() < size) {
    seed = Testing::SplitMix64(seed);
    for (int i = 0; i < 8 && bytes.size() < size; ++i) bytes += static_cast<char>(seed >> (i * 8));
  }
  return bytes;
}

// Words and line ends, which compress.
std::string Text(uint64_t seed, size_t size) {
  static const char* const kWords[] = {"crown ", "verdant ", "quest ", "guild ", "\n"};
  std::string bytes;
  while (bytes.size() < size) {
    seed = Testing::SplitMix64(seed);
    bytes += kWords[seed % std::size(kWords)];
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace

Image Release(int v) {
  Image image;
  auto file = [&](const std::string& path, std::string bytes, uint32_t permissions = 0644) {
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      image.folders.insert(path.substr(0, slash));
    }
    const int id = static_cast<int>(image.files.size());
    image.names[path] = id;
    image.files[id] = FileData{std::move(bytes), permissions};
  };
  // The last version (up to v) in which a file changed, from its change list.
  auto at = [v](std::initializer_list<int> changes) {
    int last = 0;
    for (int c : changes) last = c <= v ? c : last;
    return static_cast<uint64_t>(last);
  };
  for (int i = 0; i < 12; ++i) {
    const uint64_t revision = i < 4 ? at({1, 3}) : i < 6 ? at({2}) : 0;
    file("data/a" + std::to_string(i) + ".dat", Noise(i * 10 + revision, 100 + i * 250));
  }
  for (int i = 0; i < 8; ++i) {
    if (i == 7 && v >= 1) continue;  // deleted in 1
    const uint64_t revision = i >= 1 && i <= 3 ? at({3}) : 0;
    const bool executable = i == 0 && v >= 2;  // made executable in 2, with new bytes
    file("text/en/t" + std::to_string(i) + ".txt",
         Text(100 + i * 10 + revision + (executable ? 5 : 0), 80 + i * 90),
         executable ? 0755 : 0644);
  }
  file("bin/run.sh", "#!/bin/sh\necho " + std::to_string(at({2})) + "\n", 0755);
  file("bin/tool", Noise(300 + at({1}), 900), 0755);
  // Read-only, made writable in 1 and read-only again in 3, new bytes each time.
  file("cfg/settings.ini", Text(400 + at({1, 3}), 300), v == 1 || v == 2 ? 0644 : 0444);
  // A large file that goes through a temporary file of its own.
  file("data/big/world.txt", Text(500 + at({1, 3}), 320 << 10));
  if (v <= 1) {  // a folder tree removed in 2
    for (int i = 0; i < 3; ++i)
      file("old/legacy/x" + std::to_string(i) + ".dat", Noise(600 + i, 700));
  }
  if (v >= 1 && v <= 2) {  // a folder added in 1 and removed in 3
    for (int i = 0; i < 3; ++i) file("new/n" + std::to_string(i) + ".txt", Text(700 + i + v, 500));
  }
  if (v >= 2) file("data/a12.dat", Noise(800, 1500), 0444);  // added read-only in 2
  if (v >= 3) file("more/deep/z.dat", Noise(900, 2000));
  image.folders.insert("saves");
  if (v >= 1) image.folders.insert("saves/slot1");  // an empty folder added
  return image;
}

}  // namespace CrashStates
