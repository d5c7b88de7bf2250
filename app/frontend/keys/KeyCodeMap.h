// The key tables of a US keyboard: a typed character or a named key to the
// scan code and virtual key the host's key message carries, and which
// characters need Shift. Read-only after construction; every instance holds
// the same tables. Main thread only (needs no lock).
#pragma once

#include <array>
#include <cstdint>

#include "app/frontend/keys/KeyCode.h"
#include "app/frontend/keys/SpecialKey.h"

namespace korvi {

class KeyCodeMap {
 public:
  KeyCodeMap();

  // A character is upper-cased first (ASCII letters only: the tables hold
  // nothing else); -1 when the table has no entry.
  int32_t GetScanCode(char32_t character) const;
  int32_t GetVirtualKey(char32_t character) const;
  // -1 when the key has no entry or the value names no key.
  int32_t GetScanCode(SpecialKey key) const;
  int32_t GetVirtualKey(SpecialKey key) const;
  // Both lookups, null Modifiers; each field is -1 on its own when missing.
  KeyCode GetKeyCode(char32_t character) const;
  KeyCode GetKeyCode(SpecialKey key) const;
  // True when the character, exactly as given, is one of the shifted
  // characters of a US layout. Upper-case letters are not among them.
  bool NeedsShift(char32_t character) const;

 private:
  static constexpr std::size_t kAsciiCount = 128;
  std::array<int32_t, kAsciiCount> charScan_;
  std::array<int32_t, kAsciiCount> charVirtual_;
  std::array<bool, kAsciiCount> shifted_;
  std::array<int32_t, kSpecialKeyCount> specialScan_;
  std::array<int32_t, kSpecialKeyCount> specialVirtual_;
};

}  // namespace korvi
