// The frame buffer's bitmap as the rows a host update is decoded into. Pixels
// of three- and four-byte hosts are written as the bitmap's own opaque words
// straight into its rows when the whole update may be drawn there; an update that is partly clipped
// (by the bitmap's edges or a monitor layout) and the 5-6-5 pixels of two-byte
// hosts go through one band of rows, whose visible parts are converted into
// the bitmap row by row. No copy of the whole update is ever made. Raw pixels
// handed over whole (DrawRawPixels) are converted the same way, row by row,
// straight from the caller's bytes.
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
  // How the update's pixels are laid out before they reach the bitmap.
  enum class Source {
    kOpaque32,   // the bitmap's words 0xFFRRGGBB, little-endian (the decoder's rows)
    kApp32,      // the app's 32-bit format: 0, R, G, B
    kApp16,      // the app's 16-bit format: 5-6-5, high byte first
  };

  // `rect` is the update in bitmap pixels; `band` is room the rows may reuse.
  ScreenPixelRows(const graphics::BitmapContext::Pixels& pixels, const ScreenRect& rect, Source source,
                  std::vector<uint8_t>& band);
  // The rows for decoding host pixels of this size.
  static Source DecodeSource(int32_t hostBytesPerPixel) {
    return hostBytesPerPixel == 2 ? Source::kApp16 : Source::kOpaque32;
  }

  // Converts the visible part of width x height pixels laid out as the
  // source says, rows `stride` bytes apart, into the bitmap.
  void DrawFrom(const uint8_t* pixels, std::size_t stride);

  PixelFormatCode Format() const override { return format_; }
  uint8_t* BeginRows(int32_t top, int32_t count, std::size_t& stride) override;
  void EndRows(int32_t top, int32_t count) override;

  // Whether the update is written straight into the bitmap.
  bool Direct() const { return direct_; }

 private:
  struct Span {
    int32_t left, right;
  };
  // The parts of bitmap row `y` the update may change.
  void VisibleSpans(int32_t y, std::vector<Span>& spans) const;
  // One row of the update in the source layout into the visible parts of
  // bitmap row `y`.
  void ConvertRow(int32_t y, const uint8_t* in);

  const graphics::BitmapContext::Pixels& pixels_;
  const ScreenRect rect_;
  const Source source_;
  PixelFormatCode format_;
  bool direct_ = false;
  std::vector<uint8_t>& band_;
  std::size_t bandStride_ = 0;
  // The drawable area as whole pixels: left, top, right, bottom.
  std::vector<ScreenRect> drawable_;
  std::vector<Span> spans_;
};

}  // namespace korvi
