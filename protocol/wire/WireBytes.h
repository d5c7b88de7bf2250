// Byte and text helpers of the wire records: texts in fixed-size areas (the
// text's bytes, one zero byte, zero fill), the fixed 15+1-byte text field, byte
// areas, and the zero extension of a frame that ends before its record does.
// Texts are UTF-8 and travel byte for byte: nothing is validated or replaced.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvi {

// Writes the text, one zero byte and zero fill into the area and returns the
// bytes in use (text bytes + 1). A text that does not fit with its zero byte
// throws InvalidArgumentError and leaves the area unchanged.
std::size_t EncodeText(std::span<uint8_t> area, std::string_view text);

// Writes the text and its zero byte at offset and returns the bytes written,
// or 0 (area unchanged) when they do not fit before the area's end.
std::size_t WriteText(std::span<uint8_t> area, std::size_t offset, std::string_view text);

// The text of the bytes before the first zero byte (all of them when there is none).
std::string ZeroTerminatedToText(std::span<const uint8_t> bytes);

// Reads `count` texts that follow one another in an area, each ended by its
// zero byte; texts past the area's end are empty.
std::vector<std::string> ReadConsecutiveTexts(std::span<const uint8_t> area, std::size_t count);

// The fixed text field: at most size - 1 bytes of the text (a cut may split a
// multi-byte character), then zero bytes. Reading stops at the first zero byte
// or after size - 1 bytes.
void WriteFixedText(std::span<uint8_t> field, std::string_view text);
std::string ReadFixedText(std::span<const uint8_t> field);

// Copies the bytes to the start of the area and zero-fills the rest; bytes
// longer than the area throw InvalidArgumentError and leave it unchanged.
void CopyToArea(std::span<uint8_t> area, std::span<const uint8_t> bytes);

// The first N bytes of a record read from a frame: frame bytes past N are
// ignored and record bytes past the frame's end read as zero.
template <std::size_t N>
std::array<uint8_t, N> ZeroExtended(std::span<const uint8_t> frame) {
  std::array<uint8_t, N> record{};
  const std::size_t count = std::min(frame.size(), N);
  std::copy_n(frame.begin(), count, record.begin());
  return record;
}

// The frame a record is sent as: the first `size` bytes of its record image.
template <std::size_t N>
std::vector<uint8_t> FramePrefix(const std::array<uint8_t, N>& record, std::size_t size) {
  return std::vector<uint8_t>(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(std::min(size, N)));
}

}  // namespace korvi
