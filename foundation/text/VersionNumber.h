// A three-part version number (major.minor.build), as the settings version and
// the operating-system version are kept.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace korvi {

struct VersionNumber {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t build = 0;

  // "major.minor.build", for example "16.2.0".
  std::string ToString() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
  }
  auto operator<=>(const VersionNumber&) const = default;
};

}  // namespace korvi
