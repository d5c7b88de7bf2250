// One channel data chunk as the engine hands it on: its bytes at the start of
// a zero-filled area of the largest chunk size, with a kind and a flag byte.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "protocol/wire/FrameLayer.h"

namespace korvi {

struct ChunkHolder {
  static constexpr std::size_t kDataBytes = kMaxChunkPayload;

  // Copies source to the start of Data; more than kDataBytes bytes throw
  // InvalidArgumentError.
  ChunkHolder(uint8_t kind, uint8_t flag, std::span<const uint8_t> source);
  // Kind is the header's most significant byte, Flag the first source byte;
  // an empty source throws InvalidArgumentError, as does one too long.
  ChunkHolder(uint32_t header, std::span<const uint8_t> source);

  std::array<uint8_t, kDataBytes> Data{};
  uint8_t Kind = 0;
  uint8_t Flag = 0;
};

}  // namespace korvi
