/*
 * Makes text harmless to print by replacing control characters with visible escapes, and tells
 * whether a text holds any. Both functions walk the text the same way: bytes below 0x80 are judged
 * singly, and the rest are decoded as UTF-8 and judged as code points. They part on bytes that do
 * not decode, which are escaped by the first and ignored by the second.
 */
#include "foundation/text/EscapedText.h"

#include <cstdint>
#include <cstdio>

#include "foundation/text/Utf8.h"

namespace korvi {
namespace {

// Characters that change how the rest of a line shows.
bool IsFormatControl(char32_t point) {
  // These are tested as code points because in UTF-8 they take several bytes: U+0085 is C2 85, and
  // neither byte alone tells it from part of an ordinary letter.
  return (point >= 0x80 && point <= 0x9F) || point == 0x2028 || point == 0x2029 ||
         (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

// Bytes from 0x80 up count too, so a text with an accented letter leaves the quick scan and is
// decoded, though the letter itself comes out unchanged.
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
    const std::size_t length = utf8::Decode(text, at, point);
    // Only the one bad byte is escaped and decoding starts again at the next, so a valid character
    // right after it is still recognized.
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
    const std::size_t length = utf8::Decode(text, at, point);
    if (length != 0 && IsFormatControl(point)) return true;
    // Stepping by one past a bad byte also keeps the loop moving, as the length is 0 there.
    at += length == 0 ? 1 : length;
  }
  return false;
}

}  // namespace korvi
