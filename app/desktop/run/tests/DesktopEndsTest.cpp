// How the windowed program ends, as a person and the host see it: the real
// korvi in a window on a private X display with a desktop session bus of its
// own (as on a desktop: the single-instance check registers there), the test
// host as a separate process. SIGINT and SIGTERM, whenever they come, end the
// run with exit code 0 and the line "disconnected", the session left in order
// when the viewer had signed in; a viewer killed outright is a failed session
// to the host; closing the window while the connect waits on a host that never
// answers ends the program at once, with 0.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/PrivateSessionBus.h"
#include "testsupport/SilentListener.h"
#include "testsupport/desktop/DesktopUserSession.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bounded waits: starting the program, signing in and the screen arriving
// take seconds under the sanitizers on a busy machine.
constexpr auto kStartWait = 60s;
constexpr auto kWait = 30s;

// The host's line once the viewer has signed in, then its verdict.
constexpr std::string_view kSignedIn = "viewer signed in";
constexpr std::string_view kOpenedSession = "viewer opened its session";
constexpr std::string_view kCleanEnd = "session ended cleanly";
constexpr std::string_view kFailedEnd = "session failed";

#define SKIP_WITHOUT_DESKTOP_AND_BUS()                                                \
  do {                                                                                \
    if (auto why = DesktopUserSession::Unavailable()) GTEST_SKIP() << *why;           \
    if (auto why = testing::PrivateSessionBus::Unavailable()) GTEST_SKIP() << *why;   \
  } while (0)

// The test host's built-in desktop shows in the window: its task bar and its
// start button are there (within a small tolerance: a picture shrunk to fit
// is smoothed, though its plain areas stay plain).
bool DesktopShown(const graphics::Image& screen) {
  constexpr uint32_t kTaskBar = 0x202830;
  constexpr uint32_t kStartButton = 0x3FA34D;
  const auto count = [&](uint32_t rgb) {
    int64_t n = 0;
    for (int32_t y = 0; y < screen.Height(); ++y) {
      for (int32_t x = 0; x < screen.Width(); ++x) {
        const graphics::Rgba c = screen.PixelAt(x, y);
        if (std::abs(c.Red - int(rgb >> 16 & 0xFF)) <= 2 && std::abs(c.Green - int(rgb >> 8 & 0xFF)) <= 2 &&
            std::abs(c.Blue - int(rgb & 0xFF)) <= 2)
          ++n;
      }
    }
    return n;
  };
  return count(kTaskBar) > 100 && count(kStartButton) > 20;
}

bool Has(const std::vector<std::string>& lines, std::string_view wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

DesktopUserOptions Later() {
  DesktopUserOptions options;
  options.startKorvi = false;
  return options;
}

struct SignalCase {
  int signal;
  std::chrono::milliseconds after;  // after korvi started
  // Whether the viewer has surely signed in by then on any machine that runs
  // the tests; before that the signal may cut the connect short.
  bool signedInBy;
};

std::string CaseName(const ::testing::TestParamInfo<SignalCase>& info) {
  return std::string(info.param.signal == SIGINT ? "SIGINT" : "SIGTERM") + "_after_" +
         std::to_string(info.param.after.count()) + "ms";
}

class DesktopSignalEnd : public ::testing::TestWithParam<SignalCase> {};

TEST_P(DesktopSignalEnd, DisconnectsInOrderAndEndsWithZero) {
  SKIP_WITHOUT_DESKTOP_AND_BUS();
  const SignalCase& c = GetParam();
  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST, Later());
  testing::PrivateSessionBus bus;
  const auto started = Clock::now();
  user.StartKorvi();
  std::this_thread::sleep_until(started + c.after);
  user.SignalKorvi(c.signal);
  ASSERT_EQ(user.WaitForKorviExit(kWait), 0) << user.Transcript();
  EXPECT_TRUE(user.WaitForKorviLine("disconnected", kWait)) << user.Transcript();

  // A viewer that had opened its session left it in order. One that had not
  // is a connect the signal cut short (the host may already count it signed
  // in while the viewer waits for the host's last sign-in record): it has
  // nothing of its own to close, and the host cannot call it a session.
  const auto hostExit = user.WaitForHostExit(kWait);
  const bool opened = Has(user.HostLines(), kOpenedSession);
  if (c.signedInBy) {
    EXPECT_TRUE(Has(user.HostLines(), kSignedIn) && opened) << user.Transcript();
  }
  if (opened) {
    EXPECT_TRUE(Has(user.HostLines(), kCleanEnd)) << user.Transcript();
    EXPECT_EQ(hostExit, 0) << user.Transcript();
  } else if (hostExit) {
    EXPECT_TRUE(Has(user.HostLines(), kFailedEnd)) << user.Transcript();
  }
}

INSTANTIATE_TEST_SUITE_P(WhenTheSignalComes, DesktopSignalEnd,
                         ::testing::Values(SignalCase{SIGINT, 200ms, false}, SignalCase{SIGTERM, 200ms, false},
                                           SignalCase{SIGINT, 2000ms, false}, SignalCase{SIGTERM, 2000ms, false},
                                           SignalCase{SIGINT, 20000ms, true}, SignalCase{SIGTERM, 20000ms, true}),
                         CaseName);

// A viewer killed outright leaves no orderly end behind: though it had signed
// in, the host calls the session failed and ends with 1.
TEST(DesktopEnds, AKilledViewerIsAFailedSessionToTheHost) {
  SKIP_WITHOUT_DESKTOP_AND_BUS();
  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST, Later());
  testing::PrivateSessionBus bus;
  user.StartKorvi();
  ASSERT_TRUE(user.WaitForWindow(kStartWait)) << user.Transcript();
  ASSERT_TRUE(user.WaitForScreen(DesktopShown, kWait)) << "the host's desktop never showed\n" << user.Transcript();
  user.SignalKorvi(SIGKILL);
  EXPECT_EQ(user.WaitForKorviExit(kWait), 128 + SIGKILL) << user.Transcript();
  EXPECT_EQ(user.WaitForHostExit(kWait), 1) << user.Transcript();
  EXPECT_TRUE(Has(user.HostLines(), kSignedIn)) << user.Transcript();
  EXPECT_TRUE(Has(user.HostLines(), kFailedEnd)) << user.Transcript();
}

// Closing the window while the connect waits on a host that never answers
// stops the connect at once: the program ends with 0 and "disconnected", not
// with a failed connect or after waiting out the close's limit.
TEST(DesktopEnds, ClosingTheWindowWhileConnectingToASilentHostEndsAtOnce) {
  SKIP_WITHOUT_DESKTOP_AND_BUS();
  testing::SilentListener silent;
  ASSERT_NE(silent.Port(), 0);
  DesktopUserOptions options = Later();
  options.passLink = false;
  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST, options);
  testing::PrivateSessionBus bus;
  user.StartKorvi({"korvi://open?host=127.0.0.1&protocol=ws|" + std::to_string(silent.Port()) +
                   "&target=pc&username=ann&password=x"});
  ASSERT_TRUE(user.WaitForWindow(kStartWait)) << user.Transcript();
  user.CloseWindow();
  ASSERT_EQ(user.WaitForKorviExit(kWait), 0) << user.Transcript();
  EXPECT_TRUE(user.WaitForKorviLine("disconnected", kWait)) << user.Transcript();
  for (const auto& line : user.KorviLines()) {
    EXPECT_EQ(line.find("did not close"), std::string::npos) << user.Transcript();
    EXPECT_EQ(line.find("korvi: Error"), std::string::npos) << user.Transcript();
  }
}

}  // namespace
}  // namespace korvi
