#pragma once

#include <string>

// The user's folders that Windows keeps in the shell namespace.
namespace Platform {

// The documents folder, by the XDG rules: $XDG_DOCUMENTS_DIR, else the
// XDG_DOCUMENTS_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs (default
// $HOME/.config), else $HOME/Documents. No trailing separator. False when
// none of these can be worked out (no HOME).
bool GetDocumentsFolder(std::string* path);

}  // namespace Platform
