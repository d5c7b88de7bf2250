/*
 * Turns a pixel format code into a new writer that the caller owns.
 */
#include "remotecontrol/pixels/PixelWriterFactory.h"

#include <fmt/format.h>

#include "foundation/core/KorviError.h"

namespace korvi {

std::unique_ptr<IPixelWriter> PixelWriterFactory::Create(PixelFormatCode format) {
  std::unique_ptr<IPixelWriter> writer;
  // The mask leaves out the byte-order bit, so 3 and 0x10000003 both reach PixelWriter24.
  switch (format & pixel_format::kWriterMask) {
    case pixel_format::kWriter16:
    case pixel_format::kWriter16Also: writer = std::make_unique<PixelWriter16>(); break;
    case pixel_format::kWriter24: writer = std::make_unique<PixelWriter24>(); break;
    case pixel_format::kWriter32: writer = std::make_unique<PixelWriter32>(); break;
    case pixel_format::kWriterXrgb32: writer = std::make_unique<PixelWriterXrgb32>(); break;
    case pixel_format::kWriterOpaque32: writer = std::make_unique<PixelWriterOpaque32>(); break;
    default:
      throw InvalidArgumentError(fmt::format("pixel format 0x{0:08X} names no pixel writer",
                                             static_cast<uint32_t>(format)));
  }
  // PixelWriterXrgb32 starts with its flag on, so assigning the bit instead of only setting it
  // would reverse the colour bytes for code 8.
  if ((format & pixel_format::kByteOrderFlag) != 0) writer->SetByteOrderFlag(true);
  return writer;
}

}  // namespace korvi
