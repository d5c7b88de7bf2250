#include "app/shell/helpers/TextFieldDelegateRestrictToNumeric.h"

#include <algorithm>

namespace korvi {

bool TextFieldDelegateRestrictToNumeric::ShouldChangeCharacters(ui::TextField&, ui::TextRange,
                                                                const std::string& replacement) {
  // Only '0' to '9' count: other scripts' digits and every byte of a
  // multi-byte character are refused.
  return std::all_of(replacement.begin(), replacement.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool TextFieldDelegateRestrictToNumeric::ShouldReturn(ui::TextField& field) {
  return ReturnPressed ? ReturnPressed(field) : true;
}

}  // namespace korvi
