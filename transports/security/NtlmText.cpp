#include "transports/security/NtlmText.h"

#include <cwctype>

#include "transports/security/SecurityConstants.h"

namespace korvi {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the UTF-8 sequence at text[at] into value and returns its length;
// an invalid or overlong sequence gives U+FFFD for its first byte.
std::size_t Decode(std::string_view text, std::size_t at, char32_t& value) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  char32_t min;
  if (lead < 0x80) {
    value = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, min = 0x10000;
  } else {
    value = kReplacement;
    return 1;
  }
  if (text.size() - at < length) {
    value = kReplacement;
    return 1;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      value = kReplacement;
      return 1;
    }
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    value = kReplacement;
    return 1;
  }
  return length;
}

template <class Each>
void ForEachCharacter(std::string_view text, Each each) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t value = 0;
    at += Decode(text, at, value);
    each(value);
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
    c -= 0x10000;
    unit(0xD800 + (c >> 10));
    unit(0xDC00 + (c & 0x3FF));
  }
}

}  // namespace

SecretBytes Utf16Le(std::string_view utf8) {
  SecretBytes out;
  out.reserve(utf8.size() * 2);
  ForEachCharacter(utf8, [&](char32_t c) { AppendUtf16Le(out, c); });
  return out;
}

SecretBytes UpperCaseUtf16Le(std::string_view utf8) {
  SecretBytes out;
  out.reserve(utf8.size() * 2);
  ForEachCharacter(utf8, [&](char32_t c) {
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
