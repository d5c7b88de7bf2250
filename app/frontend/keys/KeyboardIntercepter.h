// Turns text typed on the system keyboard into key strokes: the text view's
// delegate. An upper-case letter or a shifted character latches Shift for
// its stroke, which is why the intercepter is itself a modifier source.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/frontend/keys/IModifierKeySource.h"
#include "app/frontend/keys/KeyCodeMap.h"
#include "app/frontend/keys/KeyStrokeSender.h"
#include "platform/ui/TextInput.h"

namespace korvi {

class KeyboardIntercepter final : public ui::ITextViewDelegate, public IModifierKeySource {
 public:
  // A new intercepter, registered with the sender as a modifier source.
  // Sender and map must outlive it.
  static std::shared_ptr<KeyboardIntercepter> Create(KeyStrokeSender& sender, const KeyCodeMap& map);

  // Sends the first character of the replacement (Backspace for a deletion)
  // as one stroke; a character without codes is dropped. Always lets the
  // text view keep its change.
  bool ShouldChangeText(ui::TextView& view, ui::TextRange range, const std::string& replacement) override;

  // The automatic Shift waiting for the next stroke.
  const KeyCode::List& PendingKeys() const { return pending_; }
  std::vector<KeyCode> GetKeys() override { return pending_; }
  void Reset() override { pending_.clear(); }

 private:
  KeyboardIntercepter(KeyStrokeSender& sender, const KeyCodeMap& map) : sender_(sender), map_(map) {}

  KeyStrokeSender& sender_;
  const KeyCodeMap& map_;
  KeyCode::List pending_;
};

// The first UTF-16 unit of UTF-8 text: the first character when it lies in
// the basic plane, its high surrogate otherwise, U+FFFD for broken bytes.
char16_t FirstUtf16Unit(const std::string& utf8);

}  // namespace korvi
