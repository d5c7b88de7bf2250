/*
 * Passes screen calls to an inner recording under a lock and lets a test wait on the result. Each
 * forwarded call goes through Locked, which wakes the waiters before it releases the mutex, even
 * if the inner call throws. The waiting side then re-evaluates its condition against the whole
 * recording so far.
 */
#include "testsupport/SharedRecordingScreen.h"

#include <algorithm>

namespace korvi {

RecordingScreen SharedRecordingScreen::Snapshot() const {
  std::lock_guard lock(mutex_);
  // The copy is made before the lock is released, so a snapshot never holds half of a call.
  return inner_;
}

bool SharedRecordingScreen::WaitUntil(const std::function<bool(const RecordingScreen&)>& done,
                                      std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before the first sleep, so calls made earlier count, and once more at
  // the time-out, whose result is returned. It runs with the mutex held, so done must use only the
  // recording it is given; calling back into this object would deadlock.
  return changed_.wait_for(lock, timeout, [&] { return done(inner_); });
}

bool SharedRecordingScreen::WaitForCall(const std::string& name, std::size_t count,
                                        std::chrono::milliseconds timeout) const {
  return WaitUntil(
      [&](const RecordingScreen& s) {
        const auto names = s.CallNames();
        // Counts from the start of the recording, not from the last wait: to wait for a second
        // Flush after a first, pass 2. A count of 0 holds at once.
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name)) >= count;
      },
      timeout);
}

PixelFormatCode SharedRecordingScreen::GetPixelFormat(int32_t bytesPerPixel) {
  // The inner screen's answer comes back through Locked, and this query wakes the waiters as the
  // drawing calls do.
  return Locked([&](RecordingScreen& s) { return s.GetPixelFormat(bytesPerPixel); });
}
void SharedRecordingScreen::Resize(int32_t width, int32_t height, int32_t bytesPerPixel) {
  Locked([&](RecordingScreen& s) { s.Resize(width, height, bytesPerPixel); });
}
void SharedRecordingScreen::SetMonitorLayout(const ScreenRect& desktop, const std::vector<ScreenRect>& monitors) {
  Locked([&](RecordingScreen& s) { s.SetMonitorLayout(desktop, monitors); });
}
void SharedRecordingScreen::SetCursorShape(int32_t cursorId, CursorShape shape, bool flag, int32_t mode) {
  // The shape arrived by value, so it is moved on to spare a second copy.
  Locked([&](RecordingScreen& s) { s.SetCursorShape(cursorId, std::move(shape), flag, mode); });
}
void SharedRecordingScreen::SelectCursor(int32_t cursorId) {
  Locked([&](RecordingScreen& s) { s.SelectCursor(cursorId); });
}
void SharedRecordingScreen::SetPointer(int32_t x, int32_t y, bool visible) {
  Locked([&](RecordingScreen& s) { s.SetPointer(x, y, visible); });
}
void SharedRecordingScreen::CopyRect(const ScreenPoint& source, const ScreenRect& destination) {
  Locked([&](RecordingScreen& s) { s.CopyRect(source, destination); });
}
void SharedRecordingScreen::DrawHostPixels(std::span<const uint8_t> image, const ScreenRect& rect) {
  Locked([&](RecordingScreen& s) { s.DrawHostPixels(image, rect); });
}
void SharedRecordingScreen::DrawRawPixels(std::span<const uint8_t> pixels, const ScreenRect& rect,
                                          PixelFormatCode format) {
  Locked([&](RecordingScreen& s) { s.DrawRawPixels(pixels, rect, format); });
}
void SharedRecordingScreen::SetHostRegion(const ScreenRect& rect) {
  Locked([&](RecordingScreen& s) { s.SetHostRegion(rect); });
}
void SharedRecordingScreen::Flush() {
  Locked([&](RecordingScreen& s) { s.Flush(); });
}
void SharedRecordingScreen::Activate() {
  Locked([&](RecordingScreen& s) { s.Activate(); });
}
void SharedRecordingScreen::Deactivate() {
  Locked([&](RecordingScreen& s) { s.Deactivate(); });
}
void SharedRecordingScreen::NotifySeek(double seconds) {
  Locked([&](RecordingScreen& s) { s.NotifySeek(seconds); });
}
void SharedRecordingScreen::SetupTextMode(int32_t rows, int32_t columns) {
  Locked([&](RecordingScreen& s) { s.SetupTextMode(rows, columns); });
}
void SharedRecordingScreen::DrawTextCells(std::span<const TextCell> cells) {
  Locked([&](RecordingScreen& s) { s.DrawTextCells(cells); });
}

}  // namespace korvi
