// The program's memory is bounded by what the user sees: the real korvi
// against the real test host, on the largest desktop the limits allow with
// one full update, keeps its peak resident memory near the desktop's own
// pixels (no copy of the screen is made to settle it or to write it); a
// desktop beyond the budget is refused with a clear line before anything is
// allocated; and a screen the host repeats and deflates ahead is drawn as
// any other.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "remotecontrol/screen/ScreenLimits.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/DesktopMixFrame.h"
#include "testsupport/HostScreenStream.h"
#include "testsupport/TempFolder.h"
#include "testsupport/XvfbDisplay.h"

namespace korvi {
namespace {

// A sanitizer's shadow memory, redzones and quarantine multiply what korvi
// holds (and it is built the same way as this test): the bound is the users'
// build's, which the release step of the tests runs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPeakIsTheProgramsOwn = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kPeakIsTheProgramsOwn = false;
#else
constexpr bool kPeakIsTheProgramsOwn = true;
#endif
#else
constexpr bool kPeakIsTheProgramsOwn = true;
#endif

namespace fs = std::filesystem;

constexpr int64_t kMiB = 1024 * 1024;
// The side of the largest square desktop the budget allows.
constexpr int32_t kLargestSide = 8192;
static_assert(int64_t{kLargestSide} * kLargestSide * screen_limits::kScreenBytesPerPixel ==
              screen_limits::kMaxDesktopBytes);
constexpr int64_t kDesktopBytes = screen_limits::kMaxDesktopBytes;
// The bound: the desktop's bytes and a quarter more, plus 64 MiB for the
// program itself, the update's bytes in flight and the band being written.
constexpr int64_t kBoundBytes = kDesktopBytes + kDesktopBytes / 4 + 64 * kMiB;

std::optional<std::string> ReadUntil(ChildProcess& program, const std::string& prefix) {
  for (std::string line = program.ReadLine(); !line.empty(); line = program.ReadLine()) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return std::nullopt;
}

int64_t PeakBytes(const ChildProcess& program) { return int64_t{program.Usage().ru_maxrss} * 1024; }

// The switch to graphics, a desktop of width x height, and one update over
// all of it: one coloured tile, then tiles that keep its colour.
std::vector<uint8_t> SolidDesktop(int32_t width, int32_t height) {
  HostScreenStream file = DesktopMixFrame::Preamble(DesktopMix{width, height});
  HextileWriter tiles(4);
  tiles.Solid(0x336699);
  const int64_t count = int64_t{(width + 15) / 16} * ((height + 15) / 16);
  for (int64_t i = 1; i < count; ++i) tiles.Mask(0);
  file.Update(DesktopMixFrame::kHextileEncoding, ScreenRect(0, 0, width, height), tiles.Bytes());
  file.GraphicsFlush();
  return file.Bytes();
}

struct Outcome {
  int exitCode = -1;
  std::string output;
  int64_t peakBytes = 0;
  std::optional<std::string> hostSays;
};

// korvi without a display writes the host's screen once it settles and
// ends; the host serves `screen` with `hostOptions`.
Outcome RunAgainst(const testing::TempFolder& home, const std::vector<uint8_t>& screen,
               std::vector<std::string> hostOptions = {}) {
  EXPECT_EQ(::setenv("XDG_DATA_HOME", home.Path().c_str(), 1), 0);
  EXPECT_EQ(::unsetenv("DISPLAY"), 0);
  EXPECT_EQ(::unsetenv("WAYLAND_DISPLAY"), 0);
  const fs::path file = home.Path() / "host.screen";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(screen.data()),
                                              std::streamsize(screen.size()));
  std::vector<std::string> argv{KORVI_TESTHOST_PATH, "--transport", "ws", "--once", "--screen", file.string()};
  argv.insert(argv.end(), hostOptions.begin(), hostOptions.end());
  ChildProcess host(argv);
  const auto link = ReadUntil(host, "launch ");
  Outcome run;
  if (!link) {
    ADD_FAILURE() << "the test host did not start";
    return run;
  }
  ChildProcess korvi({KORVI_PROGRAM, "--headless", "--output", (home.Path() / "screen.png").string(), *link}, true);
  run.output = korvi.ReadToEnd();
  run.exitCode = korvi.WaitForExit();
  run.peakBytes = PeakBytes(korvi);
  run.hostSays = ReadUntil(host, "session ");
  return run;
}

TEST(ScreenMemoryTest, TheLargestDesktopWithAFullUpdateStaysNearItsOwnPixels) {
  testing::TempFolder home;
  const Outcome run = RunAgainst(home, SolidDesktop(kLargestSide, kLargestSide));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("screen settled, written to " + (home.Path() / "screen.png").string() + " (8192x8192)"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.hostSays, "ended cleanly");
  std::printf("peak resident memory %lld MiB for a desktop of %lld MiB (bound %lld MiB)\n",
              static_cast<long long>(run.peakBytes / kMiB), static_cast<long long>(kDesktopBytes / kMiB),
              static_cast<long long>(kBoundBytes / kMiB));
  if (kPeakIsTheProgramsOwn) {
    EXPECT_LE(run.peakBytes, kBoundBytes) << run.output;
  }
  EXPECT_GE(run.peakBytes, kDesktopBytes) << "the whole desktop was drawn, so its pixels were resident";
  // The file shows the desktop: a PNG of its size.
  std::ifstream png(home.Path() / "screen.png", std::ios::binary);
  std::vector<unsigned char> head(24);
  png.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
  ASSERT_TRUE(png.good());
  const auto at = [&](std::size_t i) { return uint32_t(head[i]) << 24 | uint32_t(head[i + 1]) << 16 | uint32_t(head[i + 2]) << 8 | head[i + 3]; };
  EXPECT_EQ(at(16), uint32_t(kLargestSide));
  EXPECT_EQ(at(20), uint32_t(kLargestSide));
}

constexpr auto kWindowedRunLimit = std::chrono::seconds(120);

// korvi in a window on a private display: once the host's screen has
// settled (written to the screen file) the user ends the program.
Outcome RunWindowedAgainst(const testing::TempFolder& home, const XvfbDisplay& display,
                           const std::vector<uint8_t>& screen) {
  EXPECT_EQ(::setenv("XDG_DATA_HOME", home.Path().c_str(), 1), 0);
  EXPECT_EQ(::setenv("DISPLAY", display.Name().c_str(), 1), 0);
  EXPECT_EQ(::setenv("GDK_BACKEND", "x11", 1), 0);
  EXPECT_EQ(::setenv("GTK_A11Y", "none", 1), 0);
  // Xvfb has no graphics card: GL there is the processor's emulation, whose
  // libraries and buffers alone take some 100 MiB more. The user-level tests
  // run GTK the same way.
  EXPECT_EQ(::setenv("GSK_RENDERER", "cairo", 1), 0);
  EXPECT_EQ(::setenv("GDK_DEBUG", "gl-disable", 1), 0);
  EXPECT_EQ(::setenv("NO_AT_BRIDGE", "1", 1), 0);
  EXPECT_EQ(::unsetenv("WAYLAND_DISPLAY"), 0);
  const fs::path file = home.Path() / "host.screen";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(screen.data()),
                                              std::streamsize(screen.size()));
  ChildProcess host({KORVI_TESTHOST_PATH, "--transport", "ws", "--once", "--screen", file.string()});
  const auto link = ReadUntil(host, "launch ");
  Outcome run;
  if (!link) {
    ADD_FAILURE() << "the test host did not start";
    return run;
  }
  ChildProcess korvi({KORVI_PROGRAM, "--output", (home.Path() / "screen.png").string(), *link}, true);
  // A window stays until the user ends it: one that never settles is ended
  // after this long, and the run fails.
  std::jthread watchdog([pid = korvi.Pid()](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, kWindowedRunLimit, [] { return false; });
    if (!stop.stop_requested()) ::kill(pid, SIGKILL);
  });
  for (std::string line = korvi.ReadLine(); !line.empty(); line = korvi.ReadLine()) {
    run.output += line + "\n";
    if (line.find("screen settled, written to") != std::string::npos) {
      ::kill(korvi.Pid(), SIGTERM);
      break;
    }
  }
  run.output += korvi.ReadToEnd();
  run.exitCode = korvi.WaitForExit();
  watchdog.request_stop();
  watchdog.join();
  run.peakBytes = PeakBytes(korvi);
  run.hostSays = ReadUntil(host, "session ");
  EXPECT_EQ(::unsetenv("DISPLAY"), 0);
  return run;
}

