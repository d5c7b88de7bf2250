/*
 * Turns each screen operation into a value appended to one list, copying spans into vectors so the
 * arguments can be checked after the caller's buffers are gone. GetPixelFormat also returns an
 * answer, taken from the formats table. Nothing here locks, so recording and reading must not
 * overlap on different threads.
 */
#include "testsupport/RecordingScreen.h"

namespace korvi {

std::string ScreenCallName(const ScreenCall& call) {
  // Indexed by the variant's active alternative, so the names must keep the order of the types in
  // ScreenCall. Flush, for example, is the eleventh type, so its index is 10 and kNames[10] is
  // "Flush".
  static const char* const kNames[] = {"GetPixelFormat", "Resize",        "SetMonitorLayout", "SetCursorShape",
                                       "SelectCursor",   "SetPointer",    "CopyRect",         "DrawHostPixels",
                                       "DrawRawPixels",  "SetHostRegion", "Flush",            "Activate",
                                       "Deactivate",     "NotifySeek",    "SetupTextMode",    "DrawTextCells"};
  // Catches a type added without a name, but not names in the wrong order.
  static_assert(std::size(kNames) == std::variant_size_v<ScreenCall>);
  return kNames[call.index()];
}

// Sizes three and four share one format. Tests may change the table later, since each query reads
// it afresh.
RecordingScreen::RecordingScreen()
    : formats{{2, pixel_format::kApp16}, {3, pixel_format::kApp32}, {4, pixel_format::kApp32}} {}

std::vector<std::string> RecordingScreen::CallNames() const {
  std::vector<std::string> names;
  for (const auto& call : calls_) {
    // Format queries are skipped, so the list doesn't depend on how often a reader asks.
    if (!std::holds_alternative<screen_call::GetPixelFormat>(call)) names.push_back(ScreenCallName(call));
  }
  return names;
}

PixelFormatCode RecordingScreen::GetPixelFormat(int32_t bytesPerPixel) {
  // Recorded before the lookup, so queries for unknown sizes are kept too.
  calls_.emplace_back(screen_call::GetPixelFormat{bytesPerPixel});
  // find leaves the table as it is, where operator[] would insert an entry for an unknown size.
  const auto found = formats.find(bytesPerPixel);
  return found == formats.end() ? 0 : found->second;
}

void RecordingScreen::Resize(int32_t width, int32_t height, int32_t bytesPerPixel) {
  calls_.emplace_back(screen_call::Resize{width, height, bytesPerPixel});
}
void RecordingScreen::SetMonitorLayout(const ScreenRect& desktop, const std::vector<ScreenRect>& monitors) {
  calls_.emplace_back(screen_call::SetMonitorLayout{desktop, monitors});
}
void RecordingScreen::SetCursorShape(int32_t cursorId, CursorShape shape, bool flag, int32_t mode) {
  // shape arrived by value, so it can be moved into the record.
  calls_.emplace_back(screen_call::SetCursorShape{cursorId, std::move(shape), flag, mode});
}
void RecordingScreen::SelectCursor(int32_t cursorId) { calls_.emplace_back(screen_call::SelectCursor{cursorId}); }
void RecordingScreen::SetPointer(int32_t x, int32_t y, bool visible) {
  calls_.emplace_back(screen_call::SetPointer{x, y, visible});
}
void RecordingScreen::CopyRect(const ScreenPoint& source, const ScreenRect& destination) {
  calls_.emplace_back(screen_call::CopyRect{source, destination});
}
void RecordingScreen::DrawHostPixels(std::span<const uint8_t> image, const ScreenRect& rect) {
  // The inner braces build the image vector from the span's iterators.
  calls_.emplace_back(screen_call::DrawHostPixels{{image.begin(), image.end()}, rect});
}
void RecordingScreen::DrawRawPixels(std::span<const uint8_t> pixels, const ScreenRect& rect, PixelFormatCode format) {
  calls_.emplace_back(screen_call::DrawRawPixels{{pixels.begin(), pixels.end()}, rect, format});
}
void RecordingScreen::SetHostRegion(const ScreenRect& rect) { calls_.emplace_back(screen_call::SetHostRegion{rect}); }
void RecordingScreen::Flush() { calls_.emplace_back(screen_call::Flush{}); }
void RecordingScreen::Activate() { calls_.emplace_back(screen_call::Activate{}); }
void RecordingScreen::Deactivate() { calls_.emplace_back(screen_call::Deactivate{}); }
void RecordingScreen::NotifySeek(double seconds) { calls_.emplace_back(screen_call::NotifySeek{seconds}); }
void RecordingScreen::SetupTextMode(int32_t rows, int32_t columns) {
  calls_.emplace_back(screen_call::SetupTextMode{rows, columns});
}
void RecordingScreen::DrawTextCells(std::span<const TextCell> cells) {
  calls_.emplace_back(screen_call::DrawTextCells{{cells.begin(), cells.end()}});
}

}  // namespace korvi
