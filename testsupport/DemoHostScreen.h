// The test host's built-in screen: a short text-mode phase (a few rows, a
// push, the switch to graphics), then a small desktop: its size and monitor,
// a colour and a monochrome cursor, the pointer, the whole desktop as a
// Hextile update cut into a start and continuation messages, a PNG icon,
// a copy rect and a flush. The picture is a recognisable desktop: a
// background, a task bar and two windows with title bars.
#pragma once

#include <cstdint>
#include <vector>

#include "remotecontrol/screen/ScreenTypes.h"
#include "testsupport/HostScreenStream.h"

namespace korvi {

struct DemoScreenLayout {
  int32_t width = 1024;
  int32_t height = 768;
};

class DemoHostScreen {
 public:
  // A Hextile update's payload is sent in messages of at most this many bytes.
  static constexpr std::size_t kPayloadPieceBytes = 8192;
  // Hextile encodings the reader takes ((flags AND 5) = 5) and images ((flags AND 3) = 3).
  static constexpr int32_t kHextileEncoding = 5;
  static constexpr int32_t kImageEncoding = 3;
  static constexpr int32_t kColourCursorId = 1;
  static constexpr int32_t kMonochromeCursorId = 2;

  // The whole demo stream: text mode, then graphics.
  static std::vector<uint8_t> Stream(const DemoScreenLayout& layout = {});
  // The text-mode phase alone, ending with the switch to graphics.
  static HostScreenStream TextPhase();
  // The graphics phase alone (desktop, cursors, pointer, updates, flush).
  static HostScreenStream GraphicsPhase(const DemoScreenLayout& layout);
  // One graphics frame: the whole desktop as Hextile, then a flush.
  static HostScreenStream DesktopFrame(const DemoScreenLayout& layout);
  // The desktop's colour at a pixel (0x00RRGGBB), as the Hextile update draws it.
  static uint32_t DesktopPixel(const DemoScreenLayout& layout, int32_t x, int32_t y);
  // The 16 x 16 PNG icon the image update carries, and where it goes.
  static const std::vector<uint8_t>& IconPng();
  static ScreenRect IconRect(const DemoScreenLayout& layout);
  // The rectangle the copy rect fills, and the point it copies from.
  static ScreenRect CopyDestination(const DemoScreenLayout& layout);
  static ScreenPoint CopySource(const DemoScreenLayout& layout);
};

}  // namespace korvi
