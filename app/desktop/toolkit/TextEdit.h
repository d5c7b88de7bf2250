// The one edit that turns a field's old text into what the user's entry now
// holds: the range of the old text that changed (in UTF-16 units, as the text
// field's delegate reads ranges) and its replacement, so a delegate sees the
// same small edits a keyboard makes instead of the whole text at once.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/TextRange.h"

namespace korvi::gtk {

struct TextEdit {
  ui::TextRange range;
  std::string replacement;
};

// Both texts are UTF-8; the edit never splits a character.
TextEdit EditBetween(std::string_view before, std::string_view after);

}  // namespace korvi::gtk
