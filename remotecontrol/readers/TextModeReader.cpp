/*
 * Reads one message per ReadMessage call: a type byte picks a table row, whose handler takes the
 * rest of the message from the stream. A header or notice message creates the TextScreen that
 * later row updates, copies and pushes work on. Until then their bytes are still read, or the next
 * type byte would be taken from the middle of a message. The answer is text mode unless a status
 * message names another.
 */
#include "remotecontrol/readers/TextModeReader.h"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "remotecontrol/compression/HostStreamException.h"
#include "remotecontrol/RcModuleLog.h"
#include "remotecontrol/readers/HostStreamTypes.h"
#include "remotecontrol/screen/ScreenLimits.h"

namespace korvi {
namespace {
constexpr LogModule kModule = log_module::kRemoteInput;
}  // namespace

TextModeReader::TextModeReader(Stream& hostStream, IRemoteScreen& screen, std::stop_token stop)
    : reader_(hostStream, std::move(stop)), screen_(screen) {
  RcModuleLog().Debug(kModule, "text-mode reader started");
}

// A row copied from outside the screen is the host's fault, so it ends the run
// as a stream error rather than as a caller's bad argument.
void TextModeReader::RequireSourceRow(int32_t source, const char* where) const {
  if (source < 0 || source >= textScreen_->Rows()) {
    throw HostStreamException(fmt::format("a row copied from {0} comes from row {1}, outside a screen of {2} rows",
                                          where, source, textScreen_->Rows()));
  }
}

int32_t TextModeReader::ReadMessage() {
  const uint8_t type = reader_.ReadByte();
  const TextTypeEntry* entry = FindTextType(type);
  // A type with no table row has an unknown length, so there is no way to skip to the next
  // message.
  if (entry == nullptr) throw HostStreamException(fmt::format("unknown text-mode message type {0}", type));
  RcModuleLog().Debug(kModule, "text-mode message {0} ({1})", entry->name, type);
  switch (entry->handler) {
    case TextHandler::RowUpdate: ReadRowUpdate(); break;
    case TextHandler::CopyRowFromBelow: {
      const uint8_t row = reader_.ReadByte();
      if (textScreen_) {
        // Checked here so that CopyRowFromBelow does not fail with InvalidArgumentError. On 25
        // rows, row 24 asks for source 25 and is refused; the sum is an int32_t, so row 255 gives
        // 256 instead of wrapping to 0.
        RequireSourceRow(int32_t{row} + 1, "below");
        textScreen_->CopyRowFromBelow(row);
      }
      break;
    }
    case TextHandler::CopyRowFromAbove: {
      const uint8_t row = reader_.ReadByte();
      if (textScreen_) {
        // Row 0 gives source -1, which is refused.
        RequireSourceRow(int32_t{row} - 1, "above");
        textScreen_->CopyRowFromAbove(row);
      }
      break;
    }
    case TextHandler::Push:
      if (textScreen_) textScreen_->Push();
      break;
    case TextHandler::FlaggedGroups: ReadFlaggedGroups(); break;
    case TextHandler::SkippedBlock: ReadSkippedBlock(); break;
    case TextHandler::Refused:
      throw HostStreamException(fmt::format("text-mode message type {0} is not supported", type));
    case TextHandler::IgnoredTwoBytes: reader_.Skip(2); break;
    case TextHandler::IgnoredUInt16: reader_.ReadUInt16(); break;
    case TextHandler::Header: ReadHeader(); break;
    case TextHandler::Notice: ReadNotice(); break;
    case TextHandler::Status: return ReadStatus();
  }
  return stream_mode::kText;
}

void TextModeReader::ReadRowUpdate() {
  // A default header has zero columns, and the message carries no length of its own, so without a
  // header its size is unknown.
  if (header_.Columns == 0) throw HostStreamException("a row update came before any text-mode header");
  const uint8_t row = reader_.ReadByte();
  std::array<uint8_t, 2 * screen_limits::kMaxTextColumns> data;
  const std::size_t bytes = std::size_t{header_.Columns} * 2;
  reader_.ReadExactly(std::span<uint8_t>(data.data(), bytes));
  // A notice replaces the screen but leaves header_ alone, so the two widths can differ. After a
  // 132-column header and a notice, 264 bytes are read and WriteCells keeps the first 80 cells.
  if (textScreen_) textScreen_->WriteCells(row, std::span<const uint8_t>(data.data(), bytes), 0, textScreen_->Columns());
}

void TextModeReader::ReadHeader() {
  header_ = reader_.ReadStruct<TextModeHeader>();
  if (header_.Columns < 1 || header_.Columns > screen_limits::kMaxTextColumns || header_.Rows < 1 ||
      header_.Rows > screen_limits::kMaxTextRows) {
    throw HostStreamException(
        fmt::format("a text screen of {0} columns and {1} rows is not supported", header_.Columns, header_.Rows));
  }
  // The new screen starts with fresh cells and its constructor announces the size; the old one is
  // released after that.
  textScreen_ = std::make_unique<TextScreen>(screen_, header_.Mode, header_.Columns, header_.Rows);
}

void TextModeReader::ReadNotice() {
  reader_.Skip(kNoticeSkippedBytes);
  textScreen_ = std::make_unique<TextScreen>(screen_, kNoticeScreenMode, kNoticeScreenColumns, kNoticeScreenRows);
  RcModuleLog().Info(kModule, "the host's screen is not in a text mode; showing the notice");
  textScreen_->WriteText(0, 0, kNoticeAttribute, kNoticeText);
  textScreen_->Push();
}

int32_t TextModeReader::ReadStatus() {
  const uint8_t status = reader_.ReadByte();
  // Zero is a real mode, so an unknown status is told by the empty optional and not by a value.
  const std::optional<int32_t> mode = TextStatusMode(status);
  if (!mode) throw KorviError(fmt::format("unknown text-mode status {0}", status));
  RcModuleLog().Debug(kModule, "text-mode status {0}: stream mode {1}", status, *mode);
  return *mode;
}

void TextModeReader::ReadFlaggedGroups() {
  const uint8_t flag = reader_.ReadByte();
  if ((flag & flagged_groups::kEndFlag) != 0) return;
  // The skipped size is count times 4: flag 0x03 skips 12 bytes, and the largest count, 127, skips
  // 508.
  reader_.Skip(std::size_t{static_cast<uint8_t>(flag & flagged_groups::kCountMask)} * flagged_groups::kGroupBytes);
}

void TextModeReader::ReadSkippedBlock() {
  std::array<uint8_t, kSkippedBlockHeaderBytes> head;
  reader_.ReadExactly(head);
  // The length is little-endian: bytes 0x34 0x12 give 0x1234, or 4660 bytes to skip.
  const std::size_t length = std::size_t{head[2]} | (std::size_t{head[3]} << 8);
  reader_.Skip(length);
}

}  // namespace korvi
