/*
 * Works out the documents folder by the XDG order: a non-empty XDG_DOCUMENTS_DIR variable as
 * given, else its line in user-dirs.dirs under XDG_CONFIG_HOME or $HOME/.config, else
 * $HOME/Documents. HOME is read once and feeds both the $HOME expansion and the fallbacks, so the
 * call fails only with no HOME and no usable line.
 */
#include "platform/documents_folder.h"

#include "platform/environment.h"
#include "platform/file_system.h"

namespace Platform {
namespace {

constexpr char kDocumentsVariable[] = "XDG_DOCUMENTS_DIR";
// user-dirs.dirs is a few lines long; anything beyond this is not one.
constexpr size_t kMaxUserDirsBytes = 64 * 1024;

// An empty variable counts as unset, so XDG_DOCUMENTS_DIR="" falls through to the file and HOME=""
// to the failure path.
bool GetNonEmptyEnvironment(const char* name, std::string* value) {
  std::string found;
  if (!GetEnvironmentValue(name, &found) || found.empty()) return false;
  *value = found;
  return true;
}

bool ReadSmallFile(const std::string& path, std::string* text) {
  FileSystem& fs = GetFileSystem();
  FileHandle handle;
  if (fs.Open(path.c_str(), kOpenRead, &handle) != 0) return false;
  char buffer[4096];
  size_t got = 0;
  bool ok = true;
  // The cap is checked before each read, so the text may end up to 4095 bytes past 64 KiB; a
  // missing file fails at Open and leads to the fallback.
  while (text->size() < kMaxUserDirsBytes) {
    if (fs.Read(handle, buffer, sizeof buffer, &got) != 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    text->append(buffer, got);
  }
  fs.Close(handle);
  return ok;
}

// Finds XDG_DOCUMENTS_DIR="..." in user-dirs.dirs. Its value is either
// absolute or starts with $HOME, which is the only expansion the format allows.
bool ParseUserDirs(const std::string& text, const std::string& home, std::string* path) {
  const std::string key = std::string(kDocumentsVariable) + "=";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t first = line.find_first_not_of(" \t");
    // Only the first line that starts with the key after leading blanks is used: if its value is
    // relative, the search ends with false rather than trying later lines.
    if (first == std::string::npos || line.compare(first, key.size(), key) != 0) continue;
    std::string value = line.substr(first + key.size());
    while (!value.empty() &&
           (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) {
      value.pop_back();
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // Example: with home "/h", "$HOME/Papers" becomes "/h/Papers"; without HOME such a line fails,
    // and so does the whole lookup.
    if (value.compare(0, 5, "$HOME") == 0) {
      if (home.empty()) return false;
      value = home + value.substr(5);
    }
    if (value.empty() || value.front() != '/') return false;
    *path = value;
    return true;
  }
  return false;
}

// A lone "/" stays whole; "/srv/docs/" becomes "/srv/docs".
void RemoveTrailingSeparators(std::string* path) {
  while (path->size() > 1 && path->back() == '/') path->pop_back();
}

}  // namespace

bool GetDocumentsFolder(std::string* path) {
  std::string found;
  std::string home;
  GetNonEmptyEnvironment("HOME", &home);
  // The variable's value is taken as is, without the absolute-path check a file line gets.
  if (!GetNonEmptyEnvironment(kDocumentsVariable, &found)) {
    std::string configHome;
    if (!GetNonEmptyEnvironment("XDG_CONFIG_HOME", &configHome) && !home.empty()) {
      configHome = home + "/.config";
    }
    std::string text;
    bool fromUserDirs = !configHome.empty() &&
                        ReadSmallFile(configHome + "/user-dirs.dirs", &text) &&
                        ParseUserDirs(text, home, &found);
    if (!fromUserDirs) {
      if (home.empty()) return false;
      found = home + "/Documents";
    }
  }
  RemoveTrailingSeparators(&found);
  *path = found;
  return true;
}

}  // namespace Platform
