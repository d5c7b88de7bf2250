// A recording screen that the host receiver's thread writes while a test
// reads: every call goes to an inner RecordingScreen under a lock, and the
// test waits for the calls it expects with a timed wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "testsupport/RecordingScreen.h"

namespace korvi {

class SharedRecordingScreen : public IRemoteScreen {
 public:
  // A copy of what was recorded so far.
  RecordingScreen Snapshot() const;
  // Waits until `done` holds for the recorded calls; false on time-out.
  bool WaitUntil(const std::function<bool(const RecordingScreen&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Waits until the named call has been made `count` times.
  bool WaitForCall(const std::string& name, std::size_t count = 1,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  PixelFormatCode GetPixelFormat(int32_t bytesPerPixel) override;
  void Resize(int32_t width, int32_t height, int32_t bytesPerPixel) override;
  void SetMonitorLayout(const ScreenRect& desktop, const std::vector<ScreenRect>& monitors) override;
  void SetCursorShape(int32_t cursorId, CursorShape shape, bool flag, int32_t mode) override;
  void SelectCursor(int32_t cursorId) override;
  void SetPointer(int32_t x, int32_t y, bool visible) override;
  void CopyRect(const ScreenPoint& source, const ScreenRect& destination) override;
  void DrawHostPixels(std::span<const uint8_t> image, const ScreenRect& rect) override;
  void DrawRawPixels(std::span<const uint8_t> pixels, const ScreenRect& rect, PixelFormatCode format) override;
  void SetHostRegion(const ScreenRect& rect) override;
  void Flush() override;
  void Activate() override;
  void Deactivate() override;
  void NotifySeek(double seconds) override;
  void SetupTextMode(int32_t rows, int32_t columns) override;
  void DrawTextCells(std::span<const TextCell> cells) override;

 private:
  template <class F>
  auto Locked(F&& f) {
    std::lock_guard lock(mutex_);
    struct Notify {
      std::condition_variable& cv;
      ~Notify() { cv.notify_all(); }
    } notify{changed_};
    return f(inner_);
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  RecordingScreen inner_;  // guarded by mutex_
};

}  // namespace korvi
