// The user-level harness itself, against the real programs: the window comes
// up on the private display, X input reaches it and the screen can be read.
#include <gtest/gtest.h>

#include "testsupport/desktop/DesktopUserSession.h"

namespace korvi {
namespace {

constexpr std::chrono::seconds kWindowWait{60};

TEST(DesktopUserSession, WindowComesUpAndShowsSomething) {
  if (auto why = DesktopUserSession::Unavailable()) GTEST_SKIP() << *why;
  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST);
  ASSERT_TRUE(user.WaitForWindow(kWindowWait)) << user.Transcript();
  const DesktopUserSession::Geometry geometry = user.WindowGeometry();
  EXPECT_GT(geometry.width, 100);
  EXPECT_GT(geometry.height, 100);
  EXPECT_FALSE(user.WindowTitle().empty());
  // Something other than the empty X screen is drawn.
  EXPECT_TRUE(user.WaitForScreen(
      [](const graphics::Image& screen) {
        const graphics::Rgba corner = screen.PixelAt(0, 0);
        for (int32_t y = 0; y < screen.Height(); y += 16)
          for (int32_t x = 0; x < screen.Width(); x += 16) {
            const graphics::Rgba c = screen.PixelAt(x, y);
            if (c.Red != corner.Red || c.Green != corner.Green || c.Blue != corner.Blue) return true;
          }
        return false;
      },
      kWindowWait))
      << user.Transcript();
  // The window manager's close request reaches the program: it ends.
  user.CloseWindow();
  EXPECT_TRUE(user.WaitForKorviExit(kWindowWait).has_value()) << user.Transcript();
}

}  // namespace
}  // namespace korvi
