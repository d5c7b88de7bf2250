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

// Copies the first `rowBytes` (N to 2N) bytes of `row` into `height` rows
// `stride` bytes apart as two fixed-size copies that may overlap: a few vector
// stores per row instead of a library call. Where the copies overlap they
// write the same bytes, taken from the same offsets of `row`.
template <std::size_t N>
void CopyRowsOf(const uint8_t* row, std::size_t rowBytes, uint8_t* first, std::size_t stride, int32_t height) {
  // Loaded once: the stores could alias the row, so the compiler would load
  // it again for every row otherwise.
  const std::size_t tail = rowBytes - N;
  uint8_t head[N], end[N];
  std::memcpy(head, row, N);
  std::memcpy(end, row + tail, N);
  for (int32_t r = 0; r < height; ++r, first += stride) {
    std::memcpy(first, head, N);
    std::memcpy(first + tail, end, N);
  }
}

// A whole tile's row of N bytes: one copy per row.
template <std::size_t N>
void CopyWholeRowsOf(const uint8_t* row, uint8_t* first, std::size_t stride, int32_t height) {
  uint8_t whole[N];
  std::memcpy(whole, row, N);
  for (int32_t r = 0; r < height; ++r, first += stride) std::memcpy(first, whole, N);
}

void CopyRows(const uint8_t* row, std::size_t rowBytes, uint8_t* first, std::size_t stride, int32_t height) {
  // Whole tiles, the most common fill, at each pixel size.
  if (rowBytes == 64) return CopyWholeRowsOf<64>(row, first, stride, height);
  if (rowBytes == 48) return CopyWholeRowsOf<48>(row, first, stride, height);
  if (rowBytes == 32) return CopyWholeRowsOf<32>(row, first, stride, height);
  if (rowBytes >= 64 && rowBytes <= 128) return CopyRowsOf<64>(row, rowBytes, first, stride, height);
  if (rowBytes >= 32 && rowBytes < 64) return CopyRowsOf<32>(row, rowBytes, first, stride, height);
  if (rowBytes >= 16 && rowBytes < 32) return CopyRowsOf<16>(row, rowBytes, first, stride, height);
  if (rowBytes >= 8 && rowBytes < 16) return CopyRowsOf<8>(row, rowBytes, first, stride, height);
  if (rowBytes >= 4 && rowBytes < 8) return CopyRowsOf<4>(row, rowBytes, first, stride, height);
  if (rowBytes >= 2 && rowBytes < 4) return CopyRowsOf<2>(row, rowBytes, first, stride, height);
  for (int32_t r = 0; r < height; ++r, first += stride) std::memcpy(first, row, rowBytes);
}

// One colour as a tile row of 16 pixels in the writer's layout. The row is
// encoded only when a fill needs it and the colour changed since, so runs of
// tiles in one colour cost a row copy per pixel row and nothing per pixel.
// Lives for one rectangle, whose writer does not change.
class ColourRow {
 public:
  ColourRow(const IPixelWriter& writer, std::size_t pixelBytes, uint32_t value)
      : writer_(writer), pixelBytes_(pixelBytes), value_(value) {}

  uint32_t Value() const { return value_; }

  void Set(uint32_t value) {
    if (value == value_) return;
    value_ = value;
    encoded_ = false;
  }
  const uint8_t* Row() {
    if (!encoded_) {
      // Colours change from tile to tile and from subrectangle to
      // subrectangle: the row is made with fixed-size stores, not calls.
      switch (pixelBytes_) {
        case 2: Repeat<2>(); break;
        case 3: Repeat<3>(); break;
        default: Repeat<4>(); break;
      }
      encoded_ = true;
    }
    return bytes_.data();
  }

 private:
  template <std::size_t N>
  void Repeat() {
    uint8_t pixel[4];
    writer_.EncodePixel(value_, pixel);
    for (std::size_t i = 0; i < kHextileTileSide; ++i) std::memcpy(bytes_.data() + i * N, pixel, N);
  }

  const IPixelWriter& writer_;
  const std::size_t pixelBytes_;
  // Writers store at most a host pixel's largest size.
  std::array<uint8_t, kHextileTileSide * screen_limits::kMaxBytesPerPixel> bytes_{};
  uint32_t value_;
  bool encoded_ = false;
};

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

std::size_t HextileDecoder::OutputBytes(int32_t width, int32_t height, int32_t hostBytesPerPixel) const {
  if (hostBytesPerPixel < 2 || hostBytesPerPixel > 4) return 0;
  const int64_t bytes = int64_t{width} * height * writers_[hostBytesPerPixel - 2]->BytesPerPixel();
  if (width < 0 || height < 0 || bytes > screen_limits::kMaxDesktopBytes) {
    throw HostStreamException(fmt::format("a decoded rectangle of {0} x {1} pixels is too large", width, height));
  }
  return static_cast<std::size_t>(bytes);
}

