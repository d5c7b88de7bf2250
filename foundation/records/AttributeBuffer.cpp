/*
 * Stores attribute records in one flat byte vector and finds them by walking it from the start,
 * each header's length giving the step to the next. The getters go through a search for the first
 * record of a type, a bounds check of its value and a copy or decode. Adders encode a value and
 * append it, while setters also remove the first record of that type beforehand. Records are
 * parsed afresh on every call, so there is no index to keep in step when the content changes.
 */
#include "foundation/records/AttributeBuffer.h"

#include <algorithm>
#include <string>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

struct Header {
  uint16_t type;
  uint16_t length;
};

// The header at position; the caller has checked that four bytes remain.
Header HeaderAt(const std::vector<uint8_t>& content, std::size_t position) {
  // Low byte first: the bytes 05 00 08 00 give type 5 and length 8.
  return {static_cast<uint16_t>(content[position] | (content[position + 1] << 8)),
          static_cast<uint16_t>(content[position + 2] | (content[position + 3] << 8))};
}

// Needs at least sizeof(T) bytes; TryGetNumber checks the size first. Bytes are gathered in the
// unsigned twin of T, so FF FF FF FF becomes 0xFFFFFFFF and only the last cast makes it -1 for
// int32_t.
template <class T>
T ReadLittleEndian(std::span<const uint8_t> bytes) {
  using U = std::make_unsigned_t<T>;
  U value = 0;
  // Each byte is widened to U before the shift; the upper bytes of a 64-bit value would otherwise
  // be shifted beyond the width of int.
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<U>(U{bytes[i]} << (8 * i));
  return static_cast<T>(value);
}

template <class T>
std::vector<uint8_t> LittleEndianBytes(T value) {
  using U = std::make_unsigned_t<T>;
  // Shifting the unsigned form brings in zeros from the top, and -1 still comes out as four FF
  // bytes for int32_t.
  const U bits = static_cast<U>(value);
  std::vector<uint8_t> bytes(sizeof(T));
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  return bytes;
}

}  // namespace

void AttributeBuffer::Assign(std::span<const uint8_t> bytes) {
  if (bytes.size() > kMaxContentBytes)
    throw InvalidArgumentError("an attribute buffer holds at most " + std::to_string(kMaxContentBytes) + " bytes");
  // Copied before content_ is touched, so bytes may be a view of this buffer's own content.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  content_ = std::move(copy);
}

void AttributeBuffer::Assign(std::span<const uint8_t> source, int32_t offset, int32_t count) {
  // The offset is proved to lie within source before it is subtracted, so the unsigned difference
  // cannot wrap. With 10 source bytes, offset 8 and count 3, only 2 remain and the call throws.
  if (offset < 0 || count < 0 || static_cast<std::size_t>(offset) > source.size() ||
      static_cast<std::size_t>(count) > source.size() - static_cast<std::size_t>(offset))
    throw InvalidArgumentError("assigning " + std::to_string(count) + " bytes at " + std::to_string(offset) +
                               " from " + std::to_string(source.size()) + " bytes");
  Assign(source.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count)));
}

// Stops quietly at a cut-off header, where FindAttribute throws. A last record whose value runs
// past the end still counts, since only its header has to fit.
int32_t AttributeBuffer::Count() const {
  int32_t count = 0;
  int32_t position = 0;
  int32_t type = 0;
  int32_t valueOffset = 0;
  int32_t length = 0;
  while (ReadAttributeHeader(position, type, valueOffset, length)) ++count;
  return count;
}

// Throws for a cut-off header only when no earlier record matched. A match is returned without
// checking that its value fits; FindValue does that.
std::optional<AttributeEntry> AttributeBuffer::FindAttribute(uint16_t type) const {
  std::size_t position = 0;
  while (position < content_.size()) {
    if (content_.size() - position < kHeaderBytes)
      throw EndOfDataError("attribute header at " + std::to_string(position) + " needs 4 bytes, " +
                           std::to_string(content_.size() - position) + " remain");
    const Header header = HeaderAt(content_, position);
    if (header.type == type)
      return AttributeEntry{static_cast<int32_t>(position), header.type, header.length};
    // The step is at least 4, so even empty values move the walk on. A length that points past the
    // end simply ends the loop, and the type counts as absent.
    position += header.length + kHeaderBytes;
  }
  return std::nullopt;
}

// The length is the one the header claims, which may be more than the bytes that remain.
int32_t AttributeBuffer::FindValueOffset(uint16_t type, int32_t& length) const {
  length = 0;
  const auto entry = FindAttribute(type);
  if (!entry) return -1;
  length = entry->Length;
  return entry->Offset + static_cast<int32_t>(kHeaderBytes);
}

