#include "foundation/errors/ResultCodes.h"

#include <fmt/format.h>

#include "foundation/errors/ComStrings.h"
#include "foundation/text/TextTable.h"
#include "foundation/text/Utf8.h"

namespace korvi {

std::optional<std::string> ResultCodeMessage(int32_t code) noexcept {
  // Result texts always follow the user-interface culture, not the
  // ComStrings override.
  try {
    return ComStrings::ResourceTable().GetString(fmt::format("RC_{:08X}", static_cast<uint32_t>(code)),
                                                CurrentUiCulture());
  } catch (...) {
    return "Unknown error.";
  }
}

std::string MaskText(std::string_view text) {
  // Mask by characters, not bytes, so a multi-byte UTF-8 character is hidden
  // or shown whole.
  const std::size_t toMask = utf8::CharacterCount(text) / 2;
  std::string result(toMask, '*');
  std::size_t seen = 0, i = 0;
  for (; i < text.size(); ++i) {
    if (!utf8::IsContinuation(text[i])) {
      if (seen == toMask) break;
      ++seen;
    }
  }
  result.append(text.substr(i));
  return result;
}

}  // namespace korvi
