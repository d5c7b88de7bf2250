// The README's main job end to end: korvi-testhost serves its demo screen on
// a loopback port, the korvi program opens the host's launch link, connects,
// signs in, writes the screen as PNG once it settles, disconnects cleanly and
// ends by itself; the PNG shows the host's desktop with the cursor where the
// host put the pointer. Then every way a run ends, each with its exit code and
// its one line.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/ImageDecoder.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/DemoHostScreen.h"
#include "testsupport/TempFolder.h"

namespace korvi {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Ending by itself is what is tested, not speed: a run that waits for
// something that never comes would take minutes. Longer than the settle
// limit (30 s), which the slowest case waits out.
constexpr std::chrono::seconds kRunBound{45};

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

// The last line the program wrote: a sanitizer's report of the suppressions
// it used, which a sanitizer build adds at exit, is not the program's.
std::string LastLine(const std::string& text) {
  const std::string report = "-----------------------------------------------------\nSuppressions used:";
  std::string body = text.substr(0, text.find(report));
  if (body.ends_with('\n')) body.pop_back();
  const auto at = body.rfind('\n');
  return at == std::string::npos ? body : body.substr(at + 1);
}

bool Inside(const ScreenRect& rect, int32_t x, int32_t y) {
  return x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
}

// The program's settings and logs go to the test's own folder, and it runs as
// on a machine without a display.
void RunHere(const testing::TempFolder& home) {
  ASSERT_EQ(::setenv("XDG_DATA_HOME", home.Path().c_str(), 1), 0);
  ASSERT_EQ(::unsetenv("DISPLAY"), 0);
  ASSERT_EQ(::unsetenv("WAYLAND_DISPLAY"), 0);
}

// A loopback port on which nothing listens: one the system gave and took back.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return 0;
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(MainJobTest, KorviWritesTheTestHostsScreenAndEndsByItself) {
  testing::TempFolder home;
  RunHere(home);
  ChildProcess host({KORVI_TESTHOST_PATH, "--transport", "ws", "--once"});
  const auto link = ReadUntil(host, "launch ");
  ASSERT_TRUE(link.has_value());
  ASSERT_TRUE(link->starts_with("korvi://")) << *link;

  const fs::path png = home.Path() / "screen.png";
  const auto started = Clock::now();
  ChildProcess korvi({KORVI_PROGRAM, "--output", png.string(), *link}, true);
  const std::string output = korvi.ReadToEnd();
  const int exitCode = korvi.WaitForExit();
  const auto took = Clock::now() - started;
  EXPECT_EQ(exitCode, 0) << output;
  EXPECT_NE(output.find("screen settled, written to " + png.string()), std::string::npos) << output;
  EXPECT_EQ(output.find("at the end"), std::string::npos) << output;
  EXPECT_EQ(LastLine(output), "disconnected") << output;
  EXPECT_LT(took, kRunBound) << output;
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

// Every way a run ends: what the host does, what the user does, and the
// exit code and the line the program ends with.
TEST(MainJobTest, EveryEndingHasItsExitCodeAndItsLine) {
  enum class Host { None, Serving, Refusing };
  struct Case {
    const char* name;
    Host host;
    std::vector<std::string> hostOptions;
    std::vector<std::string> options;  // before the link
    int signal;                         // sent once the screen was written
    int exitCode;
    std::string lastLine;               // the line the run ends with
    std::vector<std::string> alsoSays;  // somewhere in the output
    std::optional<std::string> hostSays;
  };
  const std::string refused = "korvi: Error: The connection failed: the TCP connect failed: Connection refused "
                              "(0xC004C04D)";
  const std::vector<std::string> atTheEnd{"screen at the end written to "};
  const Case cases[] = {
      {"host ends the session", Host::Serving, {"--end-after", "0"}, {}, 0, 0, "the host ended the session", {},
       "ended cleanly"},
      {"SIGTERM", Host::Serving, {}, {"--stay"}, SIGTERM, 0, "disconnected", atTheEnd, "ended cleanly"},
      {"SIGINT", Host::Serving, {}, {"--stay"}, SIGINT, 0, "disconnected", atTheEnd, "ended cleanly"},
      {"--stay, then the host ends", Host::Serving, {"--end-after", "2000"}, {"--stay"}, 0, 0,
       "the host ended the session", atTheEnd, "ended cleanly"},
      {"connection refused", Host::Refusing, {}, {}, 0, 1, refused, {}, {}},
      {"a host that shows no screen", Host::Serving, {"--no-screen"}, {}, 0, 1,
       "korvi: the host's screen did not settle within 30000 ms", {}, "ended cleanly"},
      {"screen not writable", Host::Serving, {}, {"--output", "/nonexistent-folder/screen.png"}, 0, 4, "disconnected",
       {"korvi: the screen could not be written to /nonexistent-folder/screen.png"}, "ended cleanly"},
      {"bad link", Host::None, {}, {"notalink"}, 0, 3, "'korvi --help' lists every parameter.",
       {"korvi: ", "The link does not name a host.", "a launch link looks like", "korvi://open?host=HOST&protocol="},
       {}},
      {"unknown option", Host::None, {}, {"--frobnicate"}, 0, 2, "'korvi --help' says more.",
       {"korvi: unknown option --frobnicate", "usage: korvi [--headless] [--stay] [--output FILE.png] [LAUNCH-LINK]"},
       {}},
      {"--output without a file", Host::None, {}, {"--output"}, 0, 2, "'korvi --help' says more.",
       {"korvi: --output needs a file name", "usage: korvi"}, {}},
      {"--help", Host::None, {}, {"--help"}, 0, 0, "  4  the screen could not be written to the output file",
       {"usage: korvi", "ws|PORT", "wss|PORT", "Do not put a password in a link", "UserDefaults.json", "Logs/",
        "Credentials.json", "Exit codes:", "  0  done", "  1  the connection or the session failed",
        "  2  the command line was not understood", "  3  the launch link could not be opened", "\n  host ",
        "\n  protocol ", "\n  target ", "\n  targetsuffix ", "\n  recording ", "\n  displayname ",
        "\n  recordingname ", "\n  username ", "\n  password ", "\n  nocredentials ", "\n  launchtext ",
        "\n  launchoption ", "\n  launchflag ", "\n  webconsole "},
       {}},
      {"--version", Host::None, {}, {"--version"}, 0, 0, "korvi 1.1.1", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder home;
    RunHere(home);
    std::optional<ChildProcess> host;
    std::vector<std::string> argv{KORVI_PROGRAM, "--output", (home.Path() / "screen.png").string()};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    if (c.host == Host::Serving) {
      std::vector<std::string> hostArgv{KORVI_TESTHOST_PATH, "--transport", "ws", "--once"};
      hostArgv.insert(hostArgv.end(), c.hostOptions.begin(), c.hostOptions.end());
      host.emplace(hostArgv);
      const auto link = ReadUntil(*host, "launch ");
      ASSERT_TRUE(link.has_value());
      argv.push_back(*link);
    } else if (c.host == Host::Refusing) {
      const int port = ClosedPort();
      ASSERT_NE(port, 0);
      argv.push_back("korvi://open?host=127.0.0.1&protocol=ws|" + std::to_string(port) +
                     "&target=pc&username=ann&password=x");
    }
    const auto started = Clock::now();
    ChildProcess korvi(argv, true);
    std::vector<std::string> before;
    if (c.signal != 0) {
      ASSERT_TRUE(ReadUntil(korvi, "screen settled, written to ", &before).has_value()) << Joined(before);
      ASSERT_EQ(::kill(korvi.Pid(), c.signal), 0);
    }
    const std::string output = Joined(before) + korvi.ReadToEnd();
    EXPECT_EQ(korvi.WaitForExit(), c.exitCode) << output;
    EXPECT_LT(Clock::now() - started, kRunBound) << output;
    EXPECT_EQ(LastLine(output), c.lastLine) << output;
    for (const auto& text : c.alsoSays) EXPECT_NE(output.find(text), std::string::npos) << text << "\n" << output;
    if (c.hostSays) {
      EXPECT_EQ(ReadUntil(*host, "session "), *c.hostSays);
      EXPECT_EQ(host->WaitForExit(), 0);
    }
  }
}

TEST(MainJobTest, RefusedLinkEndsWithItsMessage) {
  testing::TempFolder home;
  RunHere(home);
  ChildProcess korvi({KORVI_PROGRAM, "korvi://open?host=127.0.0.1&target=pc&password=pQ7secret"}, true);
  const std::string text = korvi.ReadToEnd();
  EXPECT_EQ(korvi.WaitForExit(), 3);
  EXPECT_NE(text.find("The link does not name a protocol."), std::string::npos) << text;
  EXPECT_NE(text.find("a launch link looks like"), std::string::npos) << text;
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