bool AttributeBuffer::ReadAttributeHeader(int32_t& position, int32_t& type, int32_t& valueOffset,
                                          int32_t& length) const {
  type = 0;
  valueOffset = -1;
  length = 0;
  // On failure position stays where it was. The size comparison comes before the subtraction so
  // that the difference cannot wrap.
  if (position < 0 || static_cast<std::size_t>(position) > content_.size() ||
      content_.size() - static_cast<std::size_t>(position) < kHeaderBytes)
    return false;
  const Header header = HeaderAt(content_, static_cast<std::size_t>(position));
  type = header.type;
  length = header.length;
  valueOffset = position + static_cast<int32_t>(kHeaderBytes);
  // The content never exceeds kMaxContentBytes, but a record's length may
  // point past it; position is only ever compared against the content.
  const int64_t next = int64_t{position} + header.length + static_cast<int64_t>(kHeaderBytes);
  // Without the clamp, a sum above the int32_t range would turn negative when narrowed. At the
  // clamped value fewer than four bytes can remain, so the next call returns false.
  position = static_cast<int32_t>(std::min<int64_t>(next, kMaxContentBytes));
  return true;
}

void AttributeBuffer::Resize(int32_t newLength) {
  if (newLength < 0) throw InvalidArgumentError("an attribute buffer cannot be resized to a negative length");
  // Works on bytes, not records: shrinking can cut a record in two, and the zeros added by growth
  // read as records of type 0 and length 0.
  content_.resize(static_cast<std::size_t>(newLength));
  content_.shrink_to_fit();
}

void AttributeBuffer::Append(uint16_t type, std::span<const uint8_t> value) {
  if (value.size() > kMaxValueBytes)
    throw InvalidArgumentError("an attribute value of " + std::to_string(value.size()) + " bytes exceeds " +
                               std::to_string(kMaxValueBytes));
  const std::size_t n = content_.size();
  // Written as a subtraction from the limit, which cannot wrap because content_ never exceeds it.
  if (kMaxContentBytes - n < value.size() + kHeaderBytes)
    throw InvalidArgumentError("an attribute buffer cannot grow past " + std::to_string(kMaxContentBytes) + " bytes");
  // Built apart and swapped in, so a value that views this buffer's own
  // content stays valid while it is copied.
  std::vector<uint8_t> grown;
  grown.reserve(n + kHeaderBytes + value.size());
  grown.insert(grown.end(), content_.begin(), content_.end());
  // Loses nothing, as the value was checked against 0xFFFF above. Type 0x0102 with a 3-byte value
  // gets the header 02 01 03 00.
  const auto length = static_cast<uint16_t>(value.size());
  grown.push_back(static_cast<uint8_t>(type));
  grown.push_back(static_cast<uint8_t>(type >> 8));
  grown.push_back(static_cast<uint8_t>(length));
  grown.push_back(static_cast<uint8_t>(length >> 8));
  grown.insert(grown.end(), value.begin(), value.end());
  content_ = std::move(grown);
}

void AttributeBuffer::RemoveAttribute(uint16_t type) {
  const auto entry = FindAttribute(type);
  if (!entry) return;
  const auto offset = static_cast<std::size_t>(entry->Offset);
  const std::size_t size = static_cast<std::size_t>(entry->Length) + kHeaderBytes;
  // With 16 bytes of content and a record at 6, a length of 2 makes size 6, less than the 10
  // remaining, so bytes 6 to 11 are erased. A length of 200 makes size 204, and the content is cut
  // back to 6 bytes; erasing that range would run past the end.
  if (size >= content_.size() - offset) {
    // The record is the last one, or runs past the end: only it goes, the
    // records before it stay whole.
    content_.resize(offset);
  } else {
    content_.erase(content_.begin() + static_cast<std::ptrdiff_t>(offset),
                   content_.begin() + static_cast<std::ptrdiff_t>(offset + size));
  }
  content_.shrink_to_fit();
}

// The span points into content_, so it holds only until the content next changes; the getters copy
// from it at once.
std::optional<std::span<const uint8_t>> AttributeBuffer::FindValue(uint16_t type) const {
  const auto entry = FindAttribute(type);
  if (!entry) return std::nullopt;
  const std::size_t offset = static_cast<std::size_t>(entry->Offset) + kHeaderBytes;
  const auto length = static_cast<std::size_t>(entry->Length);
  // The subtraction cannot wrap, because FindAttribute has already seen the whole header. An empty
  // value at the very end passes and yields an empty span.
  if (content_.size() - offset < length)
    throw EndOfDataError("attribute " + std::to_string(type) + " at " + std::to_string(entry->Offset) + " holds " +
                         std::to_string(length) + " bytes, " + std::to_string(content_.size() - offset) + " remain");
  return std::span<const uint8_t>(content_).subspan(offset, length);
}