// In a window the same bound holds, and what the largest desktop costs
// beyond a tiny one (the toolkit's own share, the same in both) is its
// pixels and no copy of them: the window draws from the frame buffer.
TEST(ScreenMemoryTest, InAWindowTheLargestDesktopCostsLittleMoreThanItsOwnPixels) {
  if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
  XvfbDisplay display(1280, 1024);
  testing::TempFolder smallHome;
  const Outcome small = RunWindowedAgainst(smallHome, display, SolidDesktop(64, 64));
  EXPECT_EQ(small.exitCode, 0) << small.output;
  testing::TempFolder home;
  const Outcome run = RunWindowedAgainst(home, display, SolidDesktop(kLargestSide, kLargestSide));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.hostSays, "ended cleanly");
  std::printf("in a window: peak resident memory %lld MiB for a desktop of %lld MiB, %lld MiB for one of 64x64\n",
              static_cast<long long>(run.peakBytes / kMiB), static_cast<long long>(kDesktopBytes / kMiB),
              static_cast<long long>(small.peakBytes / kMiB));
  if (kPeakIsTheProgramsOwn) {
    EXPECT_LE(run.peakBytes, kBoundBytes) << run.output;
    EXPECT_LE(run.peakBytes - small.peakBytes, kDesktopBytes + kDesktopBytes / 4) << run.output;
  }
  EXPECT_GE(run.peakBytes - small.peakBytes, kDesktopBytes * 3 / 4) << "the whole desktop was drawn";
}

TEST(ScreenMemoryTest, ADesktopBeyondTheBudgetIsRefusedBeforeItsPixelsAreTaken) {
  testing::TempFolder home;
  HostScreenStream file = DesktopMixFrame::Preamble(DesktopMix{16384, 16384});
  const Outcome run = RunAgainst(home, file.Bytes());
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("16384 x 16384 pixels would take 1024 MiB, more than the 256 MiB a desktop may take"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("(16384x16384)"), std::string::npos) << run.output;
  EXPECT_LT(run.peakBytes, kDesktopBytes) << "nothing of the desktop's size was allocated";
}

TEST(ScreenMemoryTest, AScreenRepeatedAndDeflatedAheadIsDrawnAsAnyOther) {
  testing::TempFolder home;
  const DesktopMix mix{320, 240, 5};
  const Outcome run = RunAgainst(home, DesktopMixFrame::ScreenFile(mix), {"--predeflate", "--screen-repeat", "7"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("screen settled, written to " + (home.Path() / "screen.png").string() + " (320x240)"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.hostSays, "ended cleanly");
}

}  // namespace
}  // namespace korvi
