/*
 * Builds the byte stream of a synthetic desktop and also works out, from the same geometry, which
 * colours a client should end up showing. The shared source is a list of boxes derived from the
 * layout: the Hextile code clips it tile by tile, and DesktopPixel looks up single points in it.
 * The text phase comes first and ends with the switch to graphics; size, cursors, pixels, icon and
 * copy follow, closed by a flush. Nothing but the constant icon bytes is kept between calls, so a
 * result depends on the layout passed in.
 */
#include "testsupport/DemoHostScreen.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "remotecontrol/pixels/HextileNibbles.h"

namespace korvi {
namespace {

constexpr uint32_t kBackground = 0x2A6F97;   // the desktop
constexpr uint32_t kTaskBar = 0x202830;
constexpr uint32_t kStartButton = 0x3FA34D;
constexpr uint32_t kWindow = 0xF2F2F2;
constexpr uint32_t kTitleBar = 0x1F4E9C;
constexpr uint32_t kSecondTitleBar = 0xB23A48;
constexpr uint32_t kCloseBox = 0xE04040;
constexpr int32_t kTile = 16;

// In desktop coordinates; the right and bottom edges are exclusive, so a box at x 4 with width 96
// ends at column 99.
struct Box {
  int32_t x, y, width, height;
  uint32_t colour;
};

// Back to front; later boxes cover earlier ones.
std::vector<Box> Boxes(const DemoScreenLayout& l) {
  // Integer division throughout. At 1024 x 768 the bar is 32 high, the first window is 460 x 345
  // at (102, 76) and the second 358 x 307 at (512, 230), so the second covers part of the first.
  // IconRect, CopyDestination and CopySource repeat the bar formula and must change with it.
  const int32_t bar = std::max(16, l.height / 24);
  const int32_t w1 = l.width * 9 / 20, h1 = l.height * 9 / 20;
  const int32_t x1 = l.width / 10, y1 = l.height / 10;
  const int32_t w2 = l.width * 7 / 20, h2 = l.height * 2 / 5;
  const int32_t x2 = l.width / 2, y2 = l.height * 3 / 10;
  // A bar of 32 gives a title of 21 and a close box 17 square, which ends 4 pixels short of the
  // window's right edge.
  const int32_t title = std::max(8, bar * 2 / 3);
  return {
      {0, l.height - bar, l.width, bar, kTaskBar},
      {4, l.height - bar + 4, bar * 3, bar - 8, kStartButton},
      {x1, y1, w1, h1, kWindow},
      {x1, y1, w1, title, kTitleBar},
      {x1 + w1 - title, y1 + 2, title - 4, title - 4, kCloseBox},
      {x2, y2, w2, h2, kWindow},
      {x2, y2, w2, title, kSecondTitleBar},
      {x2 + w2 - title, y2 + 2, title - 4, title - 4, kCloseBox},
  };
}

// The boxes' parts inside one tile, as coloured subrects over the background.
void WriteTile(HextileWriter& out, const std::vector<Box>& boxes, int32_t tx, int32_t ty, int32_t tw, int32_t th) {
  std::vector<HextileWriter::Subrect> parts;
  for (const Box& b : boxes) {
    // Clips the box to the tile, then makes it tile-relative. For the tile at (96, 64), a window
    // at (102, 76) leaves the part (6, 12) of size 10 x 4.
    const int32_t left = std::max(b.x, tx), top = std::max(b.y, ty);
    const int32_t right = std::min(b.x + b.width, tx + tw), bottom = std::min(b.y + b.height, ty + th);
    if (left >= right || top >= bottom) continue;
    parts.push_back({left - tx, top - ty, right - left, bottom - top, b.colour});
  }
  // A tile one box covers whole is solid in that box's colour.
  if (!parts.empty() && parts.back().x == 0 && parts.back().y == 0 && parts.back().width == tw &&
      parts.back().height == th) {
    // Testing the last part is enough, since nothing is drawn over it. A full-tile part with
    // others above it stays a subrect, so that what lies on top is kept.
    out.Solid(parts.back().pixel);
    return;
  }
  if (parts.empty()) {
    out.Solid(kBackground);
    return;
  }
  // The parts are still back to front, so they must be painted in this order for overlaps to come
  // out right.
  out.ColouredSubrects(kBackground, parts);
}

// Tiles go left to right, then top to bottom. Those at the right and bottom edges are cut to what
// remains: a width of 1000 ends in a tile 8 pixels wide.
std::vector<uint8_t> HextileDesktop(const DemoScreenLayout& l) {
  const std::vector<Box> boxes = Boxes(l);
  HextileWriter tiles(4);
  for (int32_t ty = 0; ty < l.height; ty += kTile) {
    for (int32_t tx = 0; tx < l.width; tx += kTile) {
      WriteTile(tiles, boxes, tx, ty, std::min(kTile, l.width - tx), std::min(kTile, l.height - ty));
    }
  }
  return tiles.Bytes();
}

// The payload as a start message and continuation messages.
void SendInPieces(HostScreenStream& out, int32_t encoding, const ScreenRect& rect, std::span<const uint8_t> payload) {
  // The start message announces the whole payload's size but carries just the first piece. A
  // payload of 20000 bytes goes out as 8192, 8192 and 3616; one that fits the first piece has no
  // continuation.
  const std::size_t first = std::min(payload.size(), DemoHostScreen::kPayloadPieceBytes);
  out.PayloadStart(static_cast<int32_t>(payload.size()), encoding, rect, payload.first(first));
  for (std::size_t at = first; at < payload.size(); at += DemoHostScreen::kPayloadPieceBytes) {
    out.PayloadChunk(payload.subspan(at, std::min(DemoHostScreen::kPayloadPieceBytes, payload.size() - at)));
  }
}

// Each character becomes two bytes, itself and then the attribute, so a row of 12 characters takes
// 24 bytes.
std::vector<uint8_t> TextRow(std::string_view text, uint8_t attribute) {
  std::vector<uint8_t> pairs;
  for (char c : text) {
    pairs.push_back(static_cast<uint8_t>(c));
    pairs.push_back(attribute);
  }
  return pairs;
}

}  // namespace

HostScreenStream DemoHostScreen::TextPhase() {
  HostScreenStream out;
  out.TextHeader(3, 80, 25);
  out.RowUpdate(0, TextRow("Korvi test host", 0x1F));
  out.RowUpdate(1, TextRow("Starting the desktop...", 0x07));
  out.RowUpdate(2, TextRow("Please wait.", 0x07));
  out.TextPush();
  out.Status(3);
  return out;
}

// Sends no mode switch, desktop size or cursor, so it belongs after a stream that has already set
// them, such as Stream's.
HostScreenStream DemoHostScreen::DesktopFrame(const DemoScreenLayout& layout) {
  HostScreenStream out;
  SendInPieces(out, kHextileEncoding, ScreenRect(0, 0, layout.width, layout.height), HextileDesktop(layout));
  out.GraphicsFlush();
  return out;
}

HostScreenStream DemoHostScreen::GraphicsPhase(const DemoScreenLayout& layout) {
  HostScreenStream out;
  // The size goes ahead of everything that is placed on the desktop.
  out.DesktopSize(layout.width, layout.height, 32);
  const HostScreenStream::Monitor monitors[] = {{0, 0, layout.width, layout.height},
                                                 {0, 0, layout.width, layout.height}};
  out.MonitorLayout(monitors);

  // A 16 x 16 colour arrow: AND mask rows (2 bytes each), then BGRA pixels.
  HostScreenStream::Cursor colour;
  colour.cursorId = kColourCursorId;
  colour.width = 16;
  colour.height = 16;
  colour.maskStride = 2;
  colour.colorStride = 64;
  colour.colorPlanes = 1;
  colour.colorBitsPerPixel = 32;
  colour.x = layout.width / 2;
  colour.y = layout.height / 2;
  // Mask bits start as ones, which leave the screen alone; the loop clears those the arrow covers.
  std::vector<uint8_t> colourData(16 * 2, 0xFF);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      const bool arrow = x <= y && x < 10;
      // The leftmost pixel is the highest bit: x 9 in row 12 clears 0x40 in byte 25.
      if (arrow) colourData[static_cast<std::size_t>(y * 2 + x / 8)] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    }
  }
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      // Black along the left side and the diagonal, white elsewhere. All 256 pixels are written,
      // also those outside the arrow, because the data must fill 16 rows of colorStride bytes.
      const bool edge = x == 0 || x == y;
      const uint8_t v = edge ? 0x00 : 0xFF;
      colourData.insert(colourData.end(), {v, v, v, 0xFF});
    }
  }
  out.CursorMessage(colour, colourData);

  // A 32 x 32 monochrome I-beam: AND rows, then XOR rows.
  HostScreenStream::Cursor mono;
  mono.cursorId = kMonochromeCursorId;
  mono.colorFormat = 0;
  mono.width = 32;
  mono.height = 32;
  mono.maskStride = 4;
  mono.hotspotX = 16;
  mono.hotspotY = 16;
  mono.flags = 0;
  mono.x = layout.width / 2;
  mono.y = layout.height / 2;
  std::vector<uint8_t> monoData(32 * 4, 0xFF);
  std::vector<uint8_t> xorRows(32 * 4, 0x00);
  // Byte 2's top bit is column 16, the same as the hotspot, so the bar runs through it from row 4
  // to row 27. There AND is 0 and XOR is 1; elsewhere AND 1 with XOR 0 keeps the screen.
  for (int32_t y = 4; y < 28; ++y) {
    monoData[static_cast<std::size_t>(y * 4 + 2)] = 0x7F;
    xorRows[static_cast<std::size_t>(y * 4 + 2)] = 0x80;
  }
  monoData.insert(monoData.end(), xorRows.begin(), xorRows.end());
  out.CursorMessage(mono, monoData);

  // Names the colour cursor by its id, because the monochrome one was sent last.
  out.PointerWithCursor(layout.width / 2, layout.height / 2, 1, kColourCursorId);
  SendInPieces(out, kHextileEncoding, ScreenRect(0, 0, layout.width, layout.height), HextileDesktop(layout));
  out.Update(kImageEncoding, IconRect(layout), IconPng());
  // Must follow the desktop update: the copy takes its pixels from the start button already drawn
  // on the client's screen.
  out.CopyRect(CopySource(layout).X, CopySource(layout).Y, CopyDestination(layout));
  out.Pointer(static_cast<uint32_t>(layout.width / 3), static_cast<uint32_t>(layout.height / 3), 1);
  out.GraphicsFlush();
  return out;
}

