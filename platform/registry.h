#pragma once

#include <cstdint>
#include <string>

namespace Platform {

#ifndef _WIN32
// HKEY_LOCAL_MACHINE is a folder: HALCYON_REGISTRY_ROOT, or /etc/halcyon/HKLM when unset.
std::string RegistryRootFolder();
#endif

// Reads the REG_DWORD value `valueName` of the key `key` below HKEY_LOCAL_MACHINE (levels
// separated by '\'). False when the key or the value is missing or the value has another type.
// On Windows this is the registry itself, the 32-bit view first (see registry_win.cpp). Elsewhere
// each key level is a subfolder; a value is a file in the key's folder that holds "dword:" and
// eight hex digits, as a .reg file writes it.
bool QueryRegistryDword(const std::string& key, const std::string& valueName, uint32_t& value);

}  // namespace Platform
