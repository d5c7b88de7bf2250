/*
 * Builds the byte stream a host would send, one message per call, so tests can feed a reader exact
 * input. Graphics messages open with a type byte and a 32-bit value, text messages with a type
 * byte alone. Most calls return the stream itself and can be chained, each adding to the end of
 * the same buffer. HextileWriter separately builds tile data that can serve as the payload of an
 * update. Lengths and counts are written as given and not checked against each other, so a test
 * can also produce messages that contradict themselves.
 */
#include "testsupport/HostScreenStream.h"

#include "remotecontrol/pixels/HextileDecoder.h"
#include "remotecontrol/pixels/HextileNibbles.h"
#include "remotecontrol/readers/HostStreamTypes.h"

namespace korvi {

// Adds the bytes as they are, with no type or length, so it also serves for hand-made fragments.
HostScreenStream& HostScreenStream::Append(std::span<const uint8_t> raw) {
  bytes_.insert(bytes_.end(), raw.begin(), raw.end());
  return *this;
}

// Low byte first: 0x1234 goes out as 34 12.
void HostScreenStream::U16(uint16_t v) {
  U8(static_cast<uint8_t>(v));
  U8(static_cast<uint8_t>(v >> 8));
}

void HostScreenStream::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
}

// Writes the four edges, not a width and height, 16 bytes in all.
void HostScreenStream::Rect(const ScreenRect& r) {
  I32(r.Left);
  I32(r.Top);
  I32(r.Right);
  I32(r.Bottom);
}

HostScreenStream& HostScreenStream::GraphicsHeader(uint8_t type, uint32_t value) {
  U8(type);
  U32(value);
  return *this;
}

// The message is 37 bytes: the 5-byte header, a zero field, the three values and 16 zero bytes.
HostScreenStream& HostScreenStream::DesktopSize(int32_t width, int32_t height, int32_t bitsPerPixel) {
  GraphicsHeader(graphics_type::kDesktopSize);
  I32(0);
  I32(width);
  I32(height);
  I32(bitsPerPixel);
  for (int i = 0; i < 16; ++i) U8(0);
  return *this;
}

HostScreenStream& HostScreenStream::MonitorLayout(std::span<const Monitor> monitors, std::optional<uint32_t> count) {
  GraphicsHeader(graphics_type::kMonitorLayout);
  // A given count replaces only the number announced. Two monitors with a count of 5 announce 5
  // but are still followed by just two 16-byte entries.
  U32(count.value_or(static_cast<uint32_t>(monitors.size())));
  for (const auto& m : monitors) {
    I32(m.x);
    I32(m.y);
    I32(m.width);
    I32(m.height);
  }
  return *this;
}

// The fields have mixed widths and their order is the wire order, so none can be moved or widened
// alone. With the header they take 41 bytes, and the cursor data follows.
HostScreenStream& HostScreenStream::CursorMessage(const Cursor& c, std::span<const uint8_t> data) {
  GraphicsHeader(graphics_type::kCursorShape);
  I32(c.x);
  I32(c.y);
  I32(c.flags);
  I32(c.cursorId);
  U16(c.colorFormat);
  U16(c.hotspotX);
  U16(c.hotspotY);
  U16(c.width);
  U16(c.height);
  U16(c.maskStride);
  U8(c.monoPlanes);
  U8(c.monoBitsPerPixel);
  U16(c.colorStride);
  U8(c.colorPlanes);
  U8(c.colorBitsPerPixel);
  // The length field has 16 bits, so without an explicit length the data must be at most 65535
  // bytes.
  U16(c.dataLength.value_or(static_cast<uint16_t>(data.size())));
  return Append(data);
}

// totalLength covers the whole payload, the chunk length only the part carried here. A 100-byte
// payload can go out as a start with total 100 and a chunk of 60, followed by a PayloadChunk of
// 40.
HostScreenStream& HostScreenStream::PayloadStart(int32_t totalLength, int32_t encoding, const ScreenRect& rect,
                                                 std::span<const uint8_t> chunk, std::optional<int32_t> chunkLength) {
  GraphicsHeader(graphics_type::kPayloadStart);
  I32(totalLength);
  I32(encoding);
  Rect(rect);
  I32(0);
  I32(chunkLength.value_or(static_cast<int32_t>(chunk.size())));
  return Append(chunk);
}

HostScreenStream& HostScreenStream::PayloadChunk(std::span<const uint8_t> chunk, std::optional<uint32_t> length) {
  GraphicsHeader(graphics_type::kPayloadChunk);
  U32(length.value_or(static_cast<uint32_t>(chunk.size())));
  return Append(chunk);
}

HostScreenStream& HostScreenStream::Pointer(uint32_t x, uint32_t y, uint32_t flags) {
  GraphicsHeader(graphics_type::kPointer);
  U32(x);
  U32(y);
  U32(flags);
  return *this;
}

HostScreenStream& HostScreenStream::PointerWithCursor(int32_t x, int32_t y, int32_t flags, int32_t cursorId) {
  GraphicsHeader(graphics_type::kPointerWithCursor);
  I32(x);
  I32(y);
  I32(flags);
  I32(cursorId);
  return *this;
}

HostScreenStream& HostScreenStream::GraphicsFlush() { return GraphicsHeader(graphics_type::kFlush); }

HostScreenStream& HostScreenStream::Notification(uint16_t code, uint32_t value, std::optional<ScreenRect> rect) {
  GraphicsHeader(graphics_type::kNotification);
  U16(code);
  U32(value);
  // The rectangle is left out altogether when absent, not zero-filled: the message is 11 bytes
  // without it and 27 with it.
  if (rect) Rect(*rect);
  return *this;
}

