#include "foundation/text/EscapedText.h"

#include <cstdint>
#include <cstdio>

namespace korvi {
namespace {

// The length of the well-formed UTF-8 sequence at `at` and its code point;
// 0 when the bytes there are no such sequence (overlong forms, surrogates and
// values past U+10FFFF included).
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  point = value;
  return length;
}

// Characters that change how the rest of a line shows.
bool IsFormatControl(char32_t point) {
  return (point >= 0x80 && point <= 0x9F) || point == 0x2028 || point == 0x2029 ||
         (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

bool NeedsEscape(unsigned char byte) { return byte < 0x20 || byte >= 0x7F; }

void AppendHex(std::string& out, const char* form, unsigned value) {
  char shown[8];
  std::snprintf(shown, sizeof shown, form, value);
  out += shown;
}

}  // namespace

std::string EscapeControlCharacters(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && !NeedsEscape(static_cast<unsigned char>(text[first]))) ++first;
  // The usual line has nothing to escape and is handed back at the cost of one look at each byte.
  if (first == text.size()) return std::string(text);
  std::string out(text.substr(0, first));
  out.reserve(text.size() + 16);
  for (std::size_t at = first; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      switch (byte) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
          if (NeedsEscape(byte)) {
            AppendHex(out, "\\x%02X", byte);
          } else {
            out += static_cast<char>(byte);
          }
      }
      ++at;
      continue;
    }
    char32_t point = 0;
    const std::size_t length = DecodeUtf8(text, at, point);
    if (length == 0) {
      AppendHex(out, "\\x%02X", byte);
      ++at;
    } else if (IsFormatControl(point)) {
      AppendHex(out, "\\u%04X", static_cast<unsigned>(point));
      at += length;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

bool ContainsControlCharacter(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      if (NeedsEscape(byte)) return true;
      ++at;
      continue;
    }
    char32_t point = 0;
    const std::size_t length = DecodeUtf8(text, at, point);
    if (length != 0 && IsFormatControl(point)) return true;
    at += length == 0 ? 1 : length;
  }
  return false;
}

}  // namespace korvi
