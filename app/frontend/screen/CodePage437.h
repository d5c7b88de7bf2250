// The character set of a PC host's text mode: code page 437, byte by byte to
// Unicode. Text mode draws through it, so the host's box-drawing, shading and
// accented characters come out as the host shows them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace korvi {

// Byte -> Unicode code point. Bytes 0x20 to 0x7E read as ASCII; the control
// bytes (0x00 to 0x1F and 0x7F) map to 0: they draw nothing but their
// background, as a terminal's control codes do.
extern const std::array<char32_t, 256> kCodePage437;

// The character of one text-mode byte as UTF-8; empty for a control byte.
std::string CodePage437ToUtf8(uint8_t character);

}  // namespace korvi
