/*
 * Reads the process token's user and owner SIDs once into a function-local static, whose buffers
 * hold the SIDs that the returned pointers point into. Owner queries report the owner SID or its
 * hash. FileOwnerNumber maps the user SID to the owner's number, so files of either SID count as
 * this process's own.
 */
#include "platform/security_id_win.h"

#include <windows.h>

#include <vector>

namespace Platform {
namespace {

// The token's SIDs, read once: they do not change while the process runs.
struct TokenIds {
  std::vector<char> user;   // TOKEN_USER
  std::vector<char> owner;  // TOKEN_OWNER

  // When the token cannot be opened, both buffers stay empty, the accessors return null, and the
  // owner's number is 0.
  TokenIds() {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    user = Query(token, TokenUser);
    owner = Query(token, TokenOwner);
    CloseHandle(token);
  }

  PSID User() const {
    return user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
  }
  PSID Owner() const {
    return owner.empty() ? nullptr : reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner;
  }

  // The first call asks only for the needed size; a size of 0 or a failed second call gives an
  // empty buffer.
  static std::vector<char> Query(HANDLE token, TOKEN_INFORMATION_CLASS type) {
    DWORD size = 0;
    GetTokenInformation(token, type, nullptr, 0, &size);
    std::vector<char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, type, buffer.data(), size, &size)) return {};
    return buffer;
  }
};

const TokenIds& Token() {
  // Initialised once on first use; C++ makes that initialisation thread-safe.
  static const TokenIds ids;
  return ids;
}

}  // namespace

// FNV-1a over the SID's bytes.
uint32_t SecurityIdNumber(void* sid) {
  if (sid == nullptr || !IsValidSid(sid)) return 0;
  const auto* bytes = static_cast<const unsigned char*>(sid);
  // The 32-bit FNV offset basis; 16777619 is the FNV prime.
  uint32_t hash = 2166136261u;
  for (DWORD i = 0, length = GetLengthSid(sid); i < length; ++i) {
    hash = (hash ^ bytes[i]) * 16777619u;
  }
  return hash;
}

uint32_t ProcessOwnerNumber() { return SecurityIdNumber(Token().Owner()); }

void* ProcessOwnerId() { return Token().Owner(); }

uint32_t FileOwnerNumber(void* sid) {
  if (sid != nullptr && IsValidSid(sid)) {
    const PSID user = Token().User();
    // Example: an elevated process whose token owner is the Administrators group gets that group's
    // number for a file owned by its user SID.
    if (user != nullptr && EqualSid(sid, user)) return ProcessOwnerNumber();
  }
  return SecurityIdNumber(sid);
}

}  // namespace Platform