std::vector<uint8_t> HextileDecoder::AllocBuffer(int32_t width, int32_t height, int32_t hostBytesPerPixel) const {
  return std::vector<uint8_t>(OutputBytes(width, height, hostBytesPerPixel));
}

void HextileDecoder::Select(int32_t hostBytesPerPixel, const IPixelWriter& writer) {
  if (hostBytesPerPixel < 2 || hostBytesPerPixel > 4) {
    throw HostStreamException(fmt::format("Hextile pixels of {0} bytes are not supported", hostBytesPerPixel));
  }
  writer_ = &writer;
  hostBytes_ = hostBytesPerPixel;
  outputBytes_ = writer_->BytesPerPixel();
}

uint32_t HextileDecoder::ReadColour(ByteReader& in, bool swap) const {
  return ReadHostPixel(in.Bytes(static_cast<std::size_t>(hostBytes_)).data(), hostBytes_, swap);
}

void HextileDecoder::DecodeRect(int32_t hostBytesPerPixel, ByteReader& in, std::span<uint8_t> output,
                                const ScreenRect& rect, bool swap, HextileColours* carried) {
  Select(hostBytesPerPixel, *writers_[std::clamp(hostBytesPerPixel, 2, 4) - 2]);
  const auto pixelBytes = static_cast<std::size_t>(outputBytes_);
  const std::size_t stride = rect.Width() > 0 ? static_cast<std::size_t>(rect.Width()) * pixelBytes : 0;
  RequireFit(rect, stride, pixelBytes, output.size());
  // The rectangle fits the output, so every tile inside it does.
  struct OutputRows {
    uint8_t* first;
    std::size_t stride;
    uint8_t* Begin(int32_t top, int32_t, std::size_t& rowStride) const {
      rowStride = stride;
      return first + static_cast<std::size_t>(top) * stride;
    }
    void End(int32_t, int32_t) const {}
  } rows{output.data() + static_cast<std::size_t>(std::max(rect.Top, 0)) * stride +
             static_cast<std::size_t>(std::max(rect.Left, 0)) * pixelBytes,
         stride};
  DecodeTiles(in, static_cast<int32_t>(rect.Width()), static_cast<int32_t>(rect.Height()), swap, rows, carried);
}

void HextileDecoder::DecodeRows(int32_t hostBytesPerPixel, ByteReader& in, int32_t width, int32_t height,
                                PixelRows& target, bool swap, HextileColours* carried) {
  if (width < 0 || height < 0) {
    throw HostStreamException(fmt::format("an update of {0} x {1} pixels", width, height));
  }
  Select(hostBytesPerPixel, WriterFor(target.Format()));
  struct TargetRows {
    PixelRows& target;
    uint8_t* Begin(int32_t top, int32_t count, std::size_t& stride) const {
      return target.BeginRows(top, count, stride);
    }
    void End(int32_t top, int32_t count) const { target.EndRows(top, count); }
  } rows{target};
  DecodeTiles(in, width, height, swap, rows, carried);
}

const IPixelWriter& HextileDecoder::WriterFor(PixelFormatCode format) {
  for (const auto& [code, writer] : targetWriters_) {
    if (code == format) return *writer;
  }
  targetWriters_.emplace_back(format, PixelWriterFactory::Create(format));
  return *targetWriters_.back().second;
}

