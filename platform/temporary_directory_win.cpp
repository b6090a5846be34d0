#include <windows.h>

#include "platform/temporary_directory.h"
#include "platform/wide_text_win.h"

namespace Platform {
namespace {

// Removal goes straight to the system so that a test's injected failures
// cannot leave the folder behind; read-only entries lose the attribute first.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
      if (folder) {
        RemoveTree(child);
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveDirectoryW(child.c_str());  // a junction: the link goes, not its target
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(path.c_str());
}

}  // namespace

TemporaryDirectory::TemporaryDirectory() {
  wchar_t base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) return;
  std::wstring folder(base, length);
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  // A new name each attempt; CreateDirectoryW fails on any name already taken.
  LARGE_INTEGER counter;
  for (int attempt = 0; attempt < 100; ++attempt) {
    QueryPerformanceCounter(&counter);
    wchar_t name[64];
    swprintf(name, 64, L"\\halcyon-%lx-%llx", GetCurrentProcessId(),
             static_cast<unsigned long long>(counter.QuadPart) + attempt);
    if (CreateDirectoryW((folder + name).c_str(), nullptr)) {
      path_ = FromWide(folder + name);
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return;
  }
}

TemporaryDirectory::~TemporaryDirectory() {
  if (!path_.empty()) RemoveTree(ToWidePath(path_));
}

std::string TemporaryDirectory::Join(const std::string& name) const { return path_ + "/" + name; }

}  // namespace Platform
