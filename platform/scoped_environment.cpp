/*
 * Records the variable's current state in the constructor before assigning, and replays it in the
 * destructor. An absent variable is kept as nullopt, so it is unset again rather than set empty.
 */
#include "platform/scoped_environment.h"

#include <utility>

#include "platform/environment.h"

namespace Platform {

namespace {

void Assign(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    SetEnvironmentValue(name.c_str(), value->c_str());
  } else {
    UnsetEnvironmentValue(name.c_str());
  }
}

std::optional<std::string> Current(const std::string& name) {
  std::string value;
  return GetEnvironmentValue(name.c_str(), &value) ? std::optional<std::string>(value)
                                                   : std::nullopt;
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), previous_(Current(name_)) {
  Assign(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() { Assign(name_, previous_); }

}  // namespace Platform
