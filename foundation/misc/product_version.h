#pragma once

// The version every program of the product prints for --version; raised by
// hand for each release.
namespace Dorn::Misc {

inline constexpr const char* kProductVersion = "0.1.0";

}  // namespace Dorn::Misc
