#include "app/frontend/keys/KeyboardIntercepter.h"

#include "app/frontend/screen/FrontendLog.h"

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

char16_t FirstUtf16Unit(const std::string& utf8) {
  constexpr char16_t kReplacement = 0xFFFD;
  if (utf8.empty()) return 0;
  const auto byte = [&utf8](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return lead;
  std::size_t length;
  char32_t cp;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return kReplacement;
  }
  if (utf8.size() < length) return kReplacement;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  if (cp > 0x10FFFF) return kReplacement;
  if (cp >= 0x10000) return static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
  return static_cast<char16_t>(cp);
}

}  // namespace korvi
