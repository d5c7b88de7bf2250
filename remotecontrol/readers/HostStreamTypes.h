// The message types of the host's text-mode and graphics streams and what each
// one means. The readers dispatch on these tables and the test host writes its
// streams from them, so the two cannot disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvi {

// ---- Graphics stream: a type byte, a uint32 value, then the handler's records.

enum class GraphicsHandler {
  DesktopSize,
  MonitorLayout,
  CursorShape,
  PayloadStart,
  PayloadChunk,
  Pointer,
  PointerWithCursor,
  Flush,
  Notification,
  CopyRect,
};

namespace graphics_type {
constexpr uint8_t kDesktopSize = 32;
constexpr uint8_t kMonitorLayout = 33;
constexpr uint8_t kCursorShape = 34;
constexpr uint8_t kPayloadStart = 49;
constexpr uint8_t kPayloadChunk = 50;
constexpr uint8_t kPointer = 64;
constexpr uint8_t kPointerWithCursor = 65;
constexpr uint8_t kFlush = 66;
constexpr uint8_t kNotification = 67;
constexpr uint8_t kCopyRect = 68;
}  // namespace graphics_type

struct GraphicsTypeEntry {
  uint8_t type;
  GraphicsHandler handler;
  std::string_view name;
};

// One row per type; each handler appears exactly once.
inline constexpr GraphicsTypeEntry kGraphicsTypes[] = {
    {graphics_type::kDesktopSize, GraphicsHandler::DesktopSize, "DesktopSize"},
    {graphics_type::kMonitorLayout, GraphicsHandler::MonitorLayout, "MonitorLayout"},
    {graphics_type::kCursorShape, GraphicsHandler::CursorShape, "CursorShape"},
    {graphics_type::kPayloadStart, GraphicsHandler::PayloadStart, "PayloadStart"},
    {graphics_type::kPayloadChunk, GraphicsHandler::PayloadChunk, "PayloadChunk"},
    {graphics_type::kPointer, GraphicsHandler::Pointer, "Pointer"},
    {graphics_type::kPointerWithCursor, GraphicsHandler::PointerWithCursor, "PointerWithCursor"},
    {graphics_type::kFlush, GraphicsHandler::Flush, "Flush"},
    {graphics_type::kNotification, GraphicsHandler::Notification, "Notification"},
    {graphics_type::kCopyRect, GraphicsHandler::CopyRect, "CopyRect"},
};

const GraphicsTypeEntry* FindGraphicsType(uint8_t type);

// Update payload encodings: (flags AND 3) = 3 is an image the screen decodes
// (tested first), (flags AND 5) = 5 is Hextile; anything else is skipped.
namespace update_encoding {
constexpr int32_t kImageMask = 3;
constexpr int32_t kHextileMask = 5;
}  // namespace update_encoding

// The notification whose code carries the host's region rectangle.
constexpr uint16_t kHostRegionNotification = 32;

// ---- Text-mode stream: a type byte, then the type's payload.

enum class TextHandler {
  RowUpdate,
  CopyRowFromBelow,
  CopyRowFromAbove,
  Push,
  FlaggedGroups,
  SkippedBlock,
  Refused,
  IgnoredTwoBytes,
  IgnoredUInt16,
  Header,
  Notice,
  Status,
};

namespace text_type {
constexpr uint8_t kRowUpdate = 0;
constexpr uint8_t kCopyRowFromBelow = 1;
constexpr uint8_t kCopyRowFromAbove = 2;
constexpr uint8_t kPush = 3;
constexpr uint8_t kFlaggedGroups = 16;
constexpr uint8_t kSkippedBlock = 17;
constexpr uint8_t kRowUpdateAlso = 18;
constexpr uint8_t kPushAlso = 19;
constexpr uint8_t kSkippedBlockAlso = 20;
constexpr uint8_t kRefused32 = 32;
constexpr uint8_t kRefused33 = 33;
constexpr uint8_t kIgnoredTwoBytes = 128;
constexpr uint8_t kIgnoredUInt16 = 129;
constexpr uint8_t kHeader = 240;
constexpr uint8_t kNotice = 241;
constexpr uint8_t kStatus = 255;
}  // namespace text_type

struct TextTypeEntry {
  uint8_t type;
  TextHandler handler;
  std::string_view name;
};

inline constexpr TextTypeEntry kTextTypes[] = {
    {text_type::kRowUpdate, TextHandler::RowUpdate, "RowUpdate"},
    {text_type::kCopyRowFromBelow, TextHandler::CopyRowFromBelow, "CopyRowFromBelow"},
    {text_type::kCopyRowFromAbove, TextHandler::CopyRowFromAbove, "CopyRowFromAbove"},
    {text_type::kPush, TextHandler::Push, "Push"},
    {text_type::kFlaggedGroups, TextHandler::FlaggedGroups, "FlaggedGroups"},
    {text_type::kSkippedBlock, TextHandler::SkippedBlock, "SkippedBlock"},
    {text_type::kRowUpdateAlso, TextHandler::RowUpdate, "RowUpdate2"},
    {text_type::kPushAlso, TextHandler::Push, "Push2"},
    {text_type::kSkippedBlockAlso, TextHandler::SkippedBlock, "SkippedBlock2"},
    {text_type::kRefused32, TextHandler::Refused, "Refused32"},
    {text_type::kRefused33, TextHandler::Refused, "Refused33"},
    {text_type::kIgnoredTwoBytes, TextHandler::IgnoredTwoBytes, "Ignored128"},
    {text_type::kIgnoredUInt16, TextHandler::IgnoredUInt16, "Ignored129"},
    {text_type::kHeader, TextHandler::Header, "Header"},
    {text_type::kNotice, TextHandler::Notice, "Notice"},
    {text_type::kStatus, TextHandler::Status, "Status"},
};

const TextTypeEntry* FindTextType(uint8_t type);

// The flagged-groups message: one flag byte. With its top bit set the message
// ends there; otherwise its low seven bits count the 4-byte groups that follow.
namespace flagged_groups {
constexpr uint8_t kEndFlag = 0x80;
constexpr uint8_t kCountMask = 0x7F;
constexpr std::size_t kGroupBytes = 4;
}  // namespace flagged_groups

// The skipped block: 4 bytes whose bytes 2-3 are a uint16 length, then that
// many bytes.
constexpr std::size_t kSkippedBlockHeaderBytes = 4;

// The status byte of type 255 and the stream mode each value moves to; any
// other value is refused.
struct TextStatusEntry {
  uint8_t status;
  int32_t nextMode;
};
inline constexpr TextStatusEntry kTextStatuses[] = {
    {0, 0},  // stay in text mode
    {1, 2},
    {3, 1},  // graphics
};

std::optional<int32_t> TextStatusMode(uint8_t status);

// The screen that a type-241 message sets up, and the notice it shows there.
constexpr int32_t kNoticeScreenMode = 3;
constexpr int32_t kNoticeScreenColumns = 80;
constexpr int32_t kNoticeScreenRows = 25;
constexpr uint8_t kNoticeAttribute = 15;
constexpr std::u16string_view kNoticeText = u"The host's screen cannot be shown in text mode.";
constexpr std::size_t kNoticeSkippedBytes = 7;

}  // namespace korvi
