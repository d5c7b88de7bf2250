/*
 * Converts between UTF-8 bytes and code points. Decode holds the validity rules; DecodeOrReplace
 * and IsValid both rely on it and differ at a broken sequence, where the first steps over one byte
 * and the second gives up. Append shares IsCharacter with Decode, so both keep to the same range
 * of values.
 */
#include "foundation/text/Utf8.h"

namespace korvi::utf8 {
namespace {

bool IsCharacter(char32_t value) { return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF); }

}  // namespace

std::size_t Decode(std::string_view text, std::size_t at, char32_t& value) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    value = lead;
    return 1;
  }
  char32_t decoded;
  // The smallest value that needs this many bytes. A smaller result is an overlong form: C0 AF
  // gives 0x2F, below 0x80.
  char32_t shortest;
  if ((lead & 0xE0) == 0xC0) {
    decoded = lead & 0x1F, shortest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    decoded = lead & 0x0F, shortest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    decoded = lead & 0x07, shortest = 0x10000;
  } else {
    return 0;
  }
  const std::size_t length = AnnouncedLength(lead);
  // Checked before the loop so that it cannot read past the end of text.
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsContinuation(byte(at + i))) return 0;
    // For E2 82 AC the value grows from 0x02 to 0x82 to 0x20AC.
    decoded = (decoded << 6) | (byte(at + i) & 0x3F);
  }
  if (decoded < shortest || !IsCharacter(decoded)) return 0;
  value = decoded;
  return length;
}

char32_t DecodeOrReplace(std::string_view text, std::size_t& at) {
  char32_t value = kReplacement;
  const std::size_t length = Decode(text, at, value);
  at += length == 0 ? 1 : length;
  return length == 0 ? kReplacement : value;
}

bool IsValid(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t value;
    const std::size_t length = Decode(text, at, value);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  // Nothing is validated here: a stray continuation byte adds nothing, while a lead byte without
  // its continuations still counts as one.
  for (const char c : text)
    if (!IsContinuation(c)) ++count;
  return count;
}

void Append(std::string& out, char32_t c) {
  if (!IsCharacter(c)) c = kReplacement;
  const auto put = [&out](char32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    // U+00E9 gives 0xC3 (0xC0 | 3) and then 0xA9 (0x80 | 0x29).
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

}  // namespace korvi::utf8
