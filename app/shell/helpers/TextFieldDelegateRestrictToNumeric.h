// The delegate of a text field that takes digits only: an edit is accepted
// whole or refused whole, so a pasted text with one letter among its digits
// changes nothing. Deleting is always accepted.
#pragma once

#include <functional>

#include "platform/ui/TextInput.h"

namespace korvi {

class TextFieldDelegateRestrictToNumeric : public ui::ITextFieldDelegate {
 public:
  // Answers the return key when set; without it return is accepted.
  std::function<bool(ui::TextField&)> ReturnPressed;

  bool ShouldChangeCharacters(ui::TextField& field, ui::TextRange range, const std::string& replacement) override;
  bool ShouldReturn(ui::TextField& field) override;
};

}  // namespace korvi
