// Reads the values of the host options the session reacts to. A value too
// short for what is read from it is refused with InvalidArgumentError; nothing
// is ever read past its end.
#pragma once

#include <cstdint>
#include <span>

namespace korvi::host_option_values {

// The little-endian int32 at `offset` of the value.
int32_t ReadInt32(std::span<const uint8_t> value, std::size_t offset, uint16_t code);
// The little-endian u16 at the value's start.
uint16_t ReadUInt16(std::span<const uint8_t> value, uint16_t code);

}  // namespace korvi::host_option_values
