#pragma once

#include <optional>

namespace Platform::Ui {

// The answer HALCYON_ANSWER gives to every yes/no question: true for "yes",
// false for "no" (letter case ignored), nothing when it is unset or holds
// anything else and the user must be asked.
std::optional<bool> PresetAnswer();

}  // namespace Platform::Ui
