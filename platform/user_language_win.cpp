/*
 * Windows needs no locale-name mapping: the system reports the identifier itself.
 */
#include <windows.h>

#include "platform/user_language.h"

namespace Platform {

uint16_t UserDefaultLanguageId() { return GetUserDefaultLangID(); }

}  // namespace Platform
