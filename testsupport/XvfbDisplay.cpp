/*
 * Runs an X server that keeps its screen in a file, and decodes that file into images that tests
 * can search. The constructor starts the server with folder_ as its framebuffer folder, waits for
 * the display number and then connects. Screenshot makes no X request: it has ReadWindowDump read
 * the file afresh on each call. FindImage works on any two images and needs no display.
 */
#include "testsupport/XvfbDisplay.h"

#include <X11/Xlib.h>

#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace korvi {

namespace {

// The dump's header: 25 big-endian 32-bit fields, then the window's name.
constexpr std::size_t kHeaderFields = 25;
// Indexes into the header's 32-bit fields, not byte offsets: kWidth, field 4, starts at byte 16.
enum Field : std::size_t {
  kHeaderSize = 0,
  kVersion = 1,
  kFormat = 2,
  kWidth = 4,
  kHeight = 5,
  kByteOrder = 7,
  kBitsPerPixel = 11,
  kBytesPerLine = 12,
  kRedMask = 14,
  kGreenMask = 15,
  kBlueMask = 16,
  kColors = 19,
};
constexpr uint32_t kDumpVersion = 7;
constexpr uint32_t kZPixmap = 2;
constexpr std::size_t kColorEntryBytes = 12;

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Counts the zero bits below the mask's lowest set bit: 0xFF00 gives 8. A zero mask gives 0;
// without that test the loop would not end.
int Shift(uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

std::optional<std::string> XvfbDisplay::Unavailable() {
  if (!ChildProcess::Available("Xvfb")) return "Xvfb is not installed (scripts/setup installs the xvfb package)";
  return std::nullopt;
}

XvfbDisplay::XvfbDisplay(int32_t width, int32_t height) {
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // -displayfd: the server picks a free display and writes its number once
  // it accepts clients, so no test waits on a guess. -terminate ends it once
  // its last client has gone, so a test killed midway leaves no server behind;
  // the connection held below is its first client, so it cannot end earlier
  // (and its number pass to another test's server) while a test still uses it.
  server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      "Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-terminate", "-fbdir", folder_.Path().string()});
  const std::string number = server_->ReadLine();
  // An empty line, or one with anything but digits, counts as a failed start.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    throw std::runtime_error("Xvfb did not start");
  }
  name_ = ":" + number;
  held_ = XOpenDisplay(name_.c_str());
  if (held_ == nullptr) throw std::runtime_error("cannot connect to Xvfb on " + name_);
}

// The connection closes here, before the members go. They are then destroyed in reverse order,
// server_ before folder_, so the folder outlasts the server that keeps its screen there.
XvfbDisplay::~XvfbDisplay() {
  if (held_ != nullptr) XCloseDisplay(held_);
}

graphics::Image XvfbDisplay::Screenshot() const { return ReadWindowDump(folder_.Path() / "Xvfb_screen0"); }

graphics::Image ReadWindowDump(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened leaves this empty and fails the size check below.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < kHeaderFields * 4) throw std::runtime_error("window dump shorter than its header");
  std::array<uint32_t, kHeaderFields> h{};
  for (std::size_t i = 0; i < kHeaderFields; ++i) h[i] = BigEndian32(bytes.data() + i * 4);
  if (h[kVersion] != kDumpVersion || h[kFormat] != kZPixmap || h[kBitsPerPixel] != 32) {
    throw std::runtime_error("window dump not in 32-bit Z format");
  }
  const uint64_t width = h[kWidth], height = h[kHeight], stride = h[kBytesPerLine];
  // The header size field includes the window's name, so the colour table starts there and the
  // pixels follow it. A header of 160 bytes with 256 colours puts them at 160 + 3072 = 3232.
  const uint64_t pixelsAt = uint64_t(h[kHeaderSize]) + uint64_t(h[kColors]) * kColorEntryBytes;
  // A row may be padded beyond width * 4 but not be shorter. The sums are 64-bit and the sides
  // bounded, so the comparison with the file's size cannot wrap.
  if (width == 0 || height == 0 || width > 16384 || height > 16384 || stride < width * 4 ||
      pixelsAt + stride * height > bytes.size()) {
    throw std::runtime_error("window dump sizes do not add up");
  }
  const uint32_t masks[] = {h[kRedMask], h[kGreenMask], h[kBlueMask]};
  std::vector<uint8_t> rgb(width * height * 4);
  for (uint64_t y = 0; y < height; ++y) {
    for (uint64_t x = 0; x < width; ++x) {
      const uint8_t* p = bytes.data() + pixelsAt + y * stride + x * 4;
      // Byte order 0 means lowest byte first: 30 20 10 00 in hex becomes 0x00102030, and a red
      // mask of 0xFF0000 then yields 0x10.
      const uint32_t value = h[kByteOrder] == 0 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                                                : BigEndian32(p);
      uint8_t* out = rgb.data() + (y * width + x) * 4;
      // The fourth byte of each pixel stays 0; the layout passed below ignores it.
      for (int c = 0; c < 3; ++c) out[c] = uint8_t((value & masks[c]) >> Shift(masks[c]));
    }
  }
  return graphics::Image::FromPixels(rgb, int32_t(width), int32_t(height), std::size_t(width) * 4,
                                     graphics::PixelLayout::kRgbIgnoredLast);
}

// Tries offsets row by row, so of several matches the topmost wins, then the leftmost. An empty
// needle is refused, as it would match anywhere.
std::optional<PixelOffset> FindImage(const graphics::Image& haystack, const graphics::Image& needle) {
  const int32_t w = needle.Width(), h = needle.Height();
  if (w == 0 || h == 0 || w > haystack.Width() || h > haystack.Height()) return std::nullopt;
  const auto same = [](graphics::Rgba a, graphics::Rgba b) { return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue; };
  // The last offset tried still holds the whole needle: a height of 100 and a needle of 20 give y
  // from 0 to 80.
  for (int32_t y = 0; y + h <= haystack.Height(); ++y) {
    for (int32_t x = 0; x + w <= haystack.Width(); ++x) {
      bool match = true;
      for (int32_t ny = 0; ny < h && match; ++ny)
        for (int32_t nx = 0; nx < w && match; ++nx) match = same(haystack.PixelAt(x + nx, y + ny), needle.PixelAt(nx, ny));
      if (match) return PixelOffset{x, y};
    }
  }
  return std::nullopt;
}

}  // namespace korvi
