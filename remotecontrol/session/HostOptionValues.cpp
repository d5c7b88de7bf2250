#include "remotecontrol/session/HostOptionValues.h"

#include <string>

#include "foundation/core/KorviError.h"
#include "protocol/wire/ByteReader.h"

namespace korvi::host_option_values {
namespace {

// A short host option is a bad argument to the session, not a cut-off stream,
// so the length is checked here with the session's own error before the reader
// takes the bytes.
ByteReader ReaderAt(std::span<const uint8_t> value, std::size_t offset, std::size_t size, uint16_t code) {
  if (offset > value.size() || size > value.size() - offset) {
    throw InvalidArgumentError("host option " + std::to_string(code) + " has " + std::to_string(value.size()) +
                               " bytes, need " + std::to_string(offset + size));
  }
  ByteReader reader(value);
  reader.Skip(offset);
  return reader;
}

}  // namespace

int32_t ReadInt32(std::span<const uint8_t> value, std::size_t offset, uint16_t code) {
  return ReaderAt(value, offset, 4, code).I32();
}

uint16_t ReadUInt16(std::span<const uint8_t> value, uint16_t code) { return ReaderAt(value, 0, 2, code).U16(); }

}  // namespace korvi::host_option_values
