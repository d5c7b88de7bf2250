/*
 * Makes random GUIDs and converts between a GUID's fields and its 36-character text. Both
 * directions go through a 16-byte array in text order, most significant byte first, so the result
 * does not depend on the machine's byte order. A new GUID is drawn into the same array, where its
 * version and variant bits are set before the fields are filled.
 */
#include "foundation/text/GuidText.h"

#include <array>
#include <openssl/rand.h>

#include "foundation/text/HexDigits.h"
#include "foundation/text/InvariantNumbers.h"
#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

// 32 digits and 4 dashes.
constexpr std::size_t kTextLength = 36;

// Positions in the text, counting earlier dashes: 8 digits, a dash at 8, 4 digits, a dash at 13,
// and so on.
bool IsDash(std::size_t index) { return index == 8 || index == 13 || index == 18 || index == 23; }

// The GUID's 16 bytes in text order: each group most significant byte first.
std::array<uint8_t, 16> TextOrder(const Guid& id) {
  std::array<uint8_t, 16> b{};
  // The shifts are 24, 16, 8 and 0, so 0x12345678 gives 12, 34, 56, 78.
  for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<uint8_t>(id.data1 >> (24 - 8 * i));
  b[4] = static_cast<uint8_t>(id.data2 >> 8);
  b[5] = static_cast<uint8_t>(id.data2);
  b[6] = static_cast<uint8_t>(id.data3 >> 8);
  b[7] = static_cast<uint8_t>(id.data3);
  for (std::size_t i = 0; i < 8; ++i) b[8 + i] = id.data4[i];
  return b;
}

Guid FromTextOrder(const std::array<uint8_t, 16>& b) {
  Guid id;
  // Each byte is widened to 32 unsigned bits first; shifted as a plain int, a top byte of 0x80 or
  // more would reach the sign bit.
  id.data1 = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  id.data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
  id.data3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
  for (std::size_t i = 0; i < 8; ++i) id.data4[i] = b[8 + i];
  return id;
}

}  // namespace

Guid NewRandomGuid() {
  std::array<uint8_t, 16> b{};
  // RAND_bytes returns 1 on success only. Any other result throws, so an unfilled array never
  // becomes an identity.
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) throw KorviError("the system's random source failed");
  // Only the upper half of the byte is replaced: 0xAB becomes 0x4B.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  // Only the top two bits are set, to binary 10: 0xFF becomes 0xBF and 0x12 becomes 0x92.
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return FromTextOrder(b);
}

Guid ParseGuid(std::string_view text) {
  const std::string_view body = TrimWhiteSpace(text);
  // With the length fixed and four places taken by dashes, exactly 32 digits follow, which keeps
  // the index into b at 15 or below.
  if (body.size() != kTextLength) throw FormatError("a GUID text has 36 characters");
  std::array<uint8_t, 16> b{};
  std::size_t digits = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (IsDash(i)) {
      if (body[i] != '-') throw FormatError("a GUID text has dashes after 8, 12, 16 and 20 digits");
      continue;
    }
    const int value = hex::DigitValue(body[i]);
    if (value < 0) throw FormatError("a GUID text holds only hexadecimal digits and dashes");
    // Two digits fill one byte, the first moving up when the second arrives: 'a' gives 0x0A, then
    // '7' gives 0xA7.
    b[digits / 2] = static_cast<uint8_t>((b[digits / 2] << 4) | value);
    ++digits;
  }
  return FromTextOrder(b);
}

std::string GuidToText(const Guid& id) {
  const std::array<uint8_t, 16> b = TextOrder(id);
  std::string text;
  text.reserve(kTextLength);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // These count bytes, not characters: dashes come after 4, 6, 8 and 10 bytes, which is after 8,
    // 12, 16 and 20 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(hex::kLowerDigits[b[i] >> 4]);
    text.push_back(hex::kLowerDigits[b[i] & 0x0F]);
  }
  return text;
}

}  // namespace korvi
