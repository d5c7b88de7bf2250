#include "remotecontrol/pixels/HextileDecoder.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "foundation/core/KorviError.h"
#include "remotecontrol/compression/HostStreamException.h"
#include "remotecontrol/pixels/HextileNibbles.h"
#include "remotecontrol/pixels/PixelWriterFactory.h"
#include "remotecontrol/screen/ScreenLimits.h"

namespace korvi {
namespace {

// True when every pixel of rect lies inside output laid out with `stride`
// bytes per row and `pixelBytes` per pixel.
bool Fits(const ScreenRect& rect, std::size_t stride, std::size_t pixelBytes, std::size_t outputBytes) {
  if (rect.Left < 0 || rect.Top < 0 || rect.Width() < 0 || rect.Height() < 0) return false;
  if (rect.Width() == 0 || rect.Height() == 0) return true;
  const uint64_t rowEnd = static_cast<uint64_t>(rect.Right) * pixelBytes;
  if (rowEnd > stride) return false;
  const uint64_t lastRow = static_cast<uint64_t>(rect.Bottom - 1) * stride;
  return lastRow + rowEnd <= outputBytes;
}

void RequireFit(const ScreenRect& rect, std::size_t stride, std::size_t pixelBytes, std::size_t outputBytes) {
  if (!Fits(rect, stride, pixelBytes, outputBytes)) {
    throw HostStreamException(fmt::format("rectangle ({0}, {1}, {2}, {3}) does not fit {4} bytes of {5} per row",
                                          rect.Left, rect.Top, rect.Right, rect.Bottom, outputBytes, stride));
  }
}

// Fills a rectangle already known to fit: the first row pixel by pixel, the
// others as copies of it.
void FillFitting(const IPixelWriter& writer, uint32_t pixel, uint8_t* output, std::size_t stride, int32_t left,
                 int32_t top, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  const auto pixelBytes = static_cast<std::size_t>(writer.BytesPerPixel());
  uint8_t* first = output + static_cast<std::size_t>(top) * stride + static_cast<std::size_t>(left) * pixelBytes;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelBytes;
  writer.FillRow(pixel, first, static_cast<std::size_t>(width));
  for (int32_t row = 1; row < height; ++row) std::memcpy(first + static_cast<std::size_t>(row) * stride, first, rowBytes);
}

}  // namespace

HextileDecoder::HextileDecoder(PixelFormatCode format2, PixelFormatCode format3, PixelFormatCode format4) {
  writers_[0] = PixelWriterFactory::Create(format2);
  writers_[1] = PixelWriterFactory::Create(format3);
  writers_[2] = PixelWriterFactory::Create(format4);
}

int64_t HextileDecoder::TileCount(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return 0;
  return ((width + kHextileTileSide - 1) / kHextileTileSide) * ((height + kHextileTileSide - 1) / kHextileTileSide);
}

std::vector<uint8_t> HextileDecoder::AllocBuffer(int32_t width, int32_t height, int32_t hostBytesPerPixel) const {
  if (hostBytesPerPixel < 2 || hostBytesPerPixel > 4) return {};
  const int64_t bytes = int64_t{width} * height * writers_[hostBytesPerPixel - 2]->BytesPerPixel();
  if (width < 0 || height < 0 || bytes > screen_limits::kMaxDesktopBytes) {
    throw HostStreamException(fmt::format("a decoded rectangle of {0} x {1} pixels is too large", width, height));
  }
  return std::vector<uint8_t>(static_cast<std::size_t>(bytes));
}

void HextileDecoder::Select(int32_t hostBytesPerPixel) {
  switch (hostBytesPerPixel) {
    case 2: reader_ = &reader16_; break;
    case 3: reader_ = &reader24_; break;
    case 4: reader_ = &reader32_; break;
    default:
      throw HostStreamException(fmt::format("Hextile pixels of {0} bytes are not supported", hostBytesPerPixel));
  }
  writer_ = writers_[hostBytesPerPixel - 2].get();
}

uint32_t HextileDecoder::ReadColour(ByteReader& in, bool swap) const {
  const auto bytes = in.Bytes(static_cast<std::size_t>(reader_->BytesPerPixel()));
  return reader_->AdjustPixel(reader_->ReadPixelAt(bytes.data()), swap);
}

void HextileDecoder::DecodeRect(int32_t hostBytesPerPixel, ByteReader& in, std::span<uint8_t> output,
                                const ScreenRect& rect, bool swap) {
  Select(hostBytesPerPixel);
  const auto pixelBytes = static_cast<std::size_t>(writer_->BytesPerPixel());
  const std::size_t stride = rect.Width() > 0 ? static_cast<std::size_t>(rect.Width()) * pixelBytes : 0;
  RequireFit(rect, stride, pixelBytes, output.size());
  // Every tile takes at least its mask byte: data too short for that is cut
  // short, whatever the tiles hold.
  const int64_t tiles = TileCount(rect.Width(), rect.Height());
  if (static_cast<int64_t>(in.Remaining()) < tiles) {
    throw EndOfDataError(fmt::format("{0} tiles cannot fit in {1} bytes", tiles, in.Remaining()));
  }

  uint32_t background = 0;
  uint32_t foreground = 0;
  for (int64_t y = rect.Top; y < rect.Bottom; y += kHextileTileSide) {
    const auto tileHeight = static_cast<int32_t>(std::min<int64_t>(kHextileTileSide, rect.Bottom - y));
    for (int64_t x = rect.Left; x < rect.Right; x += kHextileTileSide) {
      const auto tileWidth = static_cast<int32_t>(std::min<int64_t>(kHextileTileSide, rect.Right - x));
      const auto tileX = static_cast<int32_t>(x);
      const auto tileY = static_cast<int32_t>(y);
      const uint8_t mask = in.U8();
      if ((mask & hextile_mask::kRaw) != 0) {
        RawRect(in, output, stride, ScreenRect(tileX, tileY, tileX + tileWidth, tileY + tileHeight));
        continue;
      }
      if ((mask & hextile_mask::kBackground) != 0) background = ReadColour(in, swap);
      FillFitting(*writer_, background, output.data(), stride, tileX, tileY, tileWidth, tileHeight);
      if ((mask & hextile_mask::kForeground) != 0) foreground = ReadColour(in, swap);
      if ((mask & hextile_mask::kSubrects) != 0) {
        Subrects(in, output, stride, tileX, tileY, tileWidth, tileHeight, mask, foreground, swap);
      }
    }
  }
}

void HextileDecoder::Subrects(ByteReader& in, std::span<uint8_t> output, std::size_t stride, int32_t x, int32_t y,
                              int32_t tileWidth, int32_t tileHeight, uint8_t mask, uint32_t foreground,
                              bool swap) const {
  using namespace hextile_nibbles;
  const std::size_t count = in.U8();
  const bool coloured = (mask & hextile_mask::kColouredSubrects) != 0;
  const auto colourBytes = coloured ? static_cast<std::size_t>(reader_->BytesPerPixel()) : 0;
  const std::size_t entryBytes = colourBytes + 2;
  // The whole list in one block: a short list fails before anything is drawn.
  const auto list = in.Bytes(count * entryBytes);
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* entry = list.data() + i * entryBytes;
    const uint32_t colour = coloured ? reader_->AdjustPixel(reader_->ReadPixelAt(entry), swap) : foreground;
    const uint8_t xy = entry[colourBytes];
    const uint8_t wh = entry[colourBytes + 1];
    const int32_t left = UnpackX(xy);
    const int32_t top = UnpackY(xy);
    const int32_t width = UnpackW(wh);
    const int32_t height = UnpackH(wh);
    if (left + width > tileWidth || top + height > tileHeight) {
      throw HostStreamException(fmt::format("subrectangle at ({0}, {1}) of {2} x {3} leaves its {4} x {5} tile",
                                            left, top, width, height, tileWidth, tileHeight));
    }
    FillFitting(*writer_, colour, output.data(), stride, x + left, y + top, width, height);
  }
}

