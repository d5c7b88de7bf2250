// The one seam between the host-stream readers and whatever shows the remote
// screen. The readers call it on the host receiver's task, one call at a time
// in stream order; the session calls Deactivate, Flush and NotifySeek from its
// own callers' threads. An implementation must not assume the main thread.
// An exception thrown here ends the receive run.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "remotecontrol/screen/CursorShape.h"
#include "remotecontrol/screen/PixelFormatCode.h"
#include "remotecontrol/screen/PixelRows.h"
#include "remotecontrol/screen/ScreenTypes.h"

namespace korvi {

class IRemoteScreen {
 public:
  virtual ~IRemoteScreen() = default;

  // Must answer a code the pixel writer factory accepts for 2, 3 and 4.
  virtual PixelFormatCode GetPixelFormat(int32_t bytesPerPixel) = 0;
  virtual void Resize(int32_t width, int32_t height, int32_t bytesPerPixel) = 0;
  virtual void SetMonitorLayout(const ScreenRect& desktop, const std::vector<ScreenRect>& monitors) = 0;
  // The shape is the sink's to keep; the reader does not reuse its data.
  virtual void SetCursorShape(int32_t cursorId, CursorShape shape, bool flag, int32_t mode) = 0;
  // kKeepCurrentCursor keeps the current cursor.
  virtual void SelectCursor(int32_t cursorId) = 0;
  virtual void SetPointer(int32_t x, int32_t y, bool visible) = 0;
  // Copies the area whose top-left corner is `source` into `destination`.
  virtual void CopyRect(const ScreenPoint& source, const ScreenRect& destination) = 0;
  // One compressed image as received; drawn with its top-left corner at the
  // rectangle's. The bytes are valid only during the call.
  virtual void DrawHostPixels(std::span<const uint8_t> image, const ScreenRect& rect) = 0;
  // Width x height decoded pixels in `format`, row after row. The bytes are
  // valid only during the call.
  virtual void DrawRawPixels(std::span<const uint8_t> pixels, const ScreenRect& rect, PixelFormatCode format) = 0;
  // Offers the screen's own pixels for an update of host pixels of
  // `bytesPerPixel`: calls `decode` once with the rows to write them into and
  // keeps what was written (clipped as DrawRawPixels clips), also when
  // `decode` throws. Answers false without calling `decode` when the screen
  // has no pixels to offer; the caller then decodes into its own buffer and
  // uses DrawRawPixels.
  virtual bool DrawPixelsInPlace(const ScreenRect& rect, int32_t bytesPerPixel,
                                 const std::function<void(PixelRows&)>& decode) {
    (void)rect;
    (void)bytesPerPixel;
    (void)decode;
    return false;
  }
  virtual void SetHostRegion(const ScreenRect& rect) = 0;
  virtual void Flush() = 0;
  virtual void Activate() = 0;
  virtual void Deactivate() = 0;
  virtual void NotifySeek(double seconds) = 0;
  // Rows first.
  virtual void SetupTextMode(int32_t rows, int32_t columns) = 0;
  // The text screen's own live cells; a sink that keeps them past the call
  // must copy them.
  virtual void DrawTextCells(std::span<const TextCell> cells) = 0;
};

}  // namespace korvi
