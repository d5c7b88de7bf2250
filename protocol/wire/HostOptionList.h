// Host-option lists of the short messages: entries of [u16 id][u8 length]
// [value bytes], ended by an id of 0 or by the end of the list's bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace korvi {

struct HostOptionEntry {
  uint16_t id = 0;
  std::vector<uint8_t> value;

  // Appends the entry. The length byte holds only the low 8 bits of the value's
  // length; the list records bound their lists to 240 bytes, so no value that
  // reaches the wire is longer than 255 bytes.
  void WriteTo(std::vector<uint8_t>& out) const;

  friend bool operator==(const HostOptionEntry&, const HostOptionEntry&) = default;
};

// Reads the entries of a list. A list that ends inside an id or before a
// length byte throws EndOfDataError; a value cut short by the list's end is
// returned shorter.
std::vector<HostOptionEntry> ReadHostOptionList(std::span<const uint8_t> list);

}  // namespace korvi
