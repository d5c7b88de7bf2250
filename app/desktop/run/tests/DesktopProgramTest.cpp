// The program in a window on a private X display, against the test host: the
// window's remote area at 1:1, read back from the X server's screen, shows
// exactly the remote screen the frame buffer holds (its own snapshot, which
// the program writes as PNG once the screen settles).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/graphics/ImageDecoder.h"
#include "testsupport/desktop/DesktopUserSession.h"

namespace korvi {
namespace {

// What the program says once it wrote the settled screen.
constexpr const char* kSettledLine = "screen settled, written to ";
// How long the host's screen may take to settle in the window.
constexpr std::chrono::seconds kScreenWait{90};

TEST(DesktopProgram, WindowShowsTheFrameBuffersRemoteScreen) {
  if (auto why = DesktopUserSession::Unavailable()) GTEST_SKIP() << *why;
  DesktopUserOptions options;
  options.startKorvi = false;
  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST, options);
  const std::filesystem::path png = user.Home() / "screen.png";
  user.StartKorvi({"--output", png.string()});
  ASSERT_TRUE(user.WaitForWindow(kScreenWait)) << user.Transcript();
  ASSERT_TRUE(user.WaitForKorviLine(kSettledLine, kScreenWait))
      << "the host's screen did not settle in the window\n" << user.Transcript();

  std::ifstream file(png, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const graphics::Image expected = graphics::DecodeImage(bytes, graphics::ImageDecodeLimits{});
  ASSERT_FALSE(expected.IsEmpty());
  // A detailed part of the top left of the screen is compared, so a plain
  // background cannot match by chance; below the first rows, which 1:1 in a
  // window lower than the screen may scroll out of view (it keeps the middle).
  std::optional<graphics::Image> part;
  for (int32_t y = 80; !part && y + 120 <= std::min(expected.Height(), 480); y += 40) {
    for (int32_t x = 0; !part && x + 160 <= std::min(expected.Width(), 640); x += 40) {
      graphics::Image candidate = expected.Crop(graphics::Rect(x, y, 160, 120));
      std::set<uint32_t> colours;
      for (int32_t py = 0; py < candidate.Height(); py += 4)
        for (int32_t px = 0; px < candidate.Width(); px += 4) {
          const graphics::Rgba c = candidate.PixelAt(px, py);
          colours.insert(uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue);
        }
      if (colours.size() >= 4) part = candidate;
    }
  }
  ASSERT_TRUE(part) << "the remote screen has no detailed part to compare";
  // The screen is fitted to the window at first; the user asks for 1:1 (a
  // click on the screen gives it the keyboard).
  user.MoveTo(500, 600);
  user.Click(500, 600);
  user.Key("ctrl+1");
  // At 1:1 the first window's title bar of the host's desktop (460 pixels
  // wide) shows at its own width: a cheap look, before the exact comparison.
  const auto titleWidth = [](const graphics::Image& shot) {
    int32_t left = shot.Width(), right = -1;
    for (int32_t y = 0; y < shot.Height(); y += 2)
      for (int32_t x = 0; x < shot.Width(); ++x) {
        const graphics::Rgba c = shot.PixelAt(x, y);
        if (c.Red == 0x1F && c.Green == 0x4E && c.Blue == 0x9C) left = std::min(left, x), right = std::max(right, x);
      }
    return right - left + 1;
  };
  ASSERT_TRUE(user.WaitForScreen([&](const graphics::Image& shot) { return titleWidth(shot) == 460; },
                                 std::chrono::seconds(30)))
      << "the screen was not shown 1:1\n" << user.Transcript();
  EXPECT_TRUE(FindImage(user.Screenshot(), *part).has_value())
      << "the window's remote area at 1:1 differs from the frame buffer's snapshot\n" << user.Transcript();
}

}  // namespace
}  // namespace korvi
