// UTF-8 decoding, encoding and validation, one set of rules for the whole
// program: a sequence is valid only in its shortest form, within U+0000 to
// U+10FFFF and outside the surrogate range U+D800 to U+DFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvi::utf8 {

// What a reader that cannot stop at a broken sequence puts in its place.
inline constexpr char32_t kReplacement = 0xFFFD;

// True for the bytes 10xxxxxx, which only continue a sequence.
constexpr bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
constexpr bool IsContinuation(char byte) { return IsContinuation(static_cast<unsigned char>(byte)); }

// The length the lead byte announces (1 to 4); 1 for a byte that cannot
// start a sequence, so that a walker always moves on.
constexpr std::size_t AnnouncedLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// The length of the valid sequence at text[at], its character in value; 0
// (value untouched) when the bytes there are no valid sequence: a stray or
// truncated one, an overlong form, a surrogate or a value past U+10FFFF.
// at must be inside text.
std::size_t Decode(std::string_view text, std::size_t at, char32_t& value);

// The character at text[at], at moved past it; a byte that starts no valid
// sequence gives kReplacement and moves at by one byte.
char32_t DecodeOrReplace(std::string_view text, std::size_t& at);

// True when the whole text is valid UTF-8.
bool IsValid(std::string_view text);

// The number of characters: bytes that do not continue a sequence.
std::size_t CharacterCount(std::string_view text);

// Appends the character's UTF-8 form; a surrogate or a value past U+10FFFF
// appends kReplacement's.
void Append(std::string& out, char32_t character);

}  // namespace korvi::utf8
