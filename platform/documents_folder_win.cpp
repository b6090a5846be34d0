/*
 * Asks the shell for the current personal folder and returns it as UTF-8, false when the call
 * fails.
 */
#include <shlobj.h>
#include <windows.h>

#include "platform/documents_folder.h"
#include "platform/wide_text_win.h"

namespace Platform {

bool GetDocumentsFolder(std::string* path) {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder))) {
    return false;
  }
  std::wstring wide(folder);
  while (wide.size() > 3 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  if (wide.empty()) return false;
  *path = FromWide(wide);
  return true;
}

}  // namespace Platform
