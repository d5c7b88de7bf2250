#include "platform/graphics/PngOutput.h"

#include <cairo.h>

#include <cstdio>

#include "platform/graphics/PngOutputFile.h"

namespace korvi::graphics {
namespace {

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::vector<uint8_t> EncodePng(const Image& image) {
  if (image.IsEmpty() || image.Width() == 0 || image.Height() == 0) {
    throw GraphicsError("an empty image has no PNG form");
  }
  std::vector<uint8_t> bytes;
  if (cairo_surface_write_to_png_stream(image.Surface(), AppendBytes, &bytes) != CAIRO_STATUS_SUCCESS) {
    throw GraphicsError("the image could not be encoded as PNG");
  }
  return bytes;
}

void WritePngFile(const Image& image, const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = EncodePng(image);
  PngOutputFile file(path);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.Stream()) != bytes.size()) {
    throw GraphicsError("could not write " + path.string());
  }
  file.Commit();
}

}  // namespace korvi::graphics
