/*
 * Spreads the rows of the key tables into flat arrays indexed by character or key value, so that a
 * lookup is a single array read. The constructor marks each slot as missing before it copies the
 * rows in. Character lookups turn ASCII lower case into upper case first, while the Shift test
 * takes the character exactly as given.
 */
#include "app/frontend/keys/KeyCodeMap.h"

#include "app/frontend/keys/KeyCodeTables.h"

namespace korvi {

namespace {

// The tables hold ASCII only, so upper-casing ASCII letters is all a lookup
// needs; every other character has no entry whatever its capital is.
char32_t UpperAscii(char32_t c) { return (c >= U'a' && c <= U'z') ? c - (U'a' - U'A') : c; }

// An enum can hold a value that names no key, so the range is checked before it becomes an index.
int32_t SpecialIndex(SpecialKey key) {
  const auto value = static_cast<int32_t>(key);
  return (value >= 0 && value < kSpecialKeyCount) ? value : -1;
}

}  // namespace

KeyCodeMap::KeyCodeMap() {
  charScan_.fill(KeyCode::kNone);
  charVirtual_.fill(KeyCode::kNone);
  shifted_.fill(false);
  specialScan_.fill(KeyCode::kNone);
  specialVirtual_.fill(KeyCode::kNone);
  // Rows are stored without a range check, so a character of 128 or above in the table would write
  // past the arrays.
  for (const auto& row : key_tables::kCharacters) {
    charScan_[row.character] = row.scanCode;
    charVirtual_[row.character] = row.virtualKey;
  }
  for (char32_t c : key_tables::kShifted) shifted_[c] = true;
  for (const auto& row : key_tables::kSpecialKeys) {
    specialScan_[static_cast<std::size_t>(row.key)] = row.scanCode;
    specialVirtual_[static_cast<std::size_t>(row.key)] = row.virtualKey;
  }
}

int32_t KeyCodeMap::GetScanCode(char32_t character) const {
  const char32_t c = UpperAscii(character);
  return c < kAsciiCount ? charScan_[c] : KeyCode::kNone;
}

int32_t KeyCodeMap::GetVirtualKey(char32_t character) const {
  const char32_t c = UpperAscii(character);
  return c < kAsciiCount ? charVirtual_[c] : KeyCode::kNone;
}

int32_t KeyCodeMap::GetScanCode(SpecialKey key) const {
  const int32_t i = SpecialIndex(key);
  return i < 0 ? KeyCode::kNone : specialScan_[i];
}

int32_t KeyCodeMap::GetVirtualKey(SpecialKey key) const {
  const int32_t i = SpecialIndex(key);
  return i < 0 ? KeyCode::kNone : specialVirtual_[i];
}

KeyCode KeyCodeMap::GetKeyCode(char32_t character) const {
  return KeyCode(GetScanCode(character), GetVirtualKey(character));
}

KeyCode KeyCodeMap::GetKeyCode(SpecialKey key) const { return KeyCode(GetScanCode(key), GetVirtualKey(key)); }

bool KeyCodeMap::NeedsShift(char32_t character) const { return character < kAsciiCount && shifted_[character]; }

}  // namespace korvi
