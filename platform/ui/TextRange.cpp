/*
 * Maps UTF-16 positions onto byte offsets in UTF-8 text by walking it from the start. Lengths,
 * replacements and the last character's range rest on the same walk, so they agree on where
 * characters begin.
 */
#include "platform/ui/TextRange.h"

#include "foundation/core/KorviError.h"
#include "foundation/text/Utf8.h"

namespace korvi::ui {

namespace {

// Walks the characters of text: each call gives the byte length of one
// character and its UTF-16 length.
struct Cursor {
  std::string_view text;
  std::size_t byte = 0;
  // Does not move on by itself: the caller adds bytes to byte before the next call.
  bool Next(std::size_t& bytes, std::size_t& units) {
    if (byte >= text.size()) return false;
    bytes = utf8::AnnouncedLength(static_cast<unsigned char>(text[byte]));
    // A sequence cut short by the end of the text is taken as one byte, so the walk stays inside
    // the text.
    if (byte + bytes > text.size()) bytes = 1;
    units = bytes == 4 ? 2 : 1;
    return true;
  }
};

// The byte offset of a UTF-16 position, or npos when it is past the end or
// inside a character.
std::size_t ByteOffset(std::string_view text, std::size_t units_wanted) {
  Cursor c{text};
  std::size_t units = 0, bytes = 0, char_units = 0;
  while (units < units_wanted) {
    if (!c.Next(bytes, char_units)) return std::string_view::npos;
    c.byte += bytes;
    units += char_units;
  }
  // For an ASCII letter followed by a four-byte character, position 1 is byte 1, 3 is byte 5, and
  // 2 falls inside the pair and gives npos.
  return units == units_wanted ? c.byte : std::string_view::npos;
}

}  // namespace

std::size_t Utf16Length(std::string_view utf8) {
  Cursor c{utf8};
  std::size_t units = 0, bytes = 0, char_units = 0;
  while (c.Next(bytes, char_units)) {
    c.byte += bytes;
    units += char_units;
  }
  return units;
}

std::string ReplaceUtf16Range(std::string_view text, TextRange range, std::string_view replacement) {
  const std::size_t begin = ByteOffset(text, range.location);
  // The length is compared with what remains after location, so a huge length cannot overflow the
  // sum taken next.
  if (begin == std::string_view::npos || range.length > Utf16Length(text) - std::min(range.location, Utf16Length(text)))
    throw InvalidArgumentError("text range outside the text");
  const std::size_t end = ByteOffset(text, range.location + range.length);
  if (end == std::string_view::npos) throw InvalidArgumentError("text range splits a character");
  std::string out;
  out.reserve(text.size() - (end - begin) + replacement.size());
  out.append(text.substr(0, begin)).append(replacement).append(text.substr(end));
  return out;
}

TextRange LastCharacterRange(std::string_view utf8) {
  Cursor c{utf8};
  std::size_t units = 0, bytes = 0, char_units = 0, last_units = 0;
  while (c.Next(bytes, char_units)) {
    c.byte += bytes;
    units += char_units;
    last_units = char_units;
  }
  return {units - last_units, last_units};
}

}  // namespace korvi::ui
