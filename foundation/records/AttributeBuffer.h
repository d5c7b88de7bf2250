// A growable block of typed records (u16 type, u16 length, value; little-endian,
// back to back), the container of several sign-in negotiation payloads.
//
// Buffers read from the peer may be malformed: every read is bounds-checked. A
// header cut short at the end, or a value running past the end, throws
// EndOfDataError when a search or getter reaches it; nothing beyond the content
// is ever read. Not synchronized: one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvi {

struct AttributeEntry {
  int32_t Offset = 0;  // of the record's type field
  int32_t Type = 0;
  int32_t Length = 0;  // of the value

  bool operator==(const AttributeEntry&) const = default;
};

class AttributeBuffer {
 public:
  // A value's length is one u16 field, so no value is longer than this.
  static constexpr std::size_t kMaxValueBytes = 0xFFFF;
  // Offsets are 32-bit, so the content never grows past this.
  static constexpr std::size_t kMaxContentBytes = 0x7FFFFFFF;
  static constexpr std::size_t kHeaderBytes = 4;

  AttributeBuffer() = default;
  explicit AttributeBuffer(std::span<const uint8_t> bytes) { Assign(bytes); }

  // Content = a copy of bytes.
  void Assign(std::span<const uint8_t> bytes);
  // Content = a copy of count bytes of source at offset; a range outside
  // source throws InvalidArgumentError.
  void Assign(std::span<const uint8_t> source, int32_t offset, int32_t count);
  const std::vector<uint8_t>& Data() const { return content_; }
  void Clear() { content_.clear(); }

  // Records whose whole header fits, counted from the start.
  int32_t Count() const;
  bool Contains(uint16_t type) const { return FindAttribute(type).has_value(); }

  // The first record of the type.
  std::optional<AttributeEntry> FindAttribute(uint16_t type) const;
  // Offset of the first value of the type and its length; -1 and 0 when absent.
  int32_t FindValueOffset(uint16_t type, int32_t& length) const;
  // Reads the header at position and moves position past the record; false
  // (type 0, value offset -1, length 0) when no whole header fits there.
  bool ReadAttributeHeader(int32_t& position, int32_t& type, int32_t& valueOffset, int32_t& length) const;

  // Keeps the bytes that fit, zero-fills growth; a negative length throws
  // InvalidArgumentError.
  void Resize(int32_t newLength);
  // Appends one record; a value over kMaxValueBytes throws InvalidArgumentError.
  void Append(uint16_t type, std::span<const uint8_t> value);
  // Removes the first record of the type; nothing when absent.
  void RemoveAttribute(uint16_t type);

  // Typed getters: the out value is reset first; true only when a value was
  // produced. Numbers need their exact length (4, or 8 for int64); bool is
  // true for any non-zero value.
  bool TryGetBytes(uint16_t type, std::vector<uint8_t>& value) const;
  bool TryGetText(uint16_t type, std::string& value) const;
  bool TryGetInt32(uint16_t type, int32_t& value) const;
  bool TryGetUInt32(uint16_t type, uint32_t& value) const;
  bool TryGetBool(uint16_t type, bool& value) const;
  bool TryGetInt64(uint16_t type, int64_t& value) const;
  bool TryGetAttributes(uint16_t type, AttributeBuffer& value) const;

  // Adders append a record; texts are UTF-8 without a terminator, bool is
  // int32 -1 or 0. Setters remove the first record of the type, then add.
  void AddBytes(uint16_t type, std::span<const uint8_t> value) { Append(type, value); }
  void AddText(uint16_t type, std::string_view value);
  void AddInt32(uint16_t type, int32_t value);
  void AddUInt32(uint16_t type, uint32_t value);
  void AddBool(uint16_t type, bool value) { AddInt32(type, value ? -1 : 0); }
  void AddInt64(uint16_t type, int64_t value);
  void AddAttributes(uint16_t type, const AttributeBuffer& value) { Append(type, value.Data()); }

  void SetBytes(uint16_t type, std::span<const uint8_t> value);
  void SetText(uint16_t type, std::string_view value);
  void SetInt32(uint16_t type, int32_t value);
  void SetUInt32(uint16_t type, uint32_t value);
  void SetBool(uint16_t type, bool value);
  void SetInt64(uint16_t type, int64_t value);
  void SetAttributes(uint16_t type, const AttributeBuffer& value);

 private:
  // The value bytes of the first record of the type; nullopt when absent.
  // Throws EndOfDataError when the value runs past the end.
  std::optional<std::span<const uint8_t>> FindValue(uint16_t type) const;
  // Removes the first record of the type, then appends value under it.
  void Replace(uint16_t type, std::vector<uint8_t> value);
  template <class Container>
  bool TryCopyValue(uint16_t type, Container& value) const;
  template <class Number>
  bool TryGetNumber(uint16_t type, Number& value) const;

  std::vector<uint8_t> content_;
};

}  // namespace korvi
