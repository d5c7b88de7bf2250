#include "app/frontend/keys/KeyboardIntercepter.h"

#include "app/frontend/FrontendLog.h"
#include "foundation/text/Utf8.h"

namespace korvi {

std::shared_ptr<KeyboardIntercepter> KeyboardIntercepter::Create(KeyStrokeSender& sender, const KeyCodeMap& map) {
  std::shared_ptr<KeyboardIntercepter> intercepter(new KeyboardIntercepter(sender, map));
  sender.AddSource(intercepter);
  return intercepter;
}

bool KeyboardIntercepter::ShouldChangeText(ui::TextView&, ui::TextRange, const std::string& replacement) {
  // What the user typed may be a password: the log says only that text came.
  FrontendLog().Debug(log_module::kApp, "keyboard intercepter: replacement text of {} bytes", replacement.size());
  KeyCode code;
  if (replacement.empty()) {
    code = map_.GetKeyCode(SpecialKey::Backspace);
  } else {
    const char16_t c = FirstUtf16Unit(replacement);
    code = map_.GetKeyCode(c);
    if ((c >= u'A' && c <= u'Z') || map_.NeedsShift(c)) pending_.push_back(map_.GetKeyCode(SpecialKey::RightShift));
  }
  if (code.IsComplete()) sender_.SendKey(code);
  return true;
}

char16_t FirstUtf16Unit(const std::string& text) {
  if (text.empty()) return 0;
  std::size_t at = 0;
  const char32_t c = utf8::DecodeOrReplace(text, at);
  // A character past the first plane gives its high surrogate.
  if (c >= 0x10000) return static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
  return static_cast<char16_t>(c);
}

}  // namespace korvi
