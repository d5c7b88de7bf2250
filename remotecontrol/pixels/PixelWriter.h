// Writers of decoded pixels in the layout the screen asks for. A pixel value
// is stored as a number, never converted between colour layouts. Each writer
// holds only its byte-order flag, set once when the factory makes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "remotecontrol/pixels/ByteOrder.h"

namespace korvi {

class IPixelWriter {
 public:
  virtual ~IPixelWriter() = default;

  // Stores the value at out[offset]; a pixel reaching past the end fails with
  // InvalidArgumentError and writes nothing.
  void WritePixel(uint32_t value, std::span<uint8_t> out, std::size_t offset) const;
  virtual int32_t BytesPerPixel() const = 0;
  bool ByteOrderFlag() const { return byteOrderFlag_; }
  void SetByteOrderFlag(bool flag) { byteOrderFlag_ = flag; }

  // Row operations for callers that checked the whole row's bounds: `count`
  // pixels of one value, or `count` host pixels of `readerBytes` (2, 3 or 4)
  // each, read little-endian.
  virtual void EncodePixel(uint32_t value, uint8_t* out) const = 0;
  virtual void FillRow(uint32_t value, uint8_t* out, std::size_t count) const = 0;
  virtual void ConvertRow(int32_t readerBytes, const uint8_t* in, uint8_t* out, std::size_t count) const = 0;
  // ConvertRow for `height` rows of `width` pixels, rows `inStride` and
  // `outStride` bytes apart; input and output do not overlap.
  virtual void ConvertRect(int32_t readerBytes, const uint8_t* in, std::size_t inStride, uint8_t* out,
                           std::size_t outStride, std::size_t width, std::size_t height) const = 0;

 protected:
  bool byteOrderFlag_ = false;
};

// The row loops of every writer, specialised on the writer's store and the
// reader's size so that no call is made per pixel.
template <class Derived, int Bytes>
class PixelWriterBase : public IPixelWriter {
 public:
  int32_t BytesPerPixel() const override { return Bytes; }

  void EncodePixel(uint32_t value, uint8_t* out) const override {
    if (byteOrderFlag_) {
      Derived::template Store<true>(value, out);
    } else {
      Derived::template Store<false>(value, out);
    }
  }

  void FillRow(uint32_t value, uint8_t* out, std::size_t count) const override {
    uint8_t pattern[Bytes];
    EncodePixel(value, pattern);
    for (std::size_t i = 0; i < count; ++i) std::memcpy(out + i * Bytes, pattern, Bytes);
  }

  void ConvertRow(int32_t readerBytes, const uint8_t* in, uint8_t* out, std::size_t count) const override {
    ConvertRect(readerBytes, in, 0, out, 0, count, 1);
  }

  void ConvertRect(int32_t readerBytes, const uint8_t* in, std::size_t inStride, uint8_t* out, std::size_t outStride,
                   std::size_t width, std::size_t height) const override {
    if (byteOrderFlag_) {
      ConvertWith<true>(readerBytes, in, inStride, out, outStride, width, height);
    } else {
      ConvertWith<false>(readerBytes, in, inStride, out, outStride, width, height);
    }
  }

 private:
  template <bool Flag, int InBytes, uint32_t (*Load)(const uint8_t*)>
  static void Rows(const uint8_t* __restrict in, std::size_t inStride, uint8_t* __restrict out, std::size_t outStride,
                   std::size_t width, std::size_t height) {
    for (std::size_t row = 0; row < height; ++row, in += inStride, out += outStride) {
      std::size_t i = 0;
      if constexpr (InBytes == 4 && Bytes == 4) {
#if defined(__SSE2__)
        // Four pixels per step through one vector register.
        for (; i + 4 <= width; i += 4) {
          const __m128i quad = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * 4));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), Derived::template StoreQuad<Flag>(quad));
        }
#endif
        // Two pixels per step through one 64-bit word.
        for (; i + 2 <= width; i += 2) {
          byte_order::Store64(Derived::template StorePair<Flag>(byte_order::Load64(in + i * 4)), out + i * 4);
        }
      }
      for (; i < width; ++i) Derived::template Store<Flag>(Load(in + i * InBytes), out + i * Bytes);
    }
  }

  template <bool Flag>
  static void ConvertWith(int32_t readerBytes, const uint8_t* in, std::size_t inStride, uint8_t* out,
                          std::size_t outStride, std::size_t width, std::size_t height) {
    switch (readerBytes) {
      case 2: Rows<Flag, 2, byte_order::Load16>(in, inStride, out, outStride, width, height); break;
      case 3: Rows<Flag, 3, byte_order::Load24>(in, inStride, out, outStride, width, height); break;
      case 4: Rows<Flag, 4, byte_order::Load32>(in, inStride, out, outStride, width, height); break;
      default: break;
    }
  }
};

