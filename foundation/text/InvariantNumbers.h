// Decimal number texts in the invariant form settings and version texts use:
// optional white space around, an optional sign, digits only, no separators.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvi {

// The text without white space (space, tab, line ends) at either end.
std::string_view TrimWhiteSpace(std::string_view text);

// nullopt when the text is not a decimal integer in range.
std::optional<int32_t> TryParseInt32(std::string_view text);
std::optional<uint64_t> TryParseUInt64(std::string_view text);

// The same, throwing FormatError naming what was read.
int32_t ParseInt32(std::string_view text, std::string_view what);

}  // namespace korvi
