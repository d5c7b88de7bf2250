/*
 * Converts between raw bytes and their %XX form. Decoding is one pass over the input that never
 * looks at its own output, so "%2541" becomes "%41" and not "A". No character set is checked: the
 * escapes may produce any byte, NUL included.
 */
#include "foundation/text/PercentEscapes.h"

#include "foundation/text/AsciiCase.h"
#include "foundation/text/HexDigits.h"

namespace korvi::percent {
namespace {

std::string DecodeWith(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Tested on the input character, so an escaped plus, "%2B", still decodes to '+' in a form
    // value.
    if (c == '+' && plus_is_space) {
      out.push_back(' ');
      continue;
    }
    // Two more characters must follow the '%', so "100%" and "%4" are copied as they are.
    if (c == '%' && text.size() - i > 2) {
      const int high = hex::DigitValue(text[i + 1]);
      const int low = hex::DigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        // The loop's own step passes the third character.
        i += 2;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string Decode(std::string_view text) { return DecodeWith(text, false); }

std::string DecodeFormValue(std::string_view text) { return DecodeWith(text, true); }

std::string Encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (ascii::IsLetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      // char may be signed, and a byte such as 0xC3 would then give a negative index into the
      // digit table.
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(hex::kUpperDigits[byte >> 4]);
      out.push_back(hex::kUpperDigits[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace korvi::percent
