// The program in a window on a private X display, against the test host: the
// window's remote area at 1:1, read back from the X server's screen, shows
// exactly the remote screen the frame buffer holds (its own snapshot, which
// the program writes as PNG once the screen settles).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <algorithm>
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
// How long the host's screen may take to settle in the window.
constexpr std::chrono::seconds kScreenWait{90};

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

  // Plain WebSocket: a certificate of its own would stop at the trust prompt.
  ChildProcess host({KORVI_TESTHOST, "--port", "0", "--transport", "ws", "--once"});
  std::string link;
  for (std::string line = host.ReadLine(); !line.empty(); line = host.ReadLine()) {
    if (line.starts_with(kLaunchPrefix)) {
      link = line.substr(std::string(kLaunchPrefix).size());
      break;
    }
  }
  ASSERT_FALSE(link.empty()) << "the test host gave no launch link";

  const std::filesystem::path png = home.Path() / "screen.png";
  auto korvi = std::make_unique<ChildProcess>(std::vector<std::string>{KORVI_PROGRAM, "--output", png.string(), link},
                                              /*mergeStderr=*/true);
  // The program's lines, read on a thread of their own so the wait has a limit.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> lines;
  bool ended = false;
  std::jthread reader([&] {
    for (std::string line = korvi->ReadLine(); !line.empty(); line = korvi->ReadLine()) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
      arrived.notify_all();
    }
    std::lock_guard lock(mutex);
    ended = true;
    arrived.notify_all();
  });
  enum class Outcome { Settled, NoScreen, Ended, TimedOut } outcome = Outcome::TimedOut;
  {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, kScreenWait, [&] {
      for (const std::string& line : lines) {
        if (line.starts_with(kSettledLine)) outcome = Outcome::Settled;
        if (line.find(kNoRemoteScreen) != std::string::npos) outcome = Outcome::NoScreen;
      }
      if (outcome == Outcome::TimedOut && ended) outcome = Outcome::Ended;
      return outcome != Outcome::TimedOut;
    });
  }
  const auto endProgram = [&] {
    // End the program as the user would (its output then ends, and so does
    // the reader).
    kill(korvi->Pid(), SIGTERM);
    reader.join();
    korvi.reset();
  };
  if (outcome != Outcome::Settled) endProgram();
  ASSERT_NE(outcome, Outcome::NoScreen) << "the program opened no remote-control screen for the link";
  ASSERT_NE(outcome, Outcome::TimedOut) << "the host's screen did not reach the window's remote-control screen within "
                                        << kScreenWait.count() << " s";
  ASSERT_EQ(outcome, Outcome::Settled) << "the program ended before the remote screen settled";
  std::ifstream file(png, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const graphics::Image expected = graphics::DecodeImage(bytes, graphics::ImageDecodeLimits{});
  ASSERT_FALSE(expected.IsEmpty());
  // The window shows the frame buffer's pixels one to one from the top-left
  // corner of its remote area on; a detailed part of what any window size
  // shows is compared, so a plain background cannot match by chance.
  std::optional<graphics::Image> part;
  for (int32_t y = 0; !part && y + 120 <= std::min(expected.Height(), 480); y += 40) {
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
  if (!part) endProgram();
  ASSERT_TRUE(part) << "the remote screen has no detailed part to compare";
  // The screen is fitted to the window at first; the user asks for 1:1
  // (the window lies at the display's corner, its remote area under it).
  const std::string xdotool = "DISPLAY=" + display.Name() + " xdotool mousemove 500 300 click 1 sleep 0.2 key ctrl+1";
  ASSERT_EQ(std::system(xdotool.c_str()), 0);
  bool found = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !found && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    found = FindImage(display.Screenshot(), *part).has_value();
  }
  endProgram();
  EXPECT_TRUE(found) << "the window's remote area at 1:1 differs from the frame buffer's snapshot";
}

}  // namespace
}  // namespace korvi