template <class Rows>
void HextileDecoder::DecodeTiles(ByteReader& in, int32_t width, int32_t height, bool swap, Rows& rows,
                                 HextileColours* carried) {
  const auto pixelBytes = static_cast<std::size_t>(outputBytes_);
  // Every tile takes at least its mask byte: data too short for that is cut
  // short, whatever the tiles hold.
  const int64_t tiles = TileCount(width, height);
  if (static_cast<int64_t>(in.Remaining()) < tiles) {
    throw HostStreamException(
        fmt::format("Hextile data of {0} bytes is too short for a {1} x {2} update", in.Remaining(), width, height));
  }

  // Each band of rows holds the whole width, so every tile of a tile row fits
  // it: from here on only the host's bytes (through `in`) and subrectangles
  // are checked.
  const HextileColours start = carried != nullptr ? *carried : HextileColours{};
  ColourRow background(*writer_, pixelBytes, start.background);
  ColourRow foreground(*writer_, pixelBytes, start.foreground);
  ColourRow own(*writer_, pixelBytes, 0);
  // The bytes are the host's: data that ends inside a tile breaks the host
  // stream's format, as any other payload that does not add up.
  int32_t y = 0;
  int32_t x = 0;
  try {
    for (y = 0; y < height; y += kHextileTileSide) {
      const int32_t tileHeight = std::min(kHextileTileSide, height - y);
      std::size_t stride = 0;
      uint8_t* tileRow = rows.Begin(y, tileHeight, stride);
      for (x = 0; x < width; x += kHextileTileSide) {
        const int32_t tileWidth = std::min(kHextileTileSide, width - x);
        uint8_t* tile = tileRow + static_cast<std::size_t>(x) * pixelBytes;
        const uint8_t mask = in.U8();
        if ((mask & hextile_mask::kRaw) != 0) {
          RawTile(in, tile, stride, tileWidth, tileHeight);
          continue;
        }
        if ((mask & hextile_mask::kBackground) != 0) background.Set(ReadColour(in, swap));
        CopyRows(background.Row(), static_cast<std::size_t>(tileWidth) * pixelBytes, tile, stride, tileHeight);
        if ((mask & hextile_mask::kForeground) != 0) foreground.Set(ReadColour(in, swap));
        if ((mask & hextile_mask::kSubrects) == 0) continue;

        using namespace hextile_nibbles;
        const std::size_t count = in.U8();
        const bool coloured = (mask & hextile_mask::kColouredSubrects) != 0;
        const auto colourBytes = coloured ? static_cast<std::size_t>(hostBytes_) : 0;
        const std::size_t entryBytes = colourBytes + 2;
        // The whole list in one block: a short list fails before anything is drawn.
        const auto list = in.Bytes(count * entryBytes);
        for (std::size_t i = 0; i < count; ++i) {
          const uint8_t* entry = list.data() + i * entryBytes;
          const uint8_t xy = entry[colourBytes];
          const uint8_t wh = entry[colourBytes + 1];
          const int32_t left = UnpackX(xy);
          const int32_t top = UnpackY(xy);
          const int32_t subWidth = UnpackW(wh);
          const int32_t subHeight = UnpackH(wh);
          if (left + subWidth > tileWidth || top + subHeight > tileHeight) {
            throw HostStreamException(fmt::format("subrectangle at ({0}, {1}) of {2} x {3} leaves its {4} x {5} tile",
                                                  left, top, subWidth, subHeight, tileWidth, tileHeight));
          }
          ColourRow* colour = &foreground;
          if (coloured) {
            own.Set(ReadHostPixel(entry, hostBytes_, swap));
            colour = &own;
          }
          CopyRows(colour->Row(), static_cast<std::size_t>(subWidth) * pixelBytes,
                   tile + static_cast<std::size_t>(top) * stride + static_cast<std::size_t>(left) * pixelBytes, stride,
                   subHeight);
        }
      }
      rows.End(y, tileHeight);
    }
  } catch (const EndOfDataError&) {
    throw HostStreamException(fmt::format("Hextile data ends inside the tile at ({0}, {1}) of a {2} x {3} update", x,
                                          y, width, height));
  }
  if (carried != nullptr) *carried = HextileColours{background.Value(), foreground.Value()};
}

void HextileDecoder::RawTile(ByteReader& in, uint8_t* tile, std::size_t stride, int32_t width, int32_t height) const {
  const auto outBytes = static_cast<std::size_t>(outputBytes_);
  const auto inBytes = static_cast<std::size_t>(hostBytes_);
  const auto columns = static_cast<std::size_t>(width);
  const auto rows = static_cast<std::size_t>(height);
  const std::size_t rowBytes = columns * inBytes;
  const auto block = in.Bytes(rowBytes * rows);
  if (inBytes == outBytes && !writer_->ByteOrderFlag()) {
    for (std::size_t row = 0; row < rows; ++row) std::memcpy(tile + row * stride, block.data() + row * rowBytes, rowBytes);
  } else {
    writer_->ConvertRect(hostBytes_, block.data(), rowBytes, tile, stride, columns, rows);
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
  if (writer_ == nullptr) throw HostStreamException("no pixel reader chosen yet");
  const auto outBytes = static_cast<std::size_t>(writer_->BytesPerPixel());
  RequireFit(rect, stride, outBytes, output.size());
  if (rect.Width() == 0 || rect.Height() == 0) return;
  RawTile(in, output.data() + static_cast<std::size_t>(rect.Top) * stride + static_cast<std::size_t>(rect.Left) * outBytes,
          stride, static_cast<int32_t>(rect.Width()), static_cast<int32_t>(rect.Height()));
}

}  // namespace korvi
