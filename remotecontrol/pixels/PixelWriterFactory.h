// Makes the pixel writer a screen's PixelFormatCode names.
#pragma once

#include <memory>

#include "remotecontrol/pixels/PixelWriter.h"
#include "remotecontrol/screen/PixelFormatCode.h"

namespace korvi {

struct PixelWriterFactory {
  // Writer numbers 1 and 2 give PixelWriter16, 3 PixelWriter24, 4
  // PixelWriter32, 8 PixelWriterXrgb32; bit 28 sets the writer's byte-order
  // flag (never clears it). Any other number fails with InvalidArgumentError
  // naming the code.
  static std::unique_ptr<IPixelWriter> Create(PixelFormatCode format);
};

}  // namespace korvi
