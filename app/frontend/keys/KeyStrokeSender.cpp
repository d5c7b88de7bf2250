#include "app/frontend/keys/KeyStrokeSender.h"

#include <algorithm>

#include "remotecontrol/input/InputController.h"

namespace korvi {

void KeyStrokeSender::AddSource(const std::shared_ptr<IModifierKeySource>& source) {
  if (source) sources_.push_back(source);
}

void KeyStrokeSender::SendKey(const KeyCode& code) {
  PressModifiers(false, code.Modifiers.get());
  Key(false, code);
  Key(true, code);
  PressModifiers(true, code.Modifiers.get());
  ResetSources();
}

void KeyStrokeSender::PressModifiers(bool release, const KeyCode::List* extra) {
  // An ordered set: a modifier named twice goes out once, where it was first named.
  KeyCode::List keys;
  const auto add = [&keys](const KeyCode& k) {
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  };
  if (extra) std::for_each(extra->begin(), extra->end(), add);
  for (const auto& source : LiveSources())
    for (const KeyCode& k : source->GetKeys()) add(k);
  // Releasing keeps the pressing order; nested modifiers of modifiers are not sent.
  for (const KeyCode& k : keys) Key(release, k);
}

void KeyStrokeSender::ResetSources() {
  for (const auto& source : LiveSources()) source->Reset();
}

void KeyStrokeSender::Key(bool release, const KeyCode& code) {
  // The message carries a byte and a 16-bit field: -1 becomes 0xFF and 0xFFFF.
  const auto virtualKey = static_cast<uint8_t>(code.VirtualKey & 0xFF);
  const auto scanCode = static_cast<uint16_t>(code.ScanCode & 0xFFFF);
  if (release)
    controller_.KeyUp(virtualKey, kKeyExtra, scanCode);
  else
    controller_.KeyDown(virtualKey, kKeyExtra, scanCode);
}

std::vector<std::shared_ptr<IModifierKeySource>> KeyStrokeSender::LiveSources() {
  // Snapshot first: a source's Reset or GetKeys may register another source.
  std::erase_if(sources_, [](const auto& w) { return w.expired(); });
  std::vector<std::shared_ptr<IModifierKeySource>> live;
  for (const auto& w : sources_)
    if (auto s = w.lock()) live.push_back(std::move(s));
  return live;
}

}  // namespace korvi
