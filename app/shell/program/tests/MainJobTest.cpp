// The README's main job end to end: korvi-testhost serves its demo screen on
// a loopback port, the korvi program opens the host's launch link, connects,
// signs in, writes the screen as PNG once it settles, disconnects cleanly on
// SIGTERM and writes it once more; the PNG shows the host's desktop with the
// cursor where the host put the pointer.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/graphics/ImageDecoder.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/DemoHostScreen.h"
#include "testsupport/TempFolder.h"

namespace korvi {
namespace {

namespace fs = std::filesystem;

// Reads lines until one starts with prefix; the rest of that line, or
// nothing when the output ended first.
std::optional<std::string> ReadUntil(ChildProcess& program, const std::string& prefix,
                                     std::vector<std::string>* seen = nullptr) {
  for (std::string line = program.ReadLine(); !line.empty(); line = program.ReadLine()) {
    if (seen) seen->push_back(line);
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return std::nullopt;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

bool Inside(const ScreenRect& rect, int32_t x, int32_t y) {
  return x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
}

TEST(MainJobTest, KorviWritesTheTestHostsScreenAndEndsCleanly) {
  testing::TempFolder home;
  // The program's settings and logs go to the test's own folder.
  ASSERT_EQ(::setenv("XDG_DATA_HOME", home.Path().c_str(), 1), 0);
  ChildProcess host({KORVI_TESTHOST_PATH, "--transport", "ws", "--once"});
  const auto link = ReadUntil(host, "launch ");
  ASSERT_TRUE(link.has_value());
  ASSERT_TRUE(link->starts_with("korvi://")) << *link;

  const fs::path png = home.Path() / "screen.png";
  ChildProcess korvi({KORVI_PROGRAM, "--output", png.string(), *link}, true);
  std::vector<std::string> output;
  ASSERT_TRUE(ReadUntil(korvi, "screen settled, written to ", &output).has_value()) << Joined(output);
  ASSERT_EQ(::kill(korvi.Pid(), SIGTERM), 0);
  ASSERT_TRUE(ReadUntil(korvi, "screen at the end written to ", &output).has_value()) << Joined(output);
  while (!korvi.ReadLine().empty()) {
  }
  EXPECT_EQ(korvi.WaitForExit(), 0) << Joined(output);
  // The host saw one client sign in and leave cleanly.
  EXPECT_EQ(ReadUntil(host, "session "), "ended cleanly");
  EXPECT_EQ(host.WaitForExit(), 0);

  std::ifstream file(png, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const graphics::Image screen = graphics::DecodeImage(bytes, {});
  const DemoScreenLayout layout;
  ASSERT_EQ(screen.Width(), layout.width);
  ASSERT_EQ(screen.Height(), layout.height);

  // The desktop everywhere but where the icon, the copied rectangle and the
  // cursor (at a third of the screen, where the host left the pointer) go.
  const int32_t pointerX = layout.width / 3;
  const int32_t pointerY = layout.height / 3;
  const ScreenRect cursorBox(pointerX - 64, pointerY - 64, pointerX + 64, pointerY + 64);
  int64_t checked = 0;
  int64_t cursorPixels = 0;
  for (int32_t y = 0; y < layout.height; ++y) {
    for (int32_t x = 0; x < layout.width; ++x) {
      const uint32_t want = DemoHostScreen::DesktopPixel(layout, x, y);
      const graphics::Rgba got = screen.PixelAt(x, y);
      const uint32_t have = (uint32_t{got.Red} << 16) | (uint32_t{got.Green} << 8) | got.Blue;
      if (Inside(cursorBox, x, y)) {
        if (have != want) ++cursorPixels;
        continue;
      }
      if (Inside(DemoHostScreen::IconRect(layout), x, y) || Inside(DemoHostScreen::CopyDestination(layout), x, y)) {
        continue;
      }
      ASSERT_EQ(have, want) << "pixel " << x << "," << y;
      ++checked;
    }
  }
  EXPECT_GT(checked, int64_t{layout.width} * layout.height / 2);
  // The cursor is drawn over the desktop.
  EXPECT_GT(cursorPixels, 20);
}

TEST(MainJobTest, RefusedLinkEndsWithItsMessage) {
  testing::TempFolder home;
  ASSERT_EQ(::setenv("XDG_DATA_HOME", home.Path().c_str(), 1), 0);
  ChildProcess korvi({KORVI_PROGRAM, "korvi://open?host=127.0.0.1&target=pc&password=pQ7secret"}, true);
  std::vector<std::string> output;
  ReadUntil(korvi, "\x01never", &output);
  EXPECT_EQ(korvi.WaitForExit(), 3);
  const std::string text = Joined(output);
  EXPECT_NE(text.find("The link does not name a protocol."), std::string::npos) << text;
  EXPECT_EQ(text.find("pQ7secret"), std::string::npos) << text;
}

}  // namespace
}  // namespace korvi

namespace korvi {
namespace {

// A host that ends its sign-in before any authentication: the program shows
// the failure at once and ends, instead of connecting or waiting for the host.
TEST(MainJobTest, AHostThatEndsTheSignInBeforeAuthenticationIsAFailedConnect) {
  testing::TempFolder home;
  ASSERT_EQ(::setenv("XDG_DATA_HOME", home.Path().c_str(), 1), 0);
  ChildProcess host({KORVI_TESTHOST_PATH, "--transport", "ws", "--once", "--final-record-first"});
  const auto link = ReadUntil(host, "launch ");
  ASSERT_TRUE(link.has_value());
  const fs::path png = home.Path() / "screen.png";
  ChildProcess korvi({KORVI_PROGRAM, "--output", png.string(), *link}, true);
  std::vector<std::string> output;
  ReadUntil(korvi, "\x01never", &output);
  EXPECT_EQ(korvi.WaitForExit(), 1) << Joined(output);
  const std::string text = Joined(output);
  EXPECT_NE(text.find("korvi: "), std::string::npos) << "no failure was shown:\n" << text;
  EXPECT_EQ(text.find("screen settled"), std::string::npos) << text;
  EXPECT_EQ(ReadUntil(host, "session "), "failed");
  EXPECT_EQ(host.WaitForExit(), 1);
}

}  // namespace
}  // namespace korvi
