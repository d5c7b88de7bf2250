/*
 * Decodes UTF-8 one character at a time and encodes each again as UTF-16LE, optionally
 * upper-cased, or as a single byte.
 */
#include "transports/security/NtlmText.h"

#include <cwctype>

#include "foundation/text/Utf8.h"
#include "transports/security/SecurityConstants.h"

namespace korvi {
namespace {

template <class Each>
void ForEachCharacter(std::string_view text, Each each) {
  // The loop has no step of its own; the decoder moves `at` forward.
  for (std::size_t at = 0; at < text.size();) {
    each(utf8::DecodeOrReplace(text, at));
  }
}

void AppendUtf16Le(SecretBytes& out, char32_t c) {
  const auto unit = [&](uint32_t u) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  };
  if (c < 0x10000) {
    unit(c);
  } else {
    // U+1F600 leaves 0xF600 here, giving the surrogates 0xD83D and 0xDE00, written as 3D D8 00 DE.
    c -= 0x10000;
    unit(0xD800 + (c >> 10));
    unit(0xDC00 + (c & 0x3FF));
  }
}

}  // namespace

SecretBytes Utf16Le(std::string_view utf8) {
  SecretBytes out;
  // A UTF-8 byte yields at most two UTF-16 bytes, so the buffer need not grow.
  out.reserve(utf8.size() * 2);
  ForEachCharacter(utf8, [&](char32_t c) { AppendUtf16Le(out, c); });
  return out;
}

SecretBytes UpperCaseUtf16Le(std::string_view utf8) {
  SecretBytes out;
  out.reserve(utf8.size() * 2);
  ForEachCharacter(utf8, [&](char32_t c) {
    // towupper maps one character to one character and follows the current C locale.
    AppendUtf16Le(out, static_cast<char32_t>(std::towupper(static_cast<wint_t>(c))));
  });
  return out;
}

SecretBytes OemBytes(std::string_view utf8) {
  SecretBytes out;
  out.reserve(utf8.size());
  ForEachCharacter(utf8, [&](char32_t c) {
    out.push_back(c <= 0xFF ? static_cast<uint8_t>(c) : security::kOemReplacementByte);
  });
  return out;
}

SecretBytes NtlmTextBytes(std::string_view utf8, bool unicode) { return unicode ? Utf16Le(utf8) : OemBytes(utf8); }

}  // namespace korvi
