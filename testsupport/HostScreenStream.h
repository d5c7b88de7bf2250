// The test host's side of the screen streams: writes text-mode and graphics
// messages, byte by byte as the host sends them, from the same type tables the
// readers dispatch on. Field layouts are written out here independently of the
// readers' record decoders, so a wrong offset on either side shows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "remotecontrol/screen/ScreenTypes.h"

namespace korvi {

class HostScreenStream {
 public:
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  HostScreenStream& Append(std::span<const uint8_t> raw);

  // ---- Graphics stream.
  struct Monitor { int32_t x, y, width, height; };
  struct Cursor {
    int32_t x = 0, y = 0, flags = 1, cursorId = 1;
    uint16_t colorFormat = 1;  // 0 monochrome
    uint16_t hotspotX = 0, hotspotY = 0, width = 0, height = 0, maskStride = 0;
    uint8_t monoPlanes = 1, monoBitsPerPixel = 1;
    uint16_t colorStride = 0;
    uint8_t colorPlanes = 1, colorBitsPerPixel = 32;
    std::optional<uint16_t> dataLength;  // defaults to the data's size
  };

  HostScreenStream& GraphicsHeader(uint8_t type, uint32_t value = 0);
  HostScreenStream& DesktopSize(int32_t width, int32_t height, int32_t bitsPerPixel);
  HostScreenStream& MonitorLayout(std::span<const Monitor> monitors, std::optional<uint32_t> count = {});
  HostScreenStream& CursorMessage(const Cursor& cursor, std::span<const uint8_t> data);
  // chunkLength defaults to the chunk's size.
  HostScreenStream& PayloadStart(int32_t totalLength, int32_t encoding, const ScreenRect& rect,
                                 std::span<const uint8_t> chunk, std::optional<int32_t> chunkLength = {});
  HostScreenStream& PayloadChunk(std::span<const uint8_t> chunk, std::optional<uint32_t> length = {});
  HostScreenStream& Pointer(uint32_t x, uint32_t y, uint32_t flags);
  HostScreenStream& PointerWithCursor(int32_t x, int32_t y, int32_t flags, int32_t cursorId);
  HostScreenStream& GraphicsFlush();
  HostScreenStream& Notification(uint16_t code, uint32_t value, std::optional<ScreenRect> rect = {});
  HostScreenStream& CopyRect(int32_t x, int32_t y, const ScreenRect& destination);
  // A whole update in one start message.
  HostScreenStream& Update(int32_t encoding, const ScreenRect& rect, std::span<const uint8_t> payload);

  // ---- Text-mode stream.
  HostScreenStream& TextType(uint8_t type);
  HostScreenStream& TextHeader(uint8_t mode, uint8_t columns, uint8_t rows);
  HostScreenStream& RowUpdate(uint8_t row, std::span<const uint8_t> pairs, uint8_t type = 0);
  HostScreenStream& CopyRowFromBelow(uint8_t row);
  HostScreenStream& CopyRowFromAbove(uint8_t row);
  HostScreenStream& TextPush();
  HostScreenStream& FlaggedGroups(uint8_t flag, std::span<const uint8_t> groups = {});
  HostScreenStream& SkippedBlock(std::span<const uint8_t> body);
  HostScreenStream& Notice();
  HostScreenStream& Status(uint8_t status);

 private:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Rect(const ScreenRect& r);

  std::vector<uint8_t> bytes_;
};

// Hextile tiles for one rectangle, in the host's pixel size.
class HextileWriter {
 public:
  explicit HextileWriter(int32_t bytesPerPixel) : bytesPerPixel_(bytesPerPixel) {}
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

  struct Subrect { int32_t x, y, width, height; uint32_t pixel = 0; };

  HextileWriter& Mask(uint8_t mask);
  HextileWriter& Pixel(uint32_t value);
  HextileWriter& Raw(std::span<const uint32_t> pixels);
  HextileWriter& Solid(uint32_t background);
  // Background, foreground and single-colour subrectangles.
  HextileWriter& Subrects(uint32_t background, uint32_t foreground, std::span<const Subrect> subrects);
  // Background and subrectangles with their own colours.
  HextileWriter& ColouredSubrects(uint32_t background, std::span<const Subrect> subrects);

 private:
  int32_t bytesPerPixel_;
  std::vector<uint8_t> bytes_;
};

}  // namespace korvi
