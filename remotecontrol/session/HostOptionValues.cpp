#include "remotecontrol/session/HostOptionValues.h"

#include <string>

#include "foundation/core/KorviError.h"

namespace korvi::host_option_values {
namespace {

void Require(std::span<const uint8_t> value, std::size_t end, uint16_t code) {
  if (value.size() < end) {
    throw InvalidArgumentError("host option " + std::to_string(code) + " has " + std::to_string(value.size()) +
                               " bytes, need " + std::to_string(end));
  }
}

}  // namespace

int32_t ReadInt32(std::span<const uint8_t> value, std::size_t offset, uint16_t code) {
  Require(value, offset + 4, code);
  const uint32_t bits = static_cast<uint32_t>(value[offset]) | static_cast<uint32_t>(value[offset + 1]) << 8 |
                        static_cast<uint32_t>(value[offset + 2]) << 16 | static_cast<uint32_t>(value[offset + 3]) << 24;
  return static_cast<int32_t>(bits);
}

uint16_t ReadUInt16(std::span<const uint8_t> value, uint16_t code) {
  Require(value, 2, code);
  return static_cast<uint16_t>(value[0] | value[1] << 8);
}

}  // namespace korvi::host_option_values
