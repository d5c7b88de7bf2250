// A private X display for tests of the desktop front end: an Xvfb server of
// its own (the server picks a free display number), whose screen the test can
// read back as a picture, exactly as the X server holds it. Tests skip with a
// clear message where Xvfb is not installed. The object holds a connection of
// its own for its whole life, so the server (started to end with its last
// client) lives exactly as long as the object, whichever clients come and go.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Image.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"

struct _XDisplay;

namespace korvi {

class XvfbDisplay {
 public:
  // Why a display test cannot run here, or nothing when it can.
  static std::optional<std::string> Unavailable();

  // Starts the server with one screen of width x height at 24 bits; throws
  // std::runtime_error when it does not come up.
  XvfbDisplay(int32_t width, int32_t height);
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // ":N", for DISPLAY.
  const std::string& Name() const { return name_; }
  // The whole screen now (red, green, blue; the last byte ignored).
  graphics::Image Screenshot() const;

 private:
  testing::TempFolder folder_;
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
  _XDisplay* held_ = nullptr;
};

// Where `needle` appears pixel for pixel (colour only) in `haystack`, or
// nothing.
struct PixelOffset {
  int32_t x = 0;
  int32_t y = 0;
};
std::optional<PixelOffset> FindImage(const graphics::Image& haystack, const graphics::Image& needle);

// The screen as an image, read from an X window dump (the format Xvfb keeps
// its screen in); throws std::runtime_error on a dump it cannot read.
graphics::Image ReadWindowDump(const std::filesystem::path& path);

}  // namespace korvi
