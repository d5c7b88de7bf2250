#include "app/desktop/toolkit/TextEdit.h"

#include <algorithm>

namespace korvi::gtk {

namespace {

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

TextEdit EditBetween(std::string_view before, std::string_view after) {
  const std::size_t limit = std::min(before.size(), after.size());
  std::size_t prefix = 0;
  while (prefix < limit && before[prefix] == after[prefix]) ++prefix;
  // Back to the start of the character the difference falls in.
  while (prefix > 0 && prefix < before.size() && IsContinuation(before[prefix])) --prefix;
  std::size_t suffix = 0;
  while (suffix < limit - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
  // The common end starts on a whole character too.
  while (suffix > 0 && IsContinuation(before[before.size() - suffix])) --suffix;
  const std::string_view changed = before.substr(prefix, before.size() - prefix - suffix);
  return TextEdit{ui::TextRange{ui::Utf16Length(before.substr(0, prefix)), ui::Utf16Length(changed)},
                  std::string(after.substr(prefix, after.size() - prefix - suffix))};
}

}  // namespace korvi::gtk
