// Text entry: the one-line text field and the multi-line text view, with the
// platform's hooks (should-begin, should-change, should-return) asked before
// the user's edits take effect. Setting the text from code asks no hook and
// raises nothing. Delegates are not owned: whoever sets one clears it before
// it goes away. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/TextRange.h"

namespace korvi::ui {

// The platform's text-input traits, by value.
struct TextInputTraits {
  int autocapitalization = 2;  // 0 none, 1 words, 2 sentences, 3 all
  int autocorrection = 0;      // 0 default, 1 no, 2 yes
  int spell_checking = 0;      // 0 default, 1 no, 2 yes
  int smart_quotes = 0;        // 0 default, 1 no, 2 yes
  int smart_dashes = 0;        // 0 default, 1 no, 2 yes
  int smart_insert_delete = 0; // 0 default, 1 no, 2 yes
  int keyboard_type = 0;       // 0 default, 4 number pad, ...
  int keyboard_appearance = 0; // 0 default, 1 dark, 2 light
  int return_key = 0;          // 0 default, 1 go, 4 next, 9 done, ...
  bool secure_entry = false;
};

// The field's border styles, by value.
enum class BorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };

class TextField;

class ITextFieldDelegate {
 public:
  virtual ~ITextFieldDelegate() = default;
  virtual bool ShouldBeginEditing(TextField&) { return true; }
  virtual void DidBeginEditing(TextField&) {}
  // range is in UTF-16 units of the current text; false refuses the edit.
  virtual bool ShouldChangeCharacters(TextField&, TextRange, const std::string&) { return true; }
  virtual bool ShouldReturn(TextField&) { return true; }
  virtual void DidEndEditing(TextField&) {}
};

class TextField : public Control {
 public:
  using Control::Control;

  const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  Color TextColor() const { return text_color_; }
  void SetTextColor(Color color) { text_color_ = color; }
  const std::string& Placeholder() const { return placeholder_; }
  void SetPlaceholder(std::string text) { placeholder_ = std::move(text); }
  TextInputTraits& Traits() { return traits_; }
  const TextInputTraits& Traits() const { return traits_; }
  bool SecureTextEntry() const { return traits_.secure_entry; }
  void SetSecureTextEntry(bool secure) { traits_.secure_entry = secure; }
  BorderStyle Border() const { return border_; }
  void SetBorder(BorderStyle style) { border_ = style; }
  const Font& GetFont() const { return font_; }
  void SetFont(Font font) { font_ = std::move(font); }
  ITextFieldDelegate* Delegate() const { return delegate_; }
  void SetDelegate(ITextFieldDelegate* delegate) { delegate_ = delegate; }

  bool CanBecomeFirstResponder() const override { return Enabled(); }

  // The user taps into the field: it becomes first responder when its
  // delegate agrees, and EditingDidBegin is sent.
  bool FocusByUser();
  // The user types or pastes text at the end (the field takes focus first);
  // the delegate may refuse the whole text. True when the text changed.
  bool TypeByUser(const std::string& text);
  // The user replaces a range (in UTF-16 units) with text.
  bool ReplaceByUser(TextRange range, const std::string& text);
  // The user deletes the last character.
  bool DeleteBackwardByUser();
  // The user presses the return key: the delegate's answer, after which, when
  // true, EditingDidEndOnExit is sent.
  bool PressReturnByUser();

 private:
  bool Editable() const { return AcceptsUser(); }
  std::string text_;
  std::string placeholder_;
  TextInputTraits traits_;
  BorderStyle border_ = BorderStyle::None;
  Font font_ = Font::System(17);
  Color text_color_ = Color::Black();
  ITextFieldDelegate* delegate_ = nullptr;
};

class TextView;

class ITextViewDelegate {
 public:
  virtual ~ITextViewDelegate() = default;
  virtual bool ShouldBeginEditing(TextView&) { return true; }
  // range is in UTF-16 units of the current text; false refuses the edit.
  virtual bool ShouldChangeText(TextView&, TextRange, const std::string&) { return true; }
  virtual void DidChange(TextView&) {}
};

class TextView : public View {
 public:
  using View::View;

  const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  bool Editable() const { return editable_; }
  void SetEditable(bool editable) { editable_ = editable; }
  TextInputTraits& Traits() { return traits_; }
  const TextInputTraits& Traits() const { return traits_; }
  ITextViewDelegate* Delegate() const { return delegate_; }
  void SetDelegate(ITextViewDelegate* delegate) { delegate_ = delegate; }
  // The views shown instead of, and above, the system keyboard.
  const std::shared_ptr<View>& InputView() const { return input_view_; }
  void SetInputView(std::shared_ptr<View> view) { input_view_ = std::move(view); }
  const std::shared_ptr<View>& InputAccessoryView() const { return accessory_view_; }
  void SetInputAccessoryView(std::shared_ptr<View> view) { accessory_view_ = std::move(view); }

  bool CanBecomeFirstResponder() const override { return editable_; }

  // The user types text at the end (a key of the keyboard gives one
  // character; return gives "\n"); the delegate may refuse it.
  bool TypeByUser(const std::string& text);
  bool DeleteBackwardByUser();
  // The user replaces a range (in UTF-16 units) with text, anywhere in the
  // view: a selection typed over, a paste in the middle. Throws
  // InvalidArgumentError when the range lies outside the text.
  bool ReplaceByUser(TextRange range, const std::string& text);

 private:
  bool Edit(TextRange range, const std::string& text);
  std::string text_;
  bool editable_ = true;
  TextInputTraits traits_;
  ITextViewDelegate* delegate_ = nullptr;
  std::shared_ptr<View> input_view_;
  std::shared_ptr<View> accessory_view_;
};

}  // namespace korvi::ui