void HextileDecoder::FillRect(uint32_t pixel, std::span<uint8_t> output, std::size_t stride,
                              const ScreenRect& rect) const {
  if (writer_ == nullptr) throw HostStreamException("no pixel writer chosen yet");
  RequireFit(rect, stride, static_cast<std::size_t>(writer_->BytesPerPixel()), output.size());
  FillFitting(*writer_, pixel, output.data(), stride, rect.Left, rect.Top, static_cast<int32_t>(rect.Width()),
              static_cast<int32_t>(rect.Height()));
}

void HextileDecoder::RawRect(ByteReader& in, std::span<uint8_t> output, std::size_t stride,
                             const ScreenRect& rect) const {
  if (writer_ == nullptr || reader_ == nullptr) throw HostStreamException("no pixel reader chosen yet");
  const auto outBytes = static_cast<std::size_t>(writer_->BytesPerPixel());
  const auto inBytes = static_cast<std::size_t>(reader_->BytesPerPixel());
  RequireFit(rect, stride, outBytes, output.size());
  if (rect.Width() == 0 || rect.Height() == 0) return;
  const auto width = static_cast<std::size_t>(rect.Width());
  const auto height = static_cast<std::size_t>(rect.Height());
  const std::size_t rowBytes = width * inBytes;
  const auto block = in.Bytes(rowBytes * height);
  uint8_t* first = output.data() + static_cast<std::size_t>(rect.Top) * stride + static_cast<std::size_t>(rect.Left) * outBytes;
  if (inBytes == outBytes && !writer_->ByteOrderFlag()) {
    for (std::size_t row = 0; row < height; ++row) std::memcpy(first + row * stride, block.data() + row * rowBytes, rowBytes);
  } else {
    writer_->ConvertRect(reader_->BytesPerPixel(), block.data(), rowBytes, first, stride, width, height);
  }
}

}  // namespace korvi
