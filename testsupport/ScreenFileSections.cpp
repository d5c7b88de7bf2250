/*
 * Finds where the first update starts in a screen file and cuts the stream there. SplitScreenFile
 * goes from message to message, and the current stream mode picks the helper that steps over the
 * next one. A text status message can change the mode, and the graphics message that starts an
 * update ends the walk.
 */
#include "testsupport/ScreenFileSections.h"

#include <fmt/format.h>

#include "foundation/core/KorviError.h"
#include "protocol/wire/ByteReader.h"
#include "remotecontrol/readers/GraphicsRecords.h"
#include "remotecontrol/readers/HostStreamTypes.h"
#include "remotecontrol/readers/TextModeReader.h"
#include "remotecontrol/readers/HostStreamReader.h"

namespace korvi {
namespace {

// Steps over one text-mode message; the stream mode that follows it.
int32_t SkipTextMessage(ByteReader& in, uint8_t& columns) {
  const uint8_t type = in.U8();
  const TextTypeEntry* entry = FindTextType(type);
  if (entry == nullptr) throw FormatError(fmt::format("unknown text-mode message type {0}", type));
  switch (entry->handler) {
    case TextHandler::RowUpdate:
      // One byte, then two per column: 161 bytes for 80 columns. The width comes from the last
      // Header message, which is why columns is passed by reference; before any header it is 0.
      in.Skip(1 + std::size_t{columns} * 2);
      break;
    case TextHandler::CopyRowFromBelow:
    case TextHandler::CopyRowFromAbove: in.Skip(1); break;
    case TextHandler::Push: break;
    case TextHandler::FlaggedGroups: {
      const uint8_t flag = in.U8();
      // With the end flag set no groups follow; otherwise the masked bits give their count.
      if ((flag & flagged_groups::kEndFlag) == 0) {
        in.Skip(std::size_t{static_cast<uint8_t>(flag & flagged_groups::kCountMask)} * flagged_groups::kGroupBytes);
      }
      break;
    }
    case TextHandler::SkippedBlock: {
      const std::span<const uint8_t> head = in.Bytes(kSkippedBlockHeaderBytes);
      // The length is little-endian in header bytes 2 and 3, so 0x34, 0x12 means 0x1234, or 4660
      // bytes after the header.
      in.Skip(std::size_t{head[2]} | (std::size_t{head[3]} << 8));
      break;
    }
    case TextHandler::Refused: throw FormatError(fmt::format("text-mode message type {0} is refused", type));
    case TextHandler::IgnoredTwoBytes:
    case TextHandler::IgnoredUInt16: in.Skip(2); break;
    case TextHandler::Header: columns = TextModeHeader::Decode(in).Columns; break;
    case TextHandler::Notice: in.Skip(kNoticeSkippedBytes); break;
    case TextHandler::Status: {
      const uint8_t status = in.U8();
      const auto mode = TextStatusMode(status);
      if (!mode) throw FormatError(fmt::format("unknown text-mode status {0}", status));
      return *mode;
    }
  }
  return stream_mode::kText;
}

// Steps over one graphics message; true when it was an update's start
// (which is left unread).
bool SkipGraphicsMessage(ByteReader& in) {
  const std::size_t at = in.Position();
  const uint8_t type = in.U8();
  const GraphicsTypeEntry* entry = FindGraphicsType(type);
  if (entry == nullptr) throw FormatError(fmt::format("unknown graphics message type {0} at byte {1}", type, at));
  // The type byte is already consumed, but the caller cuts at the position it noted before this
  // call.
  if (entry->handler == GraphicsHandler::PayloadStart) return true;
  // The other graphics messages have four bytes between type and body, skipped here so that the
  // cases below start at the body.
  in.Skip(4);
  switch (entry->handler) {
    case GraphicsHandler::DesktopSize: in.Skip(DesktopInfo::kBytes); break;
    case GraphicsHandler::MonitorLayout: in.Skip(std::size_t{in.U32()} * MonitorEntry::kBytes); break;
    case GraphicsHandler::CursorShape: in.Skip(CursorMessage::Decode(in).Header.DataLength); break;
    case GraphicsHandler::PayloadStart: break;
    case GraphicsHandler::PayloadChunk: in.Skip(in.U32()); break;
    case GraphicsHandler::Pointer: in.Skip(PointerRecord::kBytes); break;
    case GraphicsHandler::PointerWithCursor: in.Skip(PointerCursorRecord::kBytes); break;
    case GraphicsHandler::Flush: break;
    case GraphicsHandler::Notification:
      // Only this notification code is followed by a rectangle.
      if (NotificationHeader::Decode(in).Code == kHostRegionNotification) in.Skip(NotificationRect::kBytes);
      break;
    case GraphicsHandler::CopyRect: in.Skip(CopyRecord::kBytes); break;
  }
  return false;
}

}  // namespace

ScreenFileSections SplitScreenFile(std::span<const uint8_t> stream) {
  ByteReader in(stream);
  int32_t mode = stream_mode::kText;
  uint8_t columns = 0;
  try {
    while (in.Remaining() > 0) {
      const std::size_t at = in.Position();
      if (mode == stream_mode::kText) {
        mode = SkipTextMessage(in, columns);
      } else if (mode == stream_mode::kGraphics) {
        // For a start message at byte 120, the preamble is bytes 0 to 119 and updates begins at
        // 120. Both are views, so the caller must keep the stream's bytes alive.
        if (SkipGraphicsMessage(in)) return {stream.first(at), stream.subspan(at)};
      } else {
        throw FormatError(fmt::format("stream mode {0} has no updates", mode));
      }
    }
  } catch (const EndOfDataError&) {
    // Turns a reader's end-of-data error into FormatError, so callers handle one error type.
    throw FormatError(fmt::format("the screen file ends inside a message at byte {0}", in.Position()));
  }
  // Reached for an empty stream, or one that ends exactly between messages before any update.
  throw FormatError("the screen file holds no update");
}

}  // namespace korvi
