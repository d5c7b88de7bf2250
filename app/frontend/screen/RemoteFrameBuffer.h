// The app's screen sink: keeps the remote screen as one bitmap, paints every
// host update into it, collects the changed rectangles and hands them, with
// the cursor image and the pointer position, to its one listener (the screen
// layer). Serves graphics streams and text-mode streams alike.
//
// Threads: the IRemoteScreen calls come on the host receiver's task, one at a
// time; Deactivate, Flush and NotifySeek also from the session's callers; the
// setters and getters from the UI. `mutex_` guards the fields below it; the
// bitmap is shared by pointer and has its own lock, so a reader that holds the
// old bitmap keeps it alive across a resize. No lock of ours is held while the
// listener, the layer or the owner is called.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/frontend/screen/CursorImage.h"
#include "app/frontend/screen/FrameBufferListener.h"
#include "app/frontend/screen/FrameBufferOwner.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/TextFont.h"
#include "remotecontrol/screen/IRemoteScreen.h"

namespace korvi {

class RCLayer;

// Changed rectangles kept while no layer or listener takes them are merged
// into one bounding rectangle once this many pile up.
constexpr std::size_t kMaxPendingDirtyRects = 64;
// Host cursors kept by id; a new id beyond this replaces the oldest other one.
constexpr std::size_t kMaxCursorImages = 128;
// The text-mode font and the sample that sizes one cell.
constexpr const char* kTextFontFamily = "DejaVu Sans Mono";
constexpr double kTextFontSize = 12;
constexpr const char* kTextCellSample = "W";

class RemoteFrameBuffer : public IRemoteScreen {
 public:
  // Without a poster, the owner's size handler is called directly.
  explicit RemoteFrameBuffer(IFrameBufferOwner* owner = nullptr, MainThreadPost postToMain = {});

  // ---- IRemoteScreen.
  PixelFormatCode GetPixelFormat(int32_t bytesPerPixel) override;
  void Resize(int32_t width, int32_t height, int32_t bytesPerPixel) override;
  void SetMonitorLayout(const ScreenRect& desktop, const std::vector<ScreenRect>& monitors) override;
  void SetCursorShape(int32_t cursorId, CursorShape shape, bool flag, int32_t kind) override;
  void SelectCursor(int32_t cursorId) override;
  void SetPointer(int32_t x, int32_t y, bool flag) override;
  void CopyRect(const ScreenPoint& source, const ScreenRect& destination) override;
  void DrawHostPixels(std::span<const uint8_t> image, const ScreenRect& rect) override;
  void DrawRawPixels(std::span<const uint8_t> pixels, const ScreenRect& rect, PixelFormatCode format) override;
  // The graphics bitmap's own rows, under its lock; a text bitmap or none is
  // not offered.
  bool DrawPixelsInPlace(const ScreenRect& rect, int32_t bytesPerPixel,
                         const std::function<void(PixelRows&)>& decode) override;
  void SetHostRegion(const ScreenRect&) override {}
  void Flush() override;
  void Activate() override;
  void Deactivate() override;
  void NotifySeek(double) override {}
  void SetupTextMode(int32_t rows, int32_t columns) override;
  void DrawTextCells(std::span<const TextCell> cells) override;

  // ---- The UI's side. The layer and listener must outlive their setting.
  std::shared_ptr<graphics::BitmapContext> Context() const;
  void SetLayer(RCLayer* layer);
  void SetListener(IFrameBufferListener* listener);
  void SetBackgroundColor(graphics::Color color);
  ScreenPosition GetPointerPosition() const;

  // How many times the screen has changed: each drawn update, copied area,
  // text screen, monitor layout, cursor or pointer change and new bitmap
  // counts. The same number at two looks means nothing was drawn in between,
  // known without looking at a pixel. Any thread.
  uint64_t ChangeCount() const { return changes_.load(std::memory_order_acquire); }

  // For tests: the rectangles not yet handed over, and the selected cursor.
  std::vector<graphics::Rect> PendingDirtyRects() const;
  int32_t CurrentCursorId() const;
  bool Enabled() const;
  // The stored image of a host cursor, if any.
  std::optional<CursorImage> CursorFor(int32_t cursorId) const;

 private:
  void ReplaceBitmap(std::shared_ptr<graphics::BitmapContext> bitmap);
  void AddDirty(const graphics::Rect& rect);
  void CountChange() { changes_.fetch_add(1, std::memory_order_release); }
  void Complete();

  IFrameBufferOwner* const owner_;
  const MainThreadPost postToMain_;
  const CursorImage defaultCursor_;

  mutable std::mutex mutex_;
  std::shared_ptr<graphics::BitmapContext> context_;
  RCLayer* layer_ = nullptr;
  IFrameBufferListener* listener_ = nullptr;
  graphics::Color backgroundColor_{0.5, 0.5, 0.5, 1};
  graphics::Color monitorBorderColor_{1, 0, 1, 1};
  std::map<int32_t, CursorImage> cursors_;
  // Ids in the order they were first defined, to find the oldest.
  std::vector<int32_t> cursorOrder_;
  bool enabled_ = true;
  int32_t currentCursorId_ = -1;
  ScreenPosition pointer_ = kUnsetPosition;
  std::shared_ptr<graphics::TextFont> textFont_;
  int32_t textRows_ = 0;
  int32_t textColumns_ = 0;
  int32_t textWidth_ = 0;
  int32_t textHeight_ = 0;
  double lineHeight_ = 0;
  double cellWidth_ = 0;

  // Room for one band of an update's rows that cannot go straight into the
  // bitmap; kept between updates. Guarded by bandMutex_.
  std::mutex bandMutex_;
  std::vector<uint8_t> band_;

  std::atomic<uint64_t> changes_{0};

  mutable std::mutex dirtyMutex_;
  std::vector<graphics::Rect> dirtyRects_;  // guarded by dirtyMutex_
};

}  // namespace korvi
