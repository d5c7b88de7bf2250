/*
 * Copies texts and bytes into fixed areas and reads them back, with a zero byte as the end mark of
 * a text. The writers check or cut the length before they copy, so a refused call changes nothing
 * in the area. The overloads that take a size allocate the area and pass it to the span versions,
 * which hold the actual rules.
 */
#include "protocol/wire/ByteStringHelpers.h"

#include <fmt/format.h>

#include "foundation/core/KorviError.h"

namespace korvi {

std::size_t ByteStringHelpers::EncodeText(std::span<uint8_t> area, std::string_view text) {
  const std::size_t used = text.size() + 1;
  if (used > area.size()) {
    throw InvalidArgumentError(
        fmt::format("a text of {0} bytes and its zero byte do not fit in a {1}-byte area", text.size(), area.size()));
  }
  std::copy(text.begin(), text.end(), area.begin());
  // The fill starts right behind the text, so it also writes the end mark: "abc" in 8 bytes zeroes
  // bytes 3 to 7 and returns 4.
  std::fill(area.begin() + static_cast<std::ptrdiff_t>(text.size()), area.end(), uint8_t{0});
  return used;
}

std::size_t ByteStringHelpers::WriteText(std::span<uint8_t> area, std::size_t offset, std::string_view text) {
  const std::size_t used = text.size() + 1;
  // The offset is tested first because the subtraction would wrap if it lay past the end. With 10
  // bytes and offset 6, "abc" just fits and "abcd" returns 0; success is at least 1, so 0 is
  // unambiguous.
  if (offset > area.size() || used > area.size() - offset) return 0;
  std::copy(text.begin(), text.end(), area.begin() + static_cast<std::ptrdiff_t>(offset));
  // Bytes behind the end mark keep their old content, unlike in EncodeText.
  area[offset + text.size()] = 0;
  return used;
}

std::string ByteStringHelpers::ZeroTerminatedToText(std::span<const uint8_t> bytes) {
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return std::string(bytes.begin(), end);
}

std::vector<std::string> ByteStringHelpers::ReadConsecutiveTexts(std::span<const uint8_t> area, std::size_t count) {
  std::vector<std::string> texts;
  texts.reserve(count);
  std::size_t position = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // An unterminated last text moves position one past the end, where subspan would be undefined;
    // the test yields an empty text instead, so the result has count entries.
    texts.push_back(position < area.size() ? ZeroTerminatedToText(area.subspan(position)) : std::string());
    position += texts.back().size() + 1;
  }
  return texts;
}

void ByteStringHelpers::WriteFixedText(std::span<uint8_t> field, std::string_view text) {
  if (field.empty()) return;
  // One byte is held back for the end mark: a 16-byte field keeps 15. The empty case has returned
  // already, since size - 1 would wrap.
  const std::size_t count = std::min(text.size(), field.size() - 1);
  std::copy_n(text.begin(), count, field.begin());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(count), field.end(), uint8_t{0});
}

std::string ByteStringHelpers::ReadFixedText(std::span<const uint8_t> field) {
  if (field.empty()) return {};
  // The last byte is left out even when it is not zero.
  return ZeroTerminatedToText(field.first(field.size() - 1));
}

void ByteStringHelpers::Resize(std::span<uint8_t> area, std::span<const uint8_t> bytes) {
  if (bytes.size() > area.size()) {
    throw InvalidArgumentError(
        fmt::format("{0} bytes do not fit in a {1}-byte area", bytes.size(), area.size()));
  }
  std::copy(bytes.begin(), bytes.end(), area.begin());
  std::fill(area.begin() + static_cast<std::ptrdiff_t>(bytes.size()), area.end(), uint8_t{0});
}

std::vector<uint8_t> ByteStringHelpers::EncodeText(int32_t size, std::string_view text, std::size_t& used) {
  // Tested before the cast, which would turn -1 into a huge size.
  if (size < 0) throw InvalidArgumentError(fmt::format("an area of {0} bytes", size));
  std::vector<uint8_t> area(static_cast<std::size_t>(size));
  used = EncodeText(area, text);
  return area;
}

std::vector<uint8_t> ByteStringHelpers::Resize(int32_t size, std::span<const uint8_t> bytes) {
  if (size < 0) throw InvalidArgumentError(fmt::format("an area of {0} bytes", size));
  std::vector<uint8_t> area(static_cast<std::size_t>(size));
  Resize(area, bytes);
  return area;
}

}  // namespace korvi