std::vector<uint8_t> DemoHostScreen::Stream(const DemoScreenLayout& layout) {
  // The text phase has to come first, as its last message is what switches to graphics.
  HostScreenStream out = TextPhase();
  out.Append(GraphicsPhase(layout).Bytes());
  return out.Bytes();
}

// The last box that holds the point wins, matching the paint order of the tiles. The icon and the
// copied button are not boxes, so inside their rectangles this gives the colour from before they
// were drawn.
uint32_t DemoHostScreen::DesktopPixel(const DemoScreenLayout& layout, int32_t x, int32_t y) {
  uint32_t colour = kBackground;
  for (const Box& b : Boxes(layout)) {
    if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height) colour = b.colour;
  }
  return colour;
}

// Built on the first call and shared afterwards, so the returned reference stays valid between
// calls.
const std::vector<uint8_t>& DemoHostScreen::IconPng() {
  // An orange square on blue, 16 x 16, RGB.
  static const std::vector<uint8_t> png{
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x91, 0x68, 0x36, 0x00, 0x00, 0x00,
      0x1E, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0xD0, 0x88, 0x3A, 0x41, 0x12, 0x62, 0xA0, 0xA3, 0x86, 0x5F,
      0xAB, 0xE4, 0xF0, 0xA0, 0x51, 0x0D, 0xC3, 0x47, 0xC3, 0xA0, 0x49, 0x7C, 0x00, 0x30, 0x4F, 0x78, 0xF0, 0x02,
      0x61, 0x7D, 0x12, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  return png;
}

ScreenRect DemoHostScreen::IconRect(const DemoScreenLayout& layout) {
  // Centres the icon vertically in the task bar, 8 pixels from the right edge: at 1024 x 768 it
  // spans (1000, 744) to (1016, 760).
  const int32_t bar = std::max(16, layout.height / 24);
  const int32_t x = layout.width - 24, y = layout.height - bar + (bar - 16) / 2;
  return ScreenRect(x, y, x + 16, y + 16);
}

ScreenRect DemoHostScreen::CopyDestination(const DemoScreenLayout& layout) {
  // The start button copied once more beside itself.
  const int32_t bar = std::max(16, layout.height / 24);
  // Four pixels right of the button's end, with the button's own size: at 1024 x 768, (104, 740)
  // to (200, 764).
  const int32_t x = 8 + bar * 3, y = layout.height - bar + 4;
  return ScreenRect(x, y, x + bar * 3, y + bar - 8);
}

ScreenPoint DemoHostScreen::CopySource(const DemoScreenLayout& layout) {
  // Must stay equal to the start button's top left corner in Boxes.
  const int32_t bar = std::max(16, layout.height / 24);
  return ScreenPoint{4, layout.height - bar + 4};
}

}  // namespace korvi
