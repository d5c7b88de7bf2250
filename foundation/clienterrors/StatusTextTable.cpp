/*
 * Maps connection status codes to their texts. Entries copies the texts out of ResourceStrings
 * once, and StatusText searches that copy, so a culture meant for these texts has to be set before
 * the first call of either.
 */
#include "foundation/clienterrors/StatusTextTable.h"

#include <algorithm>

#include "foundation/clienterrors/ResourceStrings.h"

namespace korvi {

const std::vector<std::pair<int32_t, std::string>>& StatusTextTable::Entries() {
  // The order is not numeric, as 9200 follows 200, so a lookup must scan and cannot use a binary
  // search.
  static const std::vector<std::pair<int32_t, std::string>> entries = {
      {0, ResourceStrings::Status0()},       {200, ResourceStrings::Status200()},
      {9200, ResourceStrings::Status9200()}, {400, ResourceStrings::Status400()},
      {800, ResourceStrings::Status800()},   {999, ResourceStrings::Status999()},
      {1000, ResourceStrings::Status1000()}, {1040, ResourceStrings::Status1040()},
      {1080, ResourceStrings::Status1080()}, {1200, ResourceStrings::Status1200()},
      {1400, ResourceStrings::Status1400()}, {1800, ResourceStrings::Status1800()},
      {1999, ResourceStrings::Status1999()}, {2200, ResourceStrings::Status2200()},
      {3000, ResourceStrings::Status3000()}, {3999, ResourceStrings::Status3999()},
  };
  return entries;
}

std::string StatusTextTable::StatusText(int32_t code) noexcept {
  try {
    // The first call fills the table and may throw; the static then stays uninitialized and the
    // next call tries again.
    const auto& entries = Entries();
    const auto it = std::find_if(entries.begin(), entries.end(), [code](const auto& e) { return e.first == code; });
    return it == entries.end() ? std::string() : it->second;
  } catch (...) {
    // Only an exhausted memory gets here; a status line is not worth failing for.
    return std::string();
  }
}

}  // namespace korvi
