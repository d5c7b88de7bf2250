// SIGINT and SIGTERM end korvi as the README says, whenever they come: the
// real program without a display (`--stay`) against the test host program,
// each a process of its own. A signal while the program starts and connects,
// a few seconds in and well into the session ends the run with exit code 0
// and the line "disconnected"; a viewer that had signed in leaves in order,
// so the host calls the session ended cleanly. A viewer killed outright is a
// lost viewer to the host, and a connect to a host that never answers is cut
// at once by the signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/SilentListener.h"
#include "testsupport/TempFolder.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long the host may take for its verdict once korvi has ended.
constexpr auto kVerdictWait = 30s;

// The host's lines: how far the viewer got, then the verdict.
constexpr std::string_view kSignedIn = "viewer signed in";
constexpr std::string_view kOpenedSession = "viewer opened its session";
constexpr std::string_view kVerdict = "session ";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Has(const std::vector<std::string>& lines, std::string_view wanted) {
  for (const auto& line : lines)
    if (line == wanted) return true;
  return false;
}

// The host's verdict line without its "session " (nothing when it gave none).
std::optional<std::string> Verdict(const std::vector<std::string>& lines) {
  for (const auto& line : lines)
    if (line.starts_with(kVerdict)) return line.substr(kVerdict.size());
  return std::nullopt;
}

// The last line the program wrote: a sanitizer's report of the suppressions
// it used, which a sanitizer build adds at exit, is not the program's.
std::string LastLine(const std::string& text) {
  const std::string report = "-----------------------------------------------------\nSuppressions used:";
  std::string body = text.substr(0, text.find(report));
  while (body.ends_with('\n')) body.pop_back();
  const auto at = body.rfind('\n');
  return at == std::string::npos ? body : body.substr(at + 1);
}

// The test host, with --once, and its launch link.
struct Host {
  ChildProcess program{{KORVI_TESTHOST_PATH, "--transport", "ws", "--once"}, true};
  std::string link;
  std::vector<std::string> lines;  // everything it said, once Finish has run
  int exitCode = -1;

  Host() {
    for (std::string line = program.ReadLine(); !line.empty(); line = program.ReadLine()) {
      if (line.starts_with("launch ")) {
        link = line.substr(7);
        break;
      }
    }
  }
  // Once korvi has ended: the host's verdict comes at once, unless korvi
  // never reached it (a signal before the connect), when the host would wait
  // minutes for its one client; a stop signal ends that wait as a failure.
  void Finish() {
    std::optional<int> code = program.WaitForExitWithin(kVerdictWait);
    if (!code) {
      ::kill(program.Pid(), SIGTERM);
      code = program.WaitForExit();
    }
    exitCode = *code;
    lines = Lines(program.ReadToEnd());
  }
};

// korvi without a display, its settings and logs in the test's own folder.
std::vector<std::string> Korvi(const testing::TempFolder& home, const std::string& link) {
  EXPECT_EQ(::setenv("XDG_DATA_HOME", home.Path().c_str(), 1), 0);
  EXPECT_EQ(::unsetenv("DISPLAY"), 0);
  EXPECT_EQ(::unsetenv("WAYLAND_DISPLAY"), 0);
  return {KORVI_PROGRAM, "--stay", "--output", (home.Path() / "screen.png").string(), link};
}

struct SignalCase {
  int signal;
  std::chrono::milliseconds after;  // after korvi started
  // Whether the viewer has surely signed in by then, on any machine that
  // runs the tests; before that the signal may cut the connect short.
  bool signedInBy;
};

std::string CaseName(const ::testing::TestParamInfo<SignalCase>& info) {
  return std::string(info.param.signal == SIGINT ? "SIGINT" : "SIGTERM") + "_after_" +
         std::to_string(info.param.after.count()) + "ms";
}

