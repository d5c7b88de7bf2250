// Arbitrary bytes as one Hextile rectangle. The first four bytes choose the
// host's pixel size, the rectangle's width and height (up to 80 x 80, so tile
// edges fall inside and at the end) and the byte swap and screen formats; the
// rest is the tile data. Refusals are KorviErrors; a write outside the output
// is for the sanitizers to report. A rectangle that decodes must have written
// every output byte: decoded again over other bytes, it must come out the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "foundation/core/KorviError.h"
#include "remotecontrol/pixels/HextileDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvi;
  if (size < 4) return 0;
  const int32_t bytesPerPixel = 1 + data[0] % 5;  // 1 and 5 are refused
  const int32_t width = data[1] % 81;
  const int32_t height = data[2] % 81;
  const bool swap = (data[3] & 1) != 0;
  const bool appFormats = (data[3] & 2) != 0;
  try {
    HextileDecoder decoder = appFormats ? HextileDecoder(pixel_format::kApp16, pixel_format::kApp32, pixel_format::kApp32)
                                        : HextileDecoder(2, 3, 4);
    std::vector<uint8_t> output = decoder.AllocBuffer(width, height, bytesPerPixel);
    ByteReader in(std::span<const uint8_t>(data + 4, size - 4));
    decoder.DecodeRect(bytesPerPixel, in, output, ScreenRect(0, 0, width, height), swap);
    std::vector<uint8_t> over(output.size(), 0xEE);
    ByteReader again(std::span<const uint8_t>(data + 4, size - 4));
    decoder.DecodeRect(bytesPerPixel, again, over, ScreenRect(0, 0, width, height), swap);
    if (over != output) std::abort();
  } catch (const KorviError&) {
  }
  return 0;
}
