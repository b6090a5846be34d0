#include "component/patch/diravor/entry_path.h"

#include <string>

#include "platform/file_system.h"

namespace Component::Patch::DiRavor {
namespace {

std::string WithSlashes(const Dorn::Misc::Utf8String& path) {
  std::string text = path.ToStdString();
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// `resolved` and `root` are both realpath results: absolute, no trailing '/'
// except for the root folder itself.
bool IsWithin(const std::string& root, const std::string& resolved) {
  if (root == "/") return true;
  return resolved == root ||
         (resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
          resolved[root.size()] == '/');
}

}  // namespace

bool IsRelativeEntryPath(const Dorn::Misc::Utf8String& path) {
  const std::string text = WithSlashes(path);
  if (text.empty() || text.front() == '/' || text.find('\0') != std::string::npos) return false;
  if (text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':') return false;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

bool ParentsStayInside(const Dorn::Misc::Utf8String& installDirectory,
                       const Dorn::Misc::Utf8String& path) {
  Platform::FileSystem& fs = Platform::GetFileSystem();
  std::string install = WithSlashes(installDirectory);
  if (!install.empty() && install.back() != '/') install += '/';
  const std::string relative = WithSlashes(path);
  std::string root;  // resolved only once a link turns up
  for (size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', slash + 1)) {
    const std::string parent = install + relative.substr(0, slash);
    Platform::FileStatus status;
    // Nothing exists from here on, so no link can lead anywhere.
    if (fs.GetLinkStatus(parent.c_str(), &status) != 0) return true;
    if (!status.isSymbolicLink) continue;
    if (root.empty() && fs.ResolvePath(install.c_str(), &root) != 0) return false;
    std::string resolved;
    if (fs.ResolvePath(parent.c_str(), &resolved) != 0 || !IsWithin(root, resolved)) return false;
  }
  return true;
}

}  // namespace Component::Patch::DiRavor
