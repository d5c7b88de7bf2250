// The texts a user interface shows for the connection's status codes. The
// table is filled once, on first use, in the culture of that moment.
//
// Threads: read-only after it is filled; any thread may call StatusText.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvi {

class StatusTextTable {
 public:
  // The text of code; the empty string for a code without one. Never throws.
  static std::string StatusText(int32_t code) noexcept;

  // The 16 (code, text) pairs in the order they were stored.
  static const std::vector<std::pair<int32_t, std::string>>& Entries();
};

}  // namespace korvi
