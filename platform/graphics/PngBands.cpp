#include "platform/graphics/PngBands.h"

#include <cairo.h>
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/graphics/PngOutputFile.h"

namespace korvi::graphics {
namespace {

// Screens are large and mostly flat: the quickest deflate level with the
// "up" filter keeps them small enough at a fraction of the default's time.
constexpr int kPngCompressionLevel = 1;

// libpng reports its failures by a long jump; each call it may fail in sits
// alone in a function that holds nothing that needs destroying.
bool Begin(png_structp png, png_infop info, std::FILE* file, int32_t width, int32_t height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, kPngCompressionLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(png, info);
  return true;
}

bool WriteRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_row(png, row);
  return true;
}

bool End(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

}  // namespace

void WritePngInBands(const std::filesystem::path& path, int32_t width, int32_t height, const DrawBand& draw) {
  if (width <= 0 || height <= 0) throw GraphicsError("an empty picture has no PNG form");
  RequireBitmapSize(width, height);
  // Refused for a link or another user's file under the name; replaced whole only once written.
  PngOutputFile file(path);
  PngWriter writer;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (writer.png != nullptr) writer.info = png_create_info_struct(writer.png);
  if (writer.info == nullptr) throw GraphicsError("no memory for the PNG writer");
  if (!Begin(writer.png, writer.info, file.Stream(), width, height)) throw GraphicsError("could not write " + path.string());

  std::vector<png_byte> row(std::size_t(width) * 3);
  std::shared_ptr<BitmapContext> band;
  for (int32_t top = 0; top < height; top += kPngBandRows) {
    const int32_t rows = std::min(kPngBandRows, height - top);
    if (!band || band->Height() != rows) band = BitmapContext::Create(width, rows, PixelLayout::kRgbIgnoredLast);
    band->Fill(band->Bounds(), Color{0, 0, 0, 1});
    draw(*band, top);
    band->Flush();
    bool written = true;
    band->ReadSurface([&](cairo_surface_t* surface) {
      const unsigned char* data = cairo_image_surface_get_data(surface);
      const int stride = cairo_image_surface_get_stride(surface);
      for (int32_t y = 0; y < rows && written; ++y) {
        const auto* pixels = reinterpret_cast<const uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int32_t x = 0; x < width; ++x) {
          const uint32_t p = pixels[x];
          row[std::size_t(x) * 3] = png_byte(p >> 16);
          row[std::size_t(x) * 3 + 1] = png_byte(p >> 8);
          row[std::size_t(x) * 3 + 2] = png_byte(p);
        }
        written = WriteRow(writer.png, row.data());
      }
    });
    if (!written) throw GraphicsError("could not write " + path.string());
  }
  if (!End(writer.png, writer.info)) throw GraphicsError("could not write " + path.string());
  file.Commit();
}

}  // namespace korvi::graphics