// Low byte, high byte; swapped with the flag.
class PixelWriter16 final : public PixelWriterBase<PixelWriter16, 2> {
 public:
  template <bool Swap>
  static void Store(uint32_t v, uint8_t* out) {
    out[Swap ? 1 : 0] = static_cast<uint8_t>(v);
    out[Swap ? 0 : 1] = static_cast<uint8_t>(v >> 8);
  }
};

// Bits 0-7, 8-15, 16-23; the flag changes nothing.
class PixelWriter24 final : public PixelWriterBase<PixelWriter24, 3> {
 public:
  template <bool>
  static void Store(uint32_t v, uint8_t* out) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
  }
};

// Little-endian; big-endian with the flag.
class PixelWriter32 final : public PixelWriterBase<PixelWriter32, 4> {
 public:
  template <bool Swap>
  static void Store(uint32_t v, uint8_t* out) {
    byte_order::Store32(Swap ? byte_order::Swap32(v) : v, out);
  }
  template <bool Swap>
  static uint64_t StorePair(uint64_t pair) {
    return Swap ? byte_order::SwapPair32(pair) : pair;
  }
#if defined(__SSE2__)
  template <bool Swap>
  static __m128i StoreQuad(__m128i quad) {
    return Swap ? byte_order::SwapQuad32(quad) : quad;
  }
#endif
};

// A zero byte, then bits 0-7, 8-15, 16-23; with the flag (set from the start)
// the zero byte, then bits 16-23, 8-15, 0-7.
class PixelWriterXrgb32 final : public PixelWriterBase<PixelWriterXrgb32, 4> {
 public:
  PixelWriterXrgb32() { byteOrderFlag_ = true; }

  template <bool Swap>
  static void Store(uint32_t v, uint8_t* out) {
    // As bytes: 0, then the three low bytes in the chosen order.
    const uint32_t low = v & 0x00FFFFFFu;
    byte_order::Store32(Swap ? byte_order::Swap32(low) : low << 8, out);
  }
  template <bool Swap>
  static uint64_t StorePair(uint64_t pair) {
    const uint64_t low = pair & 0x00FFFFFF00FFFFFFull;
    return Swap ? byte_order::SwapPair32(low) : low << 8;
  }
#if defined(__SSE2__)
  template <bool Swap>
  static __m128i StoreQuad(__m128i quad) {
    const __m128i low = _mm_and_si128(quad, _mm_set1_epi32(0x00FFFFFF));
    return Swap ? byte_order::SwapQuad32(low) : _mm_slli_epi32(low, 8);
  }
#endif
};

// A screen bitmap's own opaque pixel: alpha 255 in the top byte over the
// value's red, green and blue, little-endian (big-endian with the flag).
// Decoding into it leaves no pass over the pixels afterwards.
class PixelWriterOpaque32 final : public PixelWriterBase<PixelWriterOpaque32, 4> {
 public:
  static constexpr uint32_t kAlpha = 0xFF000000u;

  template <bool Swap>
  static void Store(uint32_t v, uint8_t* out) {
    const uint32_t opaque = v | kAlpha;
    byte_order::Store32(Swap ? byte_order::Swap32(opaque) : opaque, out);
  }
  template <bool Swap>
  static uint64_t StorePair(uint64_t pair) {
    const uint64_t opaque = pair | (uint64_t{kAlpha} << 32 | kAlpha);
    return Swap ? byte_order::SwapPair32(opaque) : opaque;
  }
#if defined(__SSE2__)
  template <bool Swap>
  static __m128i StoreQuad(__m128i quad) {
    const __m128i opaque = _mm_or_si128(quad, _mm_set1_epi32(static_cast<int32_t>(kAlpha)));
    return Swap ? byte_order::SwapQuad32(opaque) : opaque;
  }
#endif
};

}  // namespace korvi
