// The graphics stream's fixed-size records, each decoded field by field from
// its little-endian bytes (RecordReader::ReadStruct reads the block).
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/wire/ByteReader.h"
#include "remotecontrol/screen/ScreenTypes.h"

namespace korvi {

// Takes 16 bytes. The four reads are separate statements because C++ does not fix the order in
// which call arguments are evaluated; written inside the constructor call, the edges could be read
// in the wrong order.
inline ScreenRect ReadScreenRect(ByteReader& in) {
  const int32_t left = in.I32();
  const int32_t top = in.I32();
  const int32_t right = in.I32();
  const int32_t bottom = in.I32();
  return ScreenRect(left, top, right, bottom);
}

// Takes 4 skipped bytes, three 4-byte fields and 16 skipped bytes, which make up the 32 of kBytes.
// The skips keep the fields at their offsets and leave the reader at the record's end.
struct DesktopInfo {
  static constexpr std::size_t kBytes = 32;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerPixel = 0;

  static DesktopInfo Decode(ByteReader& in) {
    DesktopInfo r;
    in.Skip(4);
    r.Width = in.I32();
    r.Height = in.I32();
    r.BitsPerPixel = in.I32();
    in.Skip(16);
    return r;
  }
};

// Holds a position and a size, not the four edges of a ScreenRect, so the right edge is X + Width:
// X 32 with Width 32 ends at 64. That sum can overflow for large values.
struct MonitorEntry {
  static constexpr std::size_t kBytes = 16;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;

  static MonitorEntry Decode(ByteReader& in) {
    MonitorEntry r;
    r.X = in.I32();
    r.Y = in.I32();
    r.Width = in.I32();
    r.Height = in.I32();
    return r;
  }
};

// Has no kBytes or Decode of its own: CursorMessage decodes it in place as the last 24 of its 36
// bytes.
struct CursorHeader {
  int32_t CursorId = 0;
  uint16_t ColorFormat = 0;  // 0 monochrome, else colour
  uint16_t HotspotX = 0;
  uint16_t HotspotY = 0;
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint16_t MaskStride = 0;
  uint8_t MonoPlanes = 0;
  uint8_t MonoBitsPerPixel = 0;
  uint16_t ColorStride = 0;
  uint8_t ColorPlanes = 0;
  uint8_t ColorBitsPerPixel = 0;
  // Being 16 bits wide, it can announce at most 65535 bytes of shape data.
  uint16_t DataLength = 0;

  bool IsMonochrome() const { return ColorFormat == 0; }
};

struct CursorMessage {
  static constexpr std::size_t kBytes = 36;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Flags = 0;
  CursorHeader Header;

  static CursorMessage Decode(ByteReader& in) {
    CursorMessage r;
    r.X = in.I32();
    r.Y = in.I32();
    r.Flags = in.I32();
    CursorHeader& h = r.Header;
    // From here the field order is the wire order, with one-byte and two-byte fields mixed; moving
    // a read shifts each field after it.
    h.CursorId = in.I32();
    h.ColorFormat = in.U16();
    h.HotspotX = in.U16();
    h.HotspotY = in.U16();
    h.Width = in.U16();
    h.Height = in.U16();
    h.MaskStride = in.U16();
    h.MonoPlanes = in.U8();
    h.MonoBitsPerPixel = in.U8();
    h.ColorStride = in.U16();
    h.ColorPlanes = in.U8();
    h.ColorBitsPerPixel = in.U8();
    h.DataLength = in.U16();
    return r;
  }
};

struct UpdateHeader {
  static constexpr std::size_t kBytes = 32;
  int32_t TotalLength = 0;
  int32_t Encoding = 0;
  ScreenRect Rect;
  // Payload bytes in this message; while collecting, the bytes received so far.
  int32_t ChunkLength = 0;

  static UpdateHeader Decode(ByteReader& in) {
    UpdateHeader r;
    r.TotalLength = in.I32();
    r.Encoding = in.I32();
    r.Rect = ReadScreenRect(in);
    // These 4 bytes lie between the rectangle and ChunkLength; without the skip, ChunkLength would
    // take their value.
    in.Skip(4);
    r.ChunkLength = in.I32();
    return r;
  }
};

struct PointerRecord {
  static constexpr std::size_t kBytes = 12;
  uint32_t X = 0;
  uint32_t Y = 0;
  uint32_t Flags = 0;

  static PointerRecord Decode(ByteReader& in) {
    PointerRecord r;
    r.X = in.U32();
    r.Y = in.U32();
    r.Flags = in.U32();
    return r;
  }
};

struct PointerCursorRecord {
  static constexpr std::size_t kBytes = 16;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Flags = 0;
  int32_t CursorId = 0;

  static PointerCursorRecord Decode(ByteReader& in) {
    PointerCursorRecord r;
    r.X = in.I32();
    r.Y = in.I32();
    r.Flags = in.I32();
    r.CursorId = in.I32();
    return r;
  }
};

// kBytes is 2 + 4 = 6. The struct in memory is usually padded to 8, so sizeof must not replace
// kBytes.
struct NotificationHeader {
  static constexpr std::size_t kBytes = 6;
  uint16_t Code = 0;
  uint32_t Value = 0;

  static NotificationHeader Decode(ByteReader& in) {
    NotificationHeader r;
    r.Code = in.U16();
    r.Value = in.U32();
    return r;
  }
};

struct NotificationRect {
  static constexpr std::size_t kBytes = 16;
  ScreenRect Rect;

  static NotificationRect Decode(ByteReader& in) { return {ReadScreenRect(in)}; }
};

// 8 bytes of position and a 16-byte rectangle; the position carries no size of its own.
struct CopyRecord {
  static constexpr std::size_t kBytes = 24;
  int32_t X = 0;
  int32_t Y = 0;
  ScreenRect Rect;

  static CopyRecord Decode(ByteReader& in) {
    CopyRecord r;
    r.X = in.I32();
    r.Y = in.I32();
    r.Rect = ReadScreenRect(in);
    return r;
  }
};

}  // namespace korvi
