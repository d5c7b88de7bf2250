#include "foundation/errors/ResultCodes.h"

#include <fmt/format.h>

#include "foundation/errors/ComStrings.h"

namespace korvi {

std::optional<std::string> ResultCodeMessage(int32_t code) noexcept {
  // Result texts always follow the user-interface culture, not the
  // ComStrings override.
  try {
    return ComStrings::Lookup(fmt::format("RC_{:08X}", static_cast<uint32_t>(code)), ComStrings::CurrentUiCulture());
  } catch (...) {
    return "Unknown error.";
  }
}

std::string MaskText(std::string_view text) {
  // Mask by characters, not bytes, so a multi-byte UTF-8 character is hidden
  // or shown whole.
  std::size_t characters = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++characters;
  const std::size_t toMask = characters / 2;
  std::string result(toMask, '*');
  std::size_t seen = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == toMask) break;
      ++seen;
    }
  }
  result.append(text.substr(i));
  return result;
}

}  // namespace korvi