class SignalEnd : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalEnd, DisconnectsInOrderAndEndsWithZero) {
  const SignalCase& c = GetParam();
  testing::TempFolder home;
  Host host;
  ASSERT_FALSE(host.link.empty());
  const auto started = Clock::now();
  ChildProcess korvi(Korvi(home, host.link), true);
  std::this_thread::sleep_until(started + c.after);
  ASSERT_EQ(::kill(korvi.Pid(), c.signal), 0);
  const std::string output = korvi.ReadToEnd();
  ASSERT_EQ(korvi.WaitForExit(), 0) << output;
  EXPECT_EQ(LastLine(output), "disconnected") << output;

  host.Finish();
  std::string said;
  for (const auto& line : host.lines) said += line + "\n";
  const bool opened = Has(host.lines, kOpenedSession);
  if (c.signedInBy) EXPECT_TRUE(Has(host.lines, kSignedIn) && opened) << said;
  // A viewer that had opened its session left it in order. One that had not
  // is a connect the signal cut short (the host may already count it signed
  // in while the viewer waits for the host's last sign-in record): it has
  // nothing of its own to close, and the host cannot call it a session.
  EXPECT_EQ(Verdict(host.lines), opened ? "ended cleanly" : "failed") << said << output;
  EXPECT_EQ(host.exitCode, opened ? 0 : 1) << said;
}

INSTANTIATE_TEST_SUITE_P(WhenTheSignalComes, SignalEnd,
                         ::testing::Values(SignalCase{SIGINT, 200ms, false}, SignalCase{SIGTERM, 200ms, false},
                                           SignalCase{SIGINT, 2000ms, false}, SignalCase{SIGTERM, 2000ms, false},
                                           SignalCase{SIGINT, 20000ms, true}, SignalCase{SIGTERM, 20000ms, true}),
                         CaseName);

// A viewer killed outright leaves no orderly end behind: the host calls the
// session failed, though the viewer had signed in.
TEST(SignalEndTest, AKilledViewerIsAFailedSessionToTheHost) {
  testing::TempFolder home;
  Host host;
  ASSERT_FALSE(host.link.empty());
  ChildProcess korvi(Korvi(home, host.link), true);
  std::string seen;
  for (std::string line = korvi.ReadLine(); !line.empty(); line = korvi.ReadLine()) {
    seen += line + "\n";
    if (line.starts_with("screen settled")) break;
  }
  ASSERT_NE(seen.find("screen settled"), std::string::npos) << seen;
  ASSERT_EQ(::kill(korvi.Pid(), SIGKILL), 0);
  korvi.ReadToEnd();
  EXPECT_EQ(korvi.WaitForExit(), 128 + SIGKILL);

  host.Finish();
  std::string said;
  for (const auto& line : host.lines) said += line + "\n";
  EXPECT_TRUE(Has(host.lines, kSignedIn)) << said;
  EXPECT_EQ(Verdict(host.lines), "failed") << said;
  EXPECT_EQ(host.exitCode, 1) << said;
}

// A signal while the connect waits on a host that never answers ends it at
// once, as the disconnect the user asked for: exit code 0 and "disconnected",
// not a failed connect, nor a wait for the close's limit.
TEST(SignalEndTest, ASignalCutsAConnectToASilentHostShort) {
  testing::TempFolder home;
  testing::SilentListener silent;
  ASSERT_NE(silent.Port(), 0);
  const std::string link = "korvi://open?host=127.0.0.1&protocol=ws|" + std::to_string(silent.Port()) +
                           "&target=pc&username=ann&password=x";
  ChildProcess korvi(Korvi(home, link), true);
  std::string seen;
  for (std::string line = korvi.ReadLine(); !line.empty(); line = korvi.ReadLine()) {
    seen += line + "\n";
    if (line.starts_with("connecting to ")) break;
  }
  ASSERT_NE(seen.find("connecting to "), std::string::npos) << seen;
  ASSERT_EQ(::kill(korvi.Pid(), SIGINT), 0);
  const std::string output = seen + korvi.ReadToEnd();
  EXPECT_EQ(korvi.WaitForExit(), 0) << output;
  EXPECT_EQ(LastLine(output), "disconnected") << output;
  EXPECT_EQ(output.find("korvi: Error"), std::string::npos) << output;
  EXPECT_EQ(output.find("did not close"), std::string::npos) << output;
}

}  // namespace
}  // namespace korvi
