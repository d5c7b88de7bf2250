// Writes images as PNG: the way tests, and the program, show a screen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/graphics/Image.h"

namespace korvi::graphics {

// The image as PNG bytes (RGB when it has no alpha, RGBA otherwise).
std::vector<uint8_t> EncodePng(const Image& image);
// Writes the PNG to `path` as PngOutputFile does (a new file of mode 0600,
// replacing only a regular file of the user's own); fails with GraphicsError.
void WritePngFile(const Image& image, const std::filesystem::path& path);

}  // namespace korvi::graphics
