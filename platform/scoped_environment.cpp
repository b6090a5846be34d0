#include "platform/scoped_environment.h"

#include <cstdlib>
#include <utility>

namespace Platform {

namespace {

void Assign(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

std::optional<std::string> Current(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), previous_(Current(name_)) {
    Assign(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() {
    Assign(name_, previous_);
}

}  // namespace Platform
