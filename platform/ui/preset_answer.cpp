/*
 * Turns HALCYON_ANSWER into a preset answer: only the whole words yes or no count, in any letter
 * case.
 */
#include "platform/ui/preset_answer.h"

#include <strings.h>

#include <string>

#include "platform/environment.h"

namespace Platform::Ui {

std::optional<bool> PresetAnswer() {
  std::string value;
  if (!GetEnvironmentValue("HALCYON_ANSWER", &value)) return std::nullopt;
  if (strcasecmp(value.c_str(), "yes") == 0) return true;
  if (strcasecmp(value.c_str(), "no") == 0) return false;
  // Empty, "y" or "1" all land here.
  return std::nullopt;
}

}  // namespace Platform::Ui
