/*
 * Carries out a user's edits on a text field and a text view. Typing, replacing and deleting are
 * each a replacement of one UTF-16 range, which first secures focus, then asks the delegate, then
 * stores the text and reports the change.
 */
#include "platform/ui/TextInput.h"

namespace korvi::ui {

bool TextField::FocusByUser() {
  if (!Editable()) return false;
  // A field that already has focus returns here, so further typing repeats neither the begin hooks
  // nor the event.
  if (IsFirstResponder()) return true;
  if (delegate_ && !delegate_->ShouldBeginEditing(*this)) return false;
  if (!BecomeFirstResponder()) return false;
  if (delegate_) delegate_->DidBeginEditing(*this);
  SendActions(ControlEvent::EditingDidBegin);
  return true;
}

bool TextField::TypeByUser(const std::string& text) {
  return ReplaceByUser({Utf16Length(text_), 0}, text);
}

bool TextField::ReplaceByUser(TextRange range, const std::string& text) {
  if (!FocusByUser()) return false;
  std::string next = ReplaceUtf16Range(text_, range, text);  // checks the range first
  if (delegate_ && !delegate_->ShouldChangeCharacters(*this, range, text)) return false;
  // next was built before the hook ran, so text the delegate sets itself survives only if it
  // answers false.
  text_ = std::move(next);
  SendActions(ControlEvent::EditingChanged);
  return true;
}

bool TextField::DeleteBackwardByUser() {
  if (text_.empty()) return false;
  return ReplaceByUser(LastCharacterRange(text_), "");
}

bool TextField::PressReturnByUser() {
  if (!IsFirstResponder() && !FocusByUser()) return false;
  const bool answer = delegate_ ? delegate_->ShouldReturn(*this) : true;
  if (answer) SendActions(ControlEvent::EditingDidEndOnExit);
  return answer;
}

bool TextView::Edit(TextRange range, const std::string& text) {
  if (!editable_ || !ReachableByUser()) return false;
  if (!IsFirstResponder()) {
    if (delegate_ && !delegate_->ShouldBeginEditing(*this)) return false;
    if (!BecomeFirstResponder()) return false;
  }
  std::string next = ReplaceUtf16Range(text_, range, text);
  if (delegate_ && !delegate_->ShouldChangeText(*this, range, text)) return false;
  text_ = std::move(next);
  if (delegate_) delegate_->DidChange(*this);
  return true;
}

bool TextView::TypeByUser(const std::string& text) { return Edit({Utf16Length(text_), 0}, text); }

bool TextView::ReplaceByUser(TextRange range, const std::string& text) { return Edit(range, text); }

// An empty view still passes an empty edit through, so the delegate is asked about the key press;
// an empty TextField returns false at once.
bool TextView::DeleteBackwardByUser() { return Edit(text_.empty() ? TextRange{} : LastCharacterRange(text_), ""); }

}  // namespace korvi::ui
