#pragma once

#include <optional>
#include <string>

namespace Platform {

// Sets (or, with no value, removes) one environment variable for the lifetime of the object and
// then restores what was there before. For start-up code and tests that steer the settings sources
// (HALCYON_REGISTRY_ROOT, XDG_DOCUMENTS_DIR, LANG, ...); not safe while other threads read the
// environment.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace Platform
