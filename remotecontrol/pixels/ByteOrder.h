// Byte swaps of pixel values.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvi::byte_order {

constexpr uint16_t Swap16(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

constexpr uint32_t Swap32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

// Little-endian loads of 2, 3 and 4 bytes, folded into single loads by the compiler.
inline uint32_t Load16(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8); }
inline uint32_t Load24(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16); }
inline uint32_t Load32(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
  } else {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  }
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, p, 8);
  } else {
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  }
  return value;
}

inline void Store64(uint64_t value, uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &value, 8);
  } else {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// Two little-endian 32-bit values in one 64-bit value (the first in the low
// half), each byte-swapped in place.
constexpr uint64_t SwapPair32(uint64_t pair) {
  const uint64_t reversed = __builtin_bswap64(pair);
  return (reversed << 32) | (reversed >> 32);
}

#if defined(__SSE2__)
// Four 32-bit values, each byte-swapped in place: bytes swapped within each
// 16-bit half, then the halves exchanged.
inline __m128i SwapQuad32(__m128i quad) {
  const __m128i bytesSwapped = _mm_or_si128(_mm_slli_epi16(quad, 8), _mm_srli_epi16(quad, 8));
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(bytesSwapped, 0xB1), 0xB1);
}
#endif

// Stores the value little-endian.
inline void Store32(uint32_t value, uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &value, 4);
  } else {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
  }
}

}  // namespace korvi::byte_order
