// One key as the host's key message carries it: a set-1 scan code (E0-prefixed
// keys as the byte plus 256) and a Windows virtual key, each -1 when there is
// none, and optionally the keys to hold down around it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace korvi {

struct KeyCode {
  using List = std::vector<KeyCode>;

  // A field with no code.
  static constexpr int32_t kNone = -1;

  int32_t ScanCode = kNone;
  int32_t VirtualKey = kNone;
  // Keys held down around this one, or null. The table lookups leave it null;
  // keys of an on-screen keyboard layout fill it.
  std::shared_ptr<const List> Modifiers;

  KeyCode() = default;
  KeyCode(int32_t scanCode, int32_t virtualKey, std::shared_ptr<const List> modifiers = nullptr)
      : ScanCode(scanCode), VirtualKey(virtualKey), Modifiers(std::move(modifiers)) {}

  // Both codes present: what a stroke needs to reach the host as a real key.
  bool IsComplete() const { return ScanCode != kNone && VirtualKey != kNone; }

  // Equal when both codes are equal and the modifier lists are the same list
  // (or both absent): a modifier named by several sources is then sent once.
  friend bool operator==(const KeyCode& a, const KeyCode& b) {
    return a.ScanCode == b.ScanCode && a.VirtualKey == b.VirtualKey && a.Modifiers == b.Modifiers;
  }
};

}  // namespace korvi
