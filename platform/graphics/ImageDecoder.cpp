/*
 * Turns PNG or JPEG bytes into an Image, choosing the decoder by the leading bytes. Either decoder
 * reads the header, checks the size against the caller's limits, and only then creates an ARGB32
 * surface and decodes straight into it. Image::Adopt finally takes the surface over. Library
 * errors are rethrown as GraphicsError with the library's own message.
 */
#include "platform/graphics/ImageDecoder.h"

#include <cairo.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <string>

namespace korvi::graphics {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kJpegSignature[3] = {0xFF, 0xD8, 0xFF};

// The sides are checked before the product, so the 64-bit multiplication cannot overflow. With the
// default limits 4096 x 4096 just passes, while 32767 x 1000 has permitted sides but too many
// pixels.
void RequireWithin(int64_t width, int64_t height, const ImageDecodeLimits& limits, const char* kind) {
  if (width <= 0 || height <= 0 || width > limits.MaxWidth || height > limits.MaxHeight ||
      width * height > limits.MaxPixels) {
    throw GraphicsError(std::string("a ") + kind + " image of " + std::to_string(width) + " x " +
                        std::to_string(height) + " is beyond the image limits");
  }
}

cairo_surface_t* NewImageSurface(int32_t width, int32_t height) {
  // The caller's limits may be set above what a bitmap can have, so the layer's own maximum is
  // checked as well.
  RequireBitmapSize(width, height);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw GraphicsError("no memory for a decoded image");
  }
  return surface;
}

Image DecodePng(std::span<const uint8_t> bytes, const ImageDecodeLimits& limits) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  // libpng's simplified reader expects a zeroed structure with the version filled in before the
  // first call.
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    const std::string problem = png.message;
    png_image_free(&png);
    throw GraphicsError("a PNG image that does not decode: " + problem);
  }
  try {
    RequireWithin(png.width, png.height, limits, "PNG");
  } catch (...) {
    png_image_free(&png);
    throw;
  }
  // B, G, R, A in memory is cairo's native ARGB word.
  png.format = PNG_FORMAT_BGRA;
  cairo_surface_t* surface = NewImageSurface(int32_t(png.width), int32_t(png.height));
  uint8_t* data = cairo_image_surface_get_data(surface);
  const int32_t stride = cairo_image_surface_get_stride(surface);
  // Converts whatever the file stores, such as palette, grey or 16-bit samples, to the format set
  // above. The stride counts components, which equals bytes at 8 bits each.
  if (!png_image_finish_read(&png, nullptr, data, stride, nullptr)) {
    const std::string problem = png.message;
    png_image_free(&png);
    cairo_surface_destroy(surface);
    throw GraphicsError("a PNG image that does not decode: " + problem);
  }
  png_image_free(&png);
  // cairo keeps colour premultiplied by alpha.
  for (uint32_t y = 0; y < png.height; ++y) {
    uint8_t* p = data + std::size_t(stride) * y;
    for (uint32_t x = 0; x < png.width; ++x, p += 4) {
      const unsigned alpha = p[3];
      // Scaling by 255 / 255 would change nothing, so opaque pixels are skipped.
      if (alpha == 255) continue;
      // Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
      // Alpha 0 clears the colour to 0.
      for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * alpha + 127) / 255);
    }
  }
  return Image::Adopt(surface);
}

Image DecodeJpeg(std::span<const uint8_t> bytes, const ImageDecodeLimits& limits) {
  tjhandle handle = tjInitDecompress();
  if (handle == nullptr) throw GraphicsError("no JPEG decoder");
  // Releases the decoder on every way out. The error texts below are copied into the exception
  // before this runs, while the handle is still valid.
  struct Closer {
    tjhandle h;
    ~Closer() { tjDestroy(h); }
  } closer{handle};
  const auto size = static_cast<unsigned long>(bytes.size());
  auto* data = const_cast<unsigned char*>(bytes.data());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle, data, size, &width, &height, &subsampling, &colorspace) != 0) {
    throw GraphicsError(std::string("a JPEG image that does not decode: ") + tjGetErrorStr2(handle));
  }
  RequireWithin(width, height, limits, "JPEG");
  cairo_surface_t* surface = NewImageSurface(width, height);
  // B, G, R, A with A = 255 is cairo's native ARGB word. A truncated or
  // damaged image fails rather than drawing half; progressive images may not
  // run to an unbounded number of scans.
  if (tjDecompress2(handle, data, size, cairo_image_surface_get_data(surface), width,
                    cairo_image_surface_get_stride(surface), height, TJPF_BGRA,
                    TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
    // Nothing owns the surface until Adopt, so it is destroyed by hand before throwing.
    cairo_surface_destroy(surface);
    throw GraphicsError(std::string("a JPEG image that does not decode: ") + tjGetErrorStr2(handle));
  }
  return Image::Adopt(surface);
}

// The size test comes first so that input shorter than the signature is never compared past its
// end.
bool StartsWith(std::span<const uint8_t> bytes, std::span<const uint8_t> signature) {
  return bytes.size() >= signature.size() && std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

}  // namespace

Image DecodeImage(std::span<const uint8_t> bytes, const ImageDecodeLimits& limits) {
  if (StartsWith(bytes, kPngSignature)) return DecodePng(bytes, limits);
  if (StartsWith(bytes, kJpegSignature)) return DecodeJpeg(bytes, limits);
  throw GraphicsError("an image that is neither PNG nor JPEG (" + std::to_string(bytes.size()) + " bytes)");
}

}  // namespace korvi::graphics
