// The frame buffer's bitmap as the rows a host update is decoded into. Pixels
// of three- and four-byte hosts are written as 32-bit numbers straight into the
// bitmap's rows when the whole update may be drawn there, and made opaque row
// by row as each band of rows is finished; an update that is partly clipped
// (by the bitmap's edges or a monitor layout) and the 5-6-5 pixels of two-byte
// hosts go through one band of rows, whose visible parts are converted into
// the bitmap row by row. No copy of the whole update is ever made.
//
// Lives for one update, inside the bitmap's WritePixels, on the host receiver's
// task.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/BitmapContext.h"
#include "remotecontrol/screen/PixelRows.h"
#include "remotecontrol/screen/ScreenTypes.h"

namespace korvi {

class ScreenPixelRows final : public PixelRows {
 public:
  // `rect` is the update in bitmap pixels; `band` is room the rows may reuse.
  ScreenPixelRows(const graphics::BitmapContext::Pixels& pixels, const ScreenRect& rect, int32_t hostBytesPerPixel,
                  std::vector<uint8_t>& band);

  PixelFormatCode Format() const override { return format_; }
  uint8_t* BeginRows(int32_t top, int32_t count, std::size_t& stride) override;
  void EndRows(int32_t top, int32_t count) override;
  // After a failed decode: rows already in the bitmap are made opaque; a band
  // not yet finished is dropped.
  void Abandon();

  // Whether the update is written straight into the bitmap.
  bool Direct() const { return direct_; }

 private:
  struct Span {
    int32_t left, right;
  };
  // The parts of bitmap row `y` the update may change.
  void VisibleSpans(int32_t y, std::vector<Span>& spans) const;

  const graphics::BitmapContext::Pixels& pixels_;
  const ScreenRect rect_;
  const bool wide_;  // two-byte host pixels, widened from 5-6-5
  PixelFormatCode format_;
  bool direct_ = false;
  std::vector<uint8_t>& band_;
  std::size_t bandStride_ = 0;
  // The drawable area as whole pixels: left, top, right, bottom.
  std::vector<ScreenRect> drawable_;
  std::vector<Span> spans_;
  // The rows handed out and not yet finished, if any.
  int32_t openTop_ = 0;
  int32_t openCount_ = 0;
};

}  // namespace korvi
