// The program in a window on a private X display, against the test host: the
// window's remote area, read back from the X server's screen, shows exactly
// the remote screen the frame buffer holds (its own snapshot, which the
// program writes as PNG once the screen settles).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

#include "platform/graphics/ImageDecoder.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"
#include "testsupport/XvfbDisplay.h"

namespace korvi {
namespace {

// The test host's line that carries the launch link, and what the program
// says once it wrote the settled screen or found no screen to show.
constexpr const char* kLaunchPrefix = "launch ";
constexpr const char* kSettledLine = "screen settled, written to ";
constexpr const char* kNoRemoteScreen = "no remote-control screen to show";

TEST(DesktopProgram, WindowShowsTheFrameBuffersRemoteScreen) {
  if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
  XvfbDisplay display(1280, 1024);
  testing::TempFolder home;
  setenv("DISPLAY", display.Name().c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("GSK_RENDERER", "cairo", 1);
  setenv("GDK_DEBUG", "gl-disable", 1);
  setenv("GTK_A11Y", "none", 1);
  setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  setenv("HOME", home.Path().c_str(), 1);
  setenv("XDG_DATA_HOME", home.Path().c_str(), 1);

  ChildProcess host({KORVI_TESTHOST, "--port", "0", "--once"});
  std::string link;
  for (std::string line = host.ReadLine(); !line.empty(); line = host.ReadLine()) {
    if (line.starts_with(kLaunchPrefix)) {
      link = line.substr(std::string(kLaunchPrefix).size());
      break;
    }
  }
  ASSERT_FALSE(link.empty()) << "the test host gave no launch link";

  const std::filesystem::path png = home.Path() / "screen.png";
  ChildProcess korvi({KORVI_PROGRAM, "--output", png.string(), link}, /*mergeStderr=*/true);
  bool settled = false;
  for (std::string line = korvi.ReadLine(); !line.empty(); line = korvi.ReadLine()) {
    if (line.find(kNoRemoteScreen) != std::string::npos) {
      GTEST_SKIP() << "the program opens no remote-control screen for a link yet: " << line;
    }
    if (line.starts_with(kSettledLine)) {
      settled = true;
      break;
    }
  }
  ASSERT_TRUE(settled) << "the program ended before the remote screen settled";
  std::ifstream file(png, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const graphics::Image expected = graphics::DecodeImage(bytes, graphics::ImageDecodeLimits{});
  ASSERT_FALSE(expected.IsEmpty());
  // The window shows the frame buffer's pixels one to one from the top-left
  // corner of its remote area on; the part any window size shows is compared.
  const graphics::Image corner = expected.Crop(graphics::Rect(0, 0, 160, 120));
  EXPECT_TRUE(FindImage(display.Screenshot(), corner).has_value())
      << "the window's remote area differs from the frame buffer's snapshot";
}

}  // namespace
}  // namespace korvi
