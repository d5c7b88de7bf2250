// PNG output for pictures too large to hold twice: the picture is drawn a
// band of rows at a time into one small bitmap, and each band is compressed
// and written before the next is drawn, so only one band's pixels are ever
// held beside the picture itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/graphics/BitmapContext.h"

namespace korvi::graphics {

// Rows drawn and written at a time.
constexpr int32_t kPngBandRows = 64;

// Draws the band whose first row is the picture's row `top` into `band`
// (red, green, blue and an ignored byte; black; `band` pixel (0, 0) stands
// for the picture's (0, top)).
using DrawBand = std::function<void(BitmapContext& band, int32_t top)>;

// Writes a width x height RGB PNG to `path`, replacing it, band after band.
// Fails with GraphicsError (for an empty size, or when the file cannot be
// written); an exception from `draw` ends the writing and is passed on.
void WritePngInBands(const std::filesystem::path& path, int32_t width, int32_t height, const DrawBand& draw);

}  // namespace korvi::graphics
