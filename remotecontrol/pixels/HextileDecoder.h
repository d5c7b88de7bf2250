// Turns Hextile-encoded rectangles of the host's graphics stream into pixels
// in the layout the screen asked for. The host's pixels are read with the
// reader of its pixel size (2, 3 or 4 bytes) and written with the writer the
// screen's format code names for that size. The graphics reader owns one
// decoder for its lifetime; one thread uses it at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "protocol/wire/ByteReader.h"
#include "remotecontrol/pixels/PixelReader.h"
#include "remotecontrol/pixels/PixelWriter.h"
#include "remotecontrol/screen/PixelFormatCode.h"
#include "remotecontrol/screen/PixelRows.h"
#include "remotecontrol/screen/ScreenTypes.h"

namespace korvi {

namespace hextile_mask {
constexpr uint8_t kRaw = 1;
constexpr uint8_t kBackground = 2;
constexpr uint8_t kForeground = 4;
constexpr uint8_t kSubrects = 8;
constexpr uint8_t kColouredSubrects = 16;
}  // namespace hextile_mask

constexpr int32_t kHextileTileSide = 16;

// The background and foreground a tile inherits when it does not name its own.
// An update starts from zero; one decoded in parts carries them from part to
// part.
struct HextileColours {
  uint32_t background = 0;
  uint32_t foreground = 0;
};

class HextileDecoder {
 public:
  // The screen's formats for 2-, 3- and 4-byte host pixels; a format the
  // factory refuses fails the constructor.
  HextileDecoder(PixelFormatCode format2, PixelFormatCode format3, PixelFormatCode format4);

  // Tiles in a rectangle of this size; each takes at least one byte.
  static int64_t TileCount(int64_t width, int64_t height);

  // The bytes of width x height pixels in the writer's size for that host
  // pixel size; 0 for an unsupported size. A negative side or more than
  // screen_limits::kMaxDesktopBytes fails with HostStreamException.
  std::size_t OutputBytes(int32_t width, int32_t height, int32_t hostBytesPerPixel) const;
  // Zeroed room of OutputBytes; empty for an unsupported size.
  std::vector<uint8_t> AllocBuffer(int32_t width, int32_t height, int32_t hostBytesPerPixel) const;

  // Decodes one rectangle of tiles from `in` into `output` (row stride = the
  // writer's pixel size x the rectangle's width). When it returns, every
  // pixel of the rectangle has been written, so the output need not be
  // cleared first. Fails with
  // HostStreamException for an unsupported pixel size, a rectangle that does
  // not fit the output, or a subrectangle reaching outside its tile, and with
  // EndOfDataError when the data ends early.
  // With `carried`, the tiles start from its colours and leave theirs in it.
  void DecodeRect(int32_t hostBytesPerPixel, ByteReader& in, std::span<uint8_t> output, const ScreenRect& rect,
                  bool swap, HextileColours* carried = nullptr);

  // Decodes one update of width x height pixels a tile row at a time into the
  // rows `target` gives, in the layout it names (converted once, as each row
  // is written). Fails as DecodeRect does, and for a format the writer
  // factory refuses; the rows written before a failure stay written.
  void DecodeRows(int32_t hostBytesPerPixel, ByteReader& in, int32_t width, int32_t height, PixelRows& target,
                  bool swap, HextileColours* carried = nullptr);

  // Both for the current writer and reader (those of the last DecodeRect);
  // a rectangle that does not fit the output fails with HostStreamException.
  void FillRect(uint32_t pixel, std::span<uint8_t> output, std::size_t stride, const ScreenRect& rect) const;
  void RawRect(ByteReader& in, std::span<uint8_t> output, std::size_t stride, const ScreenRect& rect) const;

 private:
  void Select(int32_t hostBytesPerPixel, const IPixelWriter& writer);
  const IPixelWriter& WriterFor(PixelFormatCode format);
  // The tiles of a width x height rectangle, a tile row at a time into the
  // rows `rows` hands out (Begin before a tile row, End after it).
  template <class Rows>
  void DecodeTiles(ByteReader& in, int32_t width, int32_t height, bool swap, Rows& rows, HextileColours* carried);
  uint32_t ReadColour(ByteReader& in, bool swap) const;
  // Host pixels for a width x height area at `tile`, which the caller checked
  // against the output; only the host's bytes are checked here.
  void RawTile(ByteReader& in, uint8_t* tile, std::size_t stride, int32_t width, int32_t height) const;

  // For host pixel sizes 2, 3 and 4.
  std::array<std::unique_ptr<IPixelWriter>, 3> writers_;
  // Writers for the layouts of screens' own rows, made when first asked for.
  std::vector<std::pair<PixelFormatCode, std::unique_ptr<IPixelWriter>>> targetWriters_;
  // The current writer and both pixel sizes (host pixels are read by size,
  // with ReadHostPixel), kept so that a tile asks no object for them.
  const IPixelWriter* writer_ = nullptr;
  int32_t hostBytes_ = 0;
  int32_t outputBytes_ = 0;
};

}  // namespace korvi
