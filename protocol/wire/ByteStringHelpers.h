// Byte and text helpers of the wire records: texts in fixed-size areas (the
// text's bytes, one zero byte, zero fill), the fixed 15+1-byte text field, byte
// areas, and a record's frame (its first bytes) and the record read back from
// a frame that may end before it does (missing bytes read as zero).
// Texts are UTF-8 and travel byte for byte: nothing is validated or replaced.
// Every helper is static, keeps no state and may be called from any thread.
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

struct ByteStringHelpers {
  // Writes the text, one zero byte and zero fill into the area and returns the
  // bytes in use (text bytes + 1). A text that does not fit with its zero byte
  // throws InvalidArgumentError and leaves the area unchanged.
  static std::size_t EncodeText(std::span<uint8_t> area, std::string_view text);
  // The same into a new area of `size` bytes; `used` gets the bytes in use.
  static std::vector<uint8_t> EncodeText(int32_t size, std::string_view text, std::size_t& used);

  // Writes the text and its zero byte at offset and returns the bytes written,
  // or 0 (area unchanged) when they do not fit before the area's end.
  static std::size_t WriteText(std::span<uint8_t> area, std::size_t offset, std::string_view text);

  // The text of the bytes before the first zero byte (all of them when there is none).
  static std::string ZeroTerminatedToText(std::span<const uint8_t> bytes);

  // Reads `count` texts that follow one another in an area, each ended by its
  // zero byte; texts past the area's end are empty.
  static std::vector<std::string> ReadConsecutiveTexts(std::span<const uint8_t> area, std::size_t count);

  // The fixed text field: at most size - 1 bytes of the text (a cut may split a
  // multi-byte character), then zero bytes. Reading stops at the first zero byte
  // or after size - 1 bytes.
  static void WriteFixedText(std::span<uint8_t> field, std::string_view text);
  static std::string ReadFixedText(std::span<const uint8_t> field);

  // Copies the bytes to the start of the area and zero-fills the rest; bytes
  // longer than the area throw InvalidArgumentError and leave it unchanged.
  static void Resize(std::span<uint8_t> area, std::span<const uint8_t> bytes);
  // The same into a new zero-filled array of `size` bytes.
  static std::vector<uint8_t> Resize(int32_t size, std::span<const uint8_t> bytes);

  // The frame a record is sent as: the first `size` bytes of its record image.
  template <std::size_t N>
  static std::vector<uint8_t> StructToBytes(std::size_t size, const std::array<uint8_t, N>& record) {
    return std::vector<uint8_t>(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(std::min(size, N)));
  }

  // The N bytes of a record read from a frame: frame bytes past N are ignored
  // and record bytes past the frame's end read as zero.
  template <std::size_t N>
  static std::array<uint8_t, N> BytesToStruct(std::span<const uint8_t> frame) {
    std::array<uint8_t, N> record{};
    const std::size_t count = std::min(frame.size(), N);
    std::copy_n(frame.begin(), count, record.begin());
    return record;
  }
};

}  // namespace korvi