template <class Container>
bool AttributeBuffer::TryCopyValue(uint16_t type, Container& value) const {
  // Cleared before the search, so value is empty even when FindValue throws. A record with an
  // empty value also leaves it empty, but returns true.
  value.clear();
  const auto bytes = FindValue(type);
  if (!bytes) return false;
  value.assign(bytes->begin(), bytes->end());
  return true;
}

template <class Number>
bool AttributeBuffer::TryGetNumber(uint16_t type, Number& value) const {
  value = 0;
  const auto bytes = FindValue(type);
  // A record of another size counts as not found: an 8-byte value read as int32_t gives false and
  // 0. Signedness is not recorded, so 4 bytes can be read as either kind.
  if (!bytes || bytes->size() != sizeof(Number)) return false;
  value = ReadLittleEndian<Number>(*bytes);
  return true;
}

bool AttributeBuffer::TryGetBytes(uint16_t type, std::vector<uint8_t>& value) const {
  return TryCopyValue(type, value);
}

bool AttributeBuffer::TryGetText(uint16_t type, std::string& value) const { return TryCopyValue(type, value); }

bool AttributeBuffer::TryGetInt32(uint16_t type, int32_t& value) const { return TryGetNumber(type, value); }

bool AttributeBuffer::TryGetUInt32(uint16_t type, uint32_t& value) const { return TryGetNumber(type, value); }

bool AttributeBuffer::TryGetBool(uint16_t type, bool& value) const {
  int32_t bits = 0;
  const bool found = TryGetNumber(type, bits);
  // When nothing was found bits is still 0, so value becomes false.
  value = bits != 0;
  return found;
}

bool AttributeBuffer::TryGetInt64(uint16_t type, int64_t& value) const { return TryGetNumber(type, value); }

bool AttributeBuffer::TryGetAttributes(uint16_t type, AttributeBuffer& value) const {
  value.Clear();
  const auto bytes = FindValue(type);
  if (!bytes) return false;
  // The nested buffer gets its own copy of the bytes; its records are not checked until they are
  // read.
  value.Assign(*bytes);
  return true;
}

void AttributeBuffer::AddText(uint16_t type, std::string_view value) {
  Append(type, std::span(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
}

// The temporary vector lives until Append returns, which has copied the bytes by then.
void AttributeBuffer::AddInt32(uint16_t type, int32_t value) { Append(type, LittleEndianBytes(value)); }
void AttributeBuffer::AddUInt32(uint16_t type, uint32_t value) { Append(type, LittleEndianBytes(value)); }
void AttributeBuffer::AddInt64(uint16_t type, int64_t value) { Append(type, LittleEndianBytes(value)); }

// The value is encoded into its own bytes before the removal, so a value that
// views this buffer's content stays valid and a value that is refused leaves
// the buffer as it was.
void AttributeBuffer::Replace(uint16_t type, std::vector<uint8_t> value) {
  // Append makes the same check, but by then the old record would be gone.
  if (value.size() > kMaxValueBytes)
    throw InvalidArgumentError("an attribute value of " + std::to_string(value.size()) + " bytes exceeds " +
                               std::to_string(kMaxValueBytes));
  // A replaced record does not keep its place: the new one goes to the end of the content.
  RemoveAttribute(type);
  Append(type, value);
}

void AttributeBuffer::SetBytes(uint16_t type, std::span<const uint8_t> value) {
  Replace(type, std::vector<uint8_t>(value.begin(), value.end()));
}

void AttributeBuffer::SetText(uint16_t type, std::string_view value) {
  Replace(type, std::vector<uint8_t>(value.begin(), value.end()));
}

void AttributeBuffer::SetInt32(uint16_t type, int32_t value) { Replace(type, LittleEndianBytes(value)); }
void AttributeBuffer::SetUInt32(uint16_t type, uint32_t value) { Replace(type, LittleEndianBytes(value)); }
// True is stored as FF FF FF FF, the same four bytes that AddBool writes.
void AttributeBuffer::SetBool(uint16_t type, bool value) { Replace(type, LittleEndianBytes(int32_t{value ? -1 : 0})); }
void AttributeBuffer::SetInt64(uint16_t type, int64_t value) { Replace(type, LittleEndianBytes(value)); }
// Data() is copied into the by-value parameter, so a buffer can be nested into itself.
void AttributeBuffer::SetAttributes(uint16_t type, const AttributeBuffer& value) { Replace(type, value.Data()); }

}  // namespace korvi
