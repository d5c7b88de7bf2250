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
    if (byteOrderFlag_) {
      ConvertWith<true>(readerBytes, in, out, count);
    } else {
      ConvertWith<false>(readerBytes, in, out, count);
    }
  }

 private:
  template <bool Flag>
  static void ConvertWith(int32_t readerBytes, const uint8_t* in, uint8_t* out, std::size_t count) {
    switch (readerBytes) {
      case 2:
        for (std::size_t i = 0; i < count; ++i) Derived::template Store<Flag>(byte_order::Load16(in + i * 2), out + i * Bytes);
        break;
      case 3:
        for (std::size_t i = 0; i < count; ++i) Derived::template Store<Flag>(byte_order::Load24(in + i * 3), out + i * Bytes);
        break;
      case 4:
        for (std::size_t i = 0; i < count; ++i) Derived::template Store<Flag>(byte_order::Load32(in + i * 4), out + i * Bytes);
        break;
      default:
        break;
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
    const uint32_t bytes = Swap ? byte_order::Swap32(v) : v;
    out[0] = static_cast<uint8_t>(bytes);
    out[1] = static_cast<uint8_t>(bytes >> 8);
    out[2] = static_cast<uint8_t>(bytes >> 16);
    out[3] = static_cast<uint8_t>(bytes >> 24);
  }
};

// A zero byte, then bits 0-7, 8-15, 16-23; with the flag (set from the start)
// the zero byte, then bits 16-23, 8-15, 0-7.
class PixelWriterXrgb32 final : public PixelWriterBase<PixelWriterXrgb32, 4> {
 public:
  PixelWriterXrgb32() { byteOrderFlag_ = true; }

  template <bool Swap>
  static void Store(uint32_t v, uint8_t* out) {
    out[0] = 0;
    out[Swap ? 3 : 1] = static_cast<uint8_t>(v);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[Swap ? 1 : 3] = static_cast<uint8_t>(v >> 16);
  }
};

}  // namespace korvi
