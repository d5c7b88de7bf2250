// The desktop session as a person meets it: the real korvi program in a
// window on a private X display and the test host as a separate process,
// driven by real X input (xdotool). What is checked is what the host
// received, what the programs printed, their exit codes and the pixels on the
// X screen.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/desktop/DesktopUserSession.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;

// Bounded waits: starting the program, signing in and the screen arriving
// take seconds under the sanitizers on a busy machine.
constexpr auto kStartWait = 60s;
constexpr auto kWait = 30s;

// Colours of the test host's built-in desktop (1024 x 768).
constexpr uint32_t kTaskBar = 0x202830;
constexpr uint32_t kStartButton = 0x3FA34D;

// The bounding box of the pixels of one colour (within a small tolerance:
// a picture shrunk to fit is smoothed, though its plain areas stay plain).
struct Box {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  int32_t Width() const { return right - left; }
};
std::optional<Box> ColourBox(const graphics::Image& image, uint32_t rgb) {
  std::optional<Box> box;
  const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
  for (int32_t y = 0; y < image.Height(); ++y) {
    for (int32_t x = 0; x < image.Width(); ++x) {
      const graphics::Rgba c = image.PixelAt(x, y);
      if (!near(c.Red, int(rgb >> 16 & 0xFF)) || !near(c.Green, int(rgb >> 8 & 0xFF)) || !near(c.Blue, int(rgb & 0xFF)))
        continue;
      if (!box) {
        box = Box{x, y, x + 1, y + 1};
      } else {
        box->left = std::min(box->left, x);
        box->top = std::min(box->top, y);
        box->right = std::max(box->right, x + 1);
        box->bottom = std::max(box->bottom, y + 1);
      }
    }
  }
  return box;
}

// The host's desktop is on screen whole: its task bar and start button show.
bool DesktopShown(const graphics::Image& screen) {
  return ColourBox(screen, kTaskBar) && ColourBox(screen, kStartButton);
}

// Signs in and waits for the host's desktop in the window.
void OpenSession(DesktopUserSession& user) {
  ASSERT_TRUE(user.WaitForWindow(kStartWait)) << user.Transcript();
  ASSERT_TRUE(user.WaitForScreen(DesktopShown, kWait)) << "the host's desktop never showed\n" << user.Transcript();
}

#define SKIP_WITHOUT_DESKTOP()                                                 \
  do {                                                                         \
    if (auto why = DesktopUserSession::Unavailable()) GTEST_SKIP() << *why;    \
  } while (0)

TEST(DesktopSession, TheTypedPasswordSignsInAndTheTitleNamesHostAndUser) {
  SKIP_WITHOUT_DESKTOP();
  DesktopUserOptions options;
  options.linkWithPassword = false;
  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST, options);
  ASSERT_TRUE(user.WaitForWindow(kStartWait)) << user.Transcript();
  // The link carries no password: the prompt asks, its password field has
  // the keyboard, and every key typed stays in it.
  ASSERT_TRUE(user.WaitForKorviLine("alert: Sign in", kWait)) << user.Transcript();
  // The line is written as the prompt is asked; its dialog takes the
  // keyboard a moment later.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  user.Type(user.Password());
  user.Key("Return");
  ASSERT_TRUE(user.WaitForScreen(DesktopShown, kWait)) << "not signed in\n" << user.Transcript();
  const std::string title = user.WindowTitle();
  EXPECT_NE(title.find(user.User()), std::string::npos) << title;
  EXPECT_NE(title.find("127.0.0.1"), std::string::npos) << title;

  user.CloseWindow();
  EXPECT_EQ(user.WaitForKorviExit(kWait), 0) << user.Transcript();
  EXPECT_TRUE(user.WaitForHostLine("session ended cleanly", kWait)) << user.Transcript();
}

TEST(DesktopSession, AWrongPasswordSaysSoInThePrompt) {
  SKIP_WITHOUT_DESKTOP();
  DesktopUserOptions options;
  options.linkWithPassword = false;
  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST, options);
  ASSERT_TRUE(user.WaitForWindow(kStartWait)) << user.Transcript();
  ASSERT_TRUE(user.WaitForKorviLine("alert: Sign in", kWait)) << user.Transcript();
  // The line is written as the prompt is asked; its dialog takes the
  // keyboard a moment later.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  user.Type("wrong-" + user.Password());
  user.Key("Return");
  ASSERT_TRUE(user.WaitForKorviLine("The user name or password was not accepted.", kWait)) << user.Transcript();
  EXPECT_FALSE(DesktopShown(user.Screenshot()));

  // Giving up ends the program cleanly.
  user.CloseWindow();
  EXPECT_EQ(user.WaitForKorviExit(kWait), 0) << user.Transcript();
}

TEST(DesktopSession, TheScreenFitsTheWindowAndFollowsItsSize) {
  SKIP_WITHOUT_DESKTOP();
  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST);
  OpenSession(user);
  // Fitted: the whole desktop shows inside the window, its task bar included
  // (no bar of the window covers it), smaller than 1:1 in the default window.
  const auto window = user.WindowGeometry();
  const graphics::Image before = user.Screenshot();
  const auto bar = ColourBox(before, kTaskBar);
  ASSERT_TRUE(bar);
  EXPECT_LT(bar->Width(), 1024);
  EXPECT_GE(bar->left, window.x);
  EXPECT_LE(bar->bottom, window.y + window.height);

  // A smaller window shows the whole desktop smaller.
  user.ResizeWindow(window.width * 2 / 3, window.height * 2 / 3);
  ASSERT_TRUE(user.WaitForScreen(
      [&](const graphics::Image& shot) {
        const auto now = ColourBox(shot, kTaskBar);
        return now && ColourBox(shot, kStartButton) && now->Width() < bar->Width() * 5 / 6;
      },
      kWait))
      << "the screen was not rescaled to the smaller window";
  const auto resized = user.WindowGeometry();
  const auto after = ColourBox(user.Screenshot(), kTaskBar);
  ASSERT_TRUE(after);
  EXPECT_LE(after->right, resized.x + resized.width);
  EXPECT_LE(after->bottom, resized.y + resized.height);
}

// Each way a user ends the program ends the session in order first: the
// host logs a clean end and the program exits with 0. Ten runs in all (each
// a test of its own, so they may run side by side), so a crash that strikes
// one close in a few shows.
class DesktopClose : public ::testing::TestWithParam<int> {};  // the signal; 0: the window is closed

TEST_P(DesktopClose, EndsTheSessionCleanly) {
  SKIP_WITHOUT_DESKTOP();
  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST);
  OpenSession(user);
  if (GetParam() == 0) {
    user.CloseWindow();
  } else {
    user.SignalKorvi(GetParam());
  }
  EXPECT_EQ(user.WaitForKorviExit(kWait), 0) << user.Transcript();
  EXPECT_TRUE(user.WaitForHostLine("session ended cleanly", kWait)) << user.Transcript();
  EXPECT_EQ(user.WaitForHostExit(kWait), 0) << user.Transcript();
}

INSTANTIATE_TEST_SUITE_P(TenTimes, DesktopClose,
                         ::testing::Values(0, SIGTERM, SIGINT, 0, SIGTERM, 0, SIGINT, 0, 0, 0));

}  // namespace
}  // namespace korvi