HostScreenStream& HostScreenStream::CopyRect(int32_t x, int32_t y, const ScreenRect& destination) {
  GraphicsHeader(graphics_type::kCopyRect);
  I32(x);
  I32(y);
  Rect(destination);
  return *this;
}

// Sends the payload in one piece: the total is the payload's own size, so no PayloadChunk has to
// follow.
HostScreenStream& HostScreenStream::Update(int32_t encoding, const ScreenRect& rect, std::span<const uint8_t> payload) {
  return PayloadStart(static_cast<int32_t>(payload.size()), encoding, rect, payload);
}

HostScreenStream& HostScreenStream::TextType(uint8_t type) {
  U8(type);
  return *this;
}

HostScreenStream& HostScreenStream::TextHeader(uint8_t mode, uint8_t columns, uint8_t rows) {
  U8(text_type::kHeader);
  U8(mode);
  U8(columns);
  U8(rows);
  U8(0);
  return *this;
}

// No count goes with the pairs, so the caller must pass as many as the reader expects for a row.
// The type is a parameter so that the same layout can be sent under another type.
HostScreenStream& HostScreenStream::RowUpdate(uint8_t row, std::span<const uint8_t> pairs, uint8_t type) {
  U8(type);
  U8(row);
  return Append(pairs);
}

HostScreenStream& HostScreenStream::CopyRowFromBelow(uint8_t row) {
  U8(text_type::kCopyRowFromBelow);
  U8(row);
  return *this;
}

HostScreenStream& HostScreenStream::CopyRowFromAbove(uint8_t row) {
  U8(text_type::kCopyRowFromAbove);
  U8(row);
  return *this;
}

HostScreenStream& HostScreenStream::TextPush() { return TextType(text_type::kPush); }

// The groups carry no overall length here either, so they must show their own end to the reader.
HostScreenStream& HostScreenStream::FlaggedGroups(uint8_t flag, std::span<const uint8_t> groups) {
  U8(text_type::kFlaggedGroups);
  U8(flag);
  return Append(groups);
}

HostScreenStream& HostScreenStream::SkippedBlock(std::span<const uint8_t> body) {
  U8(text_type::kSkippedBlock);
  U8(0);
  U8(0);
  // Two zero bytes come before this length, which again has 16 bits: a body of 300 bytes is
  // announced as 2C 01.
  U16(static_cast<uint16_t>(body.size()));
  return Append(body);
}

HostScreenStream& HostScreenStream::Notice() {
  U8(text_type::kNotice);
  // Uses the named count, so the filler follows that constant if it changes.
  for (std::size_t i = 0; i < kNoticeSkippedBytes; ++i) U8(0);
  return *this;
}

HostScreenStream& HostScreenStream::Status(uint8_t status) {
  U8(text_type::kStatus);
  U8(status);
  return *this;
}

HextileWriter& HextileWriter::Mask(uint8_t mask) {
  bytes_.push_back(mask);
  return *this;
}

HextileWriter& HextileWriter::Pixel(uint32_t value) {
  // Writes the low bytesPerPixel_ bytes, lowest first, and drops the rest: 0x112233 at two bytes
  // per pixel becomes 33 22. The value has 32 bits, so more than four bytes per pixel would shift
  // too far.
  for (int32_t i = 0; i < bytesPerPixel_; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return *this;
}

// The pixels go without a count, so the caller must pass exactly as many as the tile holds.
HextileWriter& HextileWriter::Raw(std::span<const uint32_t> pixels) {
  Mask(hextile_mask::kRaw);
  for (uint32_t p : pixels) Pixel(p);
  return *this;
}

HextileWriter& HextileWriter::Solid(uint32_t background) { return Mask(hextile_mask::kBackground).Pixel(background); }

// The order after the mask is fixed: background, foreground, a count, then two bytes per subrect.
// Two subrects at two bytes per pixel take 1 + 2 + 2 + 1 + 4 = 10 bytes.
HextileWriter& HextileWriter::Subrects(uint32_t background, uint32_t foreground, std::span<const Subrect> subrects) {
  using namespace hextile_nibbles;
  Mask(hextile_mask::kBackground | hextile_mask::kForeground | hextile_mask::kSubrects);
  Pixel(background).Pixel(foreground);
  // The count is a single byte, so a tile can hold at most 255 subrects.
  bytes_.push_back(static_cast<uint8_t>(subrects.size()));
  for (const auto& s : subrects) {
    bytes_.push_back(PackXY(s.x, s.y));
    bytes_.push_back(PackWH(s.width, s.height));
  }
  return *this;
}

HextileWriter& HextileWriter::ColouredSubrects(uint32_t background, std::span<const Subrect> subrects) {
  using namespace hextile_nibbles;
  Mask(hextile_mask::kBackground | hextile_mask::kSubrects | hextile_mask::kColouredSubrects);
  Pixel(background);
  bytes_.push_back(static_cast<uint8_t>(subrects.size()));
  for (const auto& s : subrects) {
    // Each subrect brings its own colour ahead of its position and size, which is why no
    // foreground is written. Two subrects at two bytes per pixel make 1 + 2 + 1 + 2 * 4 = 12
    // bytes.
    Pixel(s.pixel);
    bytes_.push_back(PackXY(s.x, s.y));
    bytes_.push_back(PackWH(s.width, s.height));
  }
  return *this;
}

}  // namespace korvi
