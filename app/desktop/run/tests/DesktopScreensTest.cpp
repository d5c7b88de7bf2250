// The app's own screens in the program's window, as a user meets them: the
// real korvi and korvi-testhost programs, a private X display, real X input
// through xdotool. What is checked is what the user sees (the screen), what
// the host received and what the program stored in its files.
//
// Where things are comes from the window's layout: a 1024 x 768 window, the
// tab bar (49 high) at its bottom with five equal tabs, navigation bars 44
// high, table rows 44 high, the settings list 320 wide beside its page.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/shell/launch/ShellTexts.h"
#include "platform/credentialstorage/CredentialStorage.h"
#include "platform/graphics/PngOutput.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"
#include "testsupport/XvfbDisplay.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kTabBar = 49;
constexpr int kBar = 44;
constexpr int kRow = 44;
constexpr int kListWidth = 320;
constexpr int kTabs = 5;
constexpr auto kWait = 60s;

// A program whose output lines are collected on a thread of their own.
class Program {
 public:
  explicit Program(const std::vector<std::string>& argv)
      : process_(std::make_unique<ChildProcess>(argv, /*mergeStderr=*/true)), reader_([this] { Read(); }) {}
  ~Program() {
    if (!ended_) kill(process_->Pid(), SIGTERM);
    reader_.join();
  }
  bool WaitForLine(const std::string& part, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return Has(part); }) || Has(part);
  }
  std::optional<std::string> LineWith(const std::string& part) {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_)
      if (line.find(part) != std::string::npos) return line;
    return std::nullopt;
  }
  std::string Lines() {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& line : lines_) all += line + "\n";
    return all;
  }
  // The exit code once the program ended by itself within the limit.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit) {
    {
      std::unique_lock lock(mutex_);
      if (!arrived_.wait_for(lock, limit, [&] { return closed_; })) return std::nullopt;
    }
    ended_ = true;
    return process_->WaitForExit();
  }
  void End() { kill(process_->Pid(), SIGTERM); }

 private:
  bool Has(const std::string& part) {
    for (const auto& line : lines_)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  void Read() {
    for (std::string line = process_->ReadLine(); !line.empty(); line = process_->ReadLine()) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
      arrived_.notify_all();
    }
    std::lock_guard lock(mutex_);
    closed_ = true;
    arrived_.notify_all();
  }
  std::unique_ptr<ChildProcess> process_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> lines_;
  bool closed_ = false;
  bool ended_ = false;
  std::thread reader_;
};

// Starts a helper program and reads the value it prints after `marker` (a
// launch link, a port) once it is ready.
std::unique_ptr<Program> StartAnnouncing(std::vector<std::string> argv, const std::vector<std::string>& extra,
                                         const std::string& marker, std::string& value) {
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto program = std::make_unique<Program>(argv);
  EXPECT_TRUE(program->WaitForLine(marker, 20s)) << program->Lines();
  const auto line = program->LineWith(marker);
  value = line ? line->substr(line->find(marker) + marker.size()) : std::string();
  return program;
}

class DesktopScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
    if (!ChildProcess::Available("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    display_ = std::make_unique<XvfbDisplay>(1280, 1024);
    setenv("DISPLAY", display_->Name().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GSK_RENDERER", "cairo", 1);
    setenv("GDK_DEBUG", "gl-disable", 1);
    setenv("GTK_A11Y", "none", 1);
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    setenv("HOME", home_.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", home_.Path().c_str(), 1);
    // No session bus unless a test starts one: every program runs on its own.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  std::filesystem::path DataFolder() const { return home_.Path() / "korvi"; }

  // A test host; its launch link (with the password) in link.
  std::unique_ptr<Program> StartHost(const std::vector<std::string>& extra, std::string& link) {
    return StartAnnouncing({KORVI_TESTHOST, "--transport", "ws"}, extra, "launch ", link);
  }

  std::unique_ptr<Program> StartKorvi(const std::vector<std::string>& args) {
    std::vector<std::string> argv{KORVI_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    auto korvi = std::make_unique<Program>(argv);
    EXPECT_TRUE(WaitForWindow()) << "the window never appeared\n" << korvi->Lines();
    return korvi;
  }

  static int Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess tool(argv);
    while (!tool.ReadLine().empty()) {
    }
    return tool.WaitForExit();
  }

  bool WaitForWindow() {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      ChildProcess search({"xdotool", "search", "--onlyvisible", "--name", "Korvi"});
      const std::string id = search.ReadLine();
      while (!search.ReadLine().empty()) {
      }
      if (search.WaitForExit() == 0 && !id.empty()) {
        window_ = id;
        Xdotool({"windowmove", "--sync", window_, "0", "0"});
        // Mapped is not yet drawn: a click before the first frame can be
        // lost, so wait until the window shows something over the black root.
        return WaitForScreen([](const graphics::Image& screen) { return LitPixels(screen, 0, 0, kWidth, kHeight) > 1000; },
                             std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // A click at a point of the window (its layout's coordinates).
  void Click(int x, int y) {
    Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    Xdotool({"click", "1"});
  }
  void Type(const std::string& text) { Xdotool({"type", "--delay", "30", text}); }
  void Key(const std::string& keys) { Xdotool({"key", keys}); }
  // Chooses a tab of the tab bar until it shows as chosen (shaded darker
  // than the others). Choosing the chosen tab again is harmless, and one click
  // can still be lost while the app is busy starting up.
  bool Tab(int index) {
    const int x = kWidth * (2 * index + 1) / (2 * kTabs);
    const auto chosen = [x](const graphics::Image& screen) { return screen.PixelAt(x - 60, kHeight - 8).Red < 225; };
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    do {
      Click(x, kHeight - kTabBar / 2);
      if (WaitForScreen(chosen, 5s)) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // Chooses the Settings tab and waits for its root list (its four pages'
  // rows; the chosen one shows its title light on the shaded row).
  bool OpenSettingsList() {
    return Tab(4) && WaitForScreen([](const graphics::Image& screen) {
      for (int row = 0; row < 4; ++row)
        if (InkPixels(screen, 0, kBar + row * kRow + 4, kListWidth, kRow - 8) < 20) return false;
      return true;
    }, kWait);
  }

  // Keeps the screen as the test saw it, beside the test's output.
  void KeepScreen(const std::string& name) {
    const auto file = std::filesystem::current_path() / ("DesktopScreensTest-" + name + ".png");
    graphics::WritePngFile(display_->Screenshot(), file);
    std::printf("the screen is in %s\n", file.c_str());
  }

  // Waits (re-taking the picture every 100 ms) until pred holds for the screen.
  bool WaitForScreen(const std::function<bool(const graphics::Image&)>& pred, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (pred(display_->Screenshot())) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(100ms);
    }
  }

  // How many dark (text) pixels the rectangle holds.
  static int DarkPixels(const graphics::Image& image, int x, int y, int w, int h) {
    int dark = 0;
    for (int py = y; py < y + h && py < image.Height(); ++py)
      for (int px = x; px < x + w && px < image.Width(); ++px) {
        const graphics::Rgba c = image.PixelAt(px, py);
        if (int(c.Red) + c.Green + c.Blue < 200) ++dark;
      }
    return dark;
  }

  // How many pixels of the rectangle stand out from its background (the
  // colour at its left edge, halfway down): text, dark or light.
  static int InkPixels(const graphics::Image& image, int x, int y, int w, int h) {
    if (x + 2 >= image.Width() || y + h / 2 >= image.Height()) return 0;
    const graphics::Rgba back = image.PixelAt(x + 2, y + h / 2);
    int ink = 0;
    for (int py = y; py < y + h && py < image.Height(); ++py)
      for (int px = x; px < x + w && px < image.Width(); ++px) {
        const graphics::Rgba c = image.PixelAt(px, py);
        if (std::abs(int(c.Red) - back.Red) + std::abs(int(c.Green) - back.Green) + std::abs(int(c.Blue) - back.Blue) > 150)
          ++ink;
      }
    return ink;
  }

  // How many pixels of the rectangle are drawn over the black root window.
  static int LitPixels(const graphics::Image& image, int x, int y, int w, int h) {
    int lit = 0;
    for (int py = y; py < y + h && py < image.Height(); ++py)
      for (int px = x; px < x + w && px < image.Width(); ++px) {
        const graphics::Rgba c = image.PixelAt(px, py);
        if (int(c.Red) + c.Green + c.Blue > 60) ++lit;
      }
    return lit;
  }

  // How many pixels of the rectangle are near the colour (each channel
  // within 40).
  static int PixelsNear(const graphics::Image& image, int x, int y, int w, int h, graphics::Rgba colour) {
    int near = 0;
    for (int py = y; py < y + h && py < image.Height(); ++py)
      for (int px = x; px < x + w && px < image.Width(); ++px) {
        const graphics::Rgba c = image.PixelAt(px, py);
        if (std::abs(int(c.Red) - colour.Red) < 40 && std::abs(int(c.Green) - colour.Green) < 40 &&
            std::abs(int(c.Blue) - colour.Blue) < 40)
          ++near;
      }
    return near;
  }

  static std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Waits until the file's text satisfies pred.
  static bool WaitForFile(const std::filesystem::path& file, const std::function<bool(const std::string&)>& pred,
                          std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (pred(FileText(file))) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(100ms);
    }
  }

  testing::TempFolder home_;
  std::unique_ptr<XvfbDisplay> display_;
  std::string window_;
};

// The first row of a tab's list, under the navigation bar.
constexpr int kFirstRowY = kBar + kRow / 2;

TEST_F(DesktopScreensTest, HostsTabShowsTheLastSessionsHostAndSelectingItOpensItAgain) {
  std::string link;
  auto first = StartHost({"--once"}, link);
  ASSERT_FALSE(link.empty());
  const auto rowHasText = [](int row) {
    return [row](const graphics::Image& screen) { return DarkPixels(screen, 0, kBar + row * kRow + 4, kWidth, kRow - 8) > 40; };
  };
  {
    // One session through the launch link; the Hosts tab then lists its host.
    auto korvi = StartKorvi({link});
    // The link's session opens in the Sessions tab over the tab bar; Back
    // returns to its list and brings the tab bar back.
    const auto tabBarShown = [](const graphics::Image& screen) {
      const graphics::Rgba c = screen.PixelAt(kWidth / 2, kHeight - kTabBar + 2);
      return DarkPixels(screen, 0, kHeight - kTabBar, kWidth, kTabBar) > 100 && c.Red > 150;
    };
    ASSERT_TRUE(WaitForScreen([&](const graphics::Image& screen) { return !tabBarShown(screen); }, kWait))
        << "the link's session did not open";
    Click(30, kHeight - kTabBar / 2);
    ASSERT_TRUE(WaitForScreen(tabBarShown, kWait)) << "Back did not bring the tab bar back";
    ASSERT_TRUE(Tab(0));
    const bool listed = WaitForScreen(rowHasText(0), kWait);
    if (!listed) KeepScreen("hosts-list");
    EXPECT_TRUE(listed) << "the Hosts tab shows no row for the session's host";
    EXPECT_FALSE(rowHasText(1)(display_->Screenshot())) << "the Hosts tab shows a second row";
    korvi->End();
    ASSERT_TRUE(korvi->WaitForExit(kWait).has_value());
  }
  ASSERT_TRUE(first->WaitForExit(kWait).has_value());

  // The host runs again where it was (its port is in the link).
  const auto portAt = link.find("ws|");
  ASSERT_NE(portAt, std::string::npos) << link;
  const std::string port = link.substr(portAt + 3, link.find_first_not_of("0123456789", portAt + 3) - portAt - 3);
  std::string again;
  auto second = StartHost({"--once", "--port", port}, again);

  // The next start, without a link, lists the host; choosing its row opens
  // the host's screen again.
  auto korvi = StartKorvi({});
  ASSERT_TRUE(Tab(0));
  ASSERT_TRUE(WaitForScreen(rowHasText(0), kWait)) << "the Hosts tab of the next start shows no row";
  Click(kWidth / 2, kFirstRowY);
  // The host's screen opens and, the list keeping no password, asks for it:
  // the sign-in box in the middle of the window, its password field focused.
  const auto promptShown = [](const graphics::Image& screen) { return DarkPixels(screen, 360, 150, 300, 200) > 300; };
  ASSERT_TRUE(WaitForScreen(promptShown, kWait)) << "selecting the host's row did not open its screen";
  // The user types the host's password: the session signs in (the host's
  // screen replaces the prompt) and ends cleanly with the program.
  const auto password = second->LineWith("test user ");
  ASSERT_TRUE(password.has_value()) << second->Lines();
  Type(password->substr(password->find(" password ") + 10));
  Key("Return");
  const bool signedIn = WaitForScreen([&](const graphics::Image& screen) { return !promptShown(screen); }, kWait);
  if (!signedIn) KeepScreen("hosts-row-sign-in");
  ASSERT_TRUE(signedIn) << "the sign-in prompt stayed\n" << second->Lines();
  korvi->End();
  ASSERT_TRUE(korvi->WaitForExit(kWait).has_value());
  EXPECT_TRUE(second->WaitForLine("session ended cleanly", kWait)) << second->Lines();
  const auto code = second->WaitForExit(kWait);
  ASSERT_TRUE(code.has_value()) << second->Lines();
  EXPECT_EQ(*code, 0) << second->Lines();
}

// The Settings tab opens on the General page, and the list shows its row
// as the chosen one: shaded, unlike the rows of the other pages.
TEST_F(DesktopScreensTest, SettingsOpenWithTheGeneralRowChosen) {
  auto korvi = StartKorvi({});
  ASSERT_TRUE(OpenSettingsList());
  const auto rowBackground = [](const graphics::Image& screen, int row) {
    return screen.PixelAt(4, kBar + row * kRow + 4);
  };
  const graphics::Image screen = display_->Screenshot();
  const graphics::Rgba chosen = rowBackground(screen, 0);
  const graphics::Rgba other = rowBackground(screen, 1);
  const bool shaded = PixelsNear(screen, 0, kBar + 2, kListWidth - 40, 2, chosen) == (kListWidth - 40) * 2 &&
                      std::abs(int(chosen.Red) - other.Red) + std::abs(int(chosen.Green) - other.Green) +
                              std::abs(int(chosen.Blue) - other.Blue) > 60;
  if (!shaded) KeepScreen("settings-first-row");
  EXPECT_TRUE(shaded) << "the General row is not shown as chosen";
  for (int row = 2; row < 4; ++row) {
    const graphics::Rgba c = rowBackground(screen, row);
    EXPECT_EQ(std::tie(c.Red, c.Green, c.Blue), std::tie(other.Red, other.Green, other.Blue)) << "row " << row;
  }
  // Beside the list, the General page.
  EXPECT_GT(DarkPixels(screen, kListWidth + 1, kBar, kWidth - kListWidth - 1, 3 * kRow), 40);
}

TEST_F(DesktopScreensTest, DebugLoggingPageSetsTheStoredLogLevel) {
  auto korvi = StartKorvi({});
  // Settings: the root list on the left; Debug logging is its second row.
  ASSERT_TRUE(OpenSettingsList());
  Click(kListWidth / 2, kBar + kRow + kRow / 2);
  // The page's third section is the level: its last segment is Debug (4).
  const std::filesystem::path settings = DataFolder() / "UserDefaults.json";
  const int levelRowY = kBar + kBar + 2 * kRow + 2 + kRow / 2;
  const bool opened = WaitForScreen([&](const graphics::Image& screen) {
    return DarkPixels(screen, kListWidth + 1, levelRowY - kRow / 2, kWidth - kListWidth - 1, kRow) > 40;
  }, kWait);
  KeepScreen("debug-logging");
  ASSERT_TRUE(opened) << "the debug-logging page did not open";
  Click(kWidth - 40, levelRowY);
  EXPECT_TRUE(WaitForFile(settings, [](const std::string& text) {
    return text.find("\"LogLevel\"") != std::string::npos && text.find("\"LogLevel\": \"4\"") != std::string::npos;
  }, kWait)) << FileText(settings);
}

TEST_F(DesktopScreensTest, StoredCredentialsPageClearsTheGatewayPasswords) {
  {
    // A gateway password the app stored at an earlier sign-in.
    std::filesystem::create_directories(DataFolder());
    CredentialStorage storage(DataFolder() / CredentialStorage::kFileName);
    storage.SetDefaultCredential({"ann", "kept-secret", CredentialPersistence::Permanent},
                                 ProtectionSpace{"127.0.0.1", 8443, "https", std::string(shell_text::kCredentialRealm), std::string(shell_text::kAuthenticationMethod)});
  }
  const std::filesystem::path file = DataFolder() / CredentialStorage::kFileName;
  // The file keeps its texts as hex digits.
  std::string secret;
  for (unsigned char c : std::string("kept-secret")) {
    constexpr char kDigits[] = "0123456789abcdef";
    secret += kDigits[c >> 4];
    secret += kDigits[c & 15];
  }
  ASSERT_NE(FileText(file).find(secret), std::string::npos);
  auto korvi = StartKorvi({});
  ASSERT_TRUE(OpenSettingsList());
  Click(kListWidth / 2, kBar + 2 * kRow + kRow / 2);
  // The page's first button clears the gateway passwords.
  const int buttonY = kBar + kBar + 72;
  ASSERT_TRUE(WaitForScreen([&](const graphics::Image& screen) {
    return DarkPixels(screen, kListWidth + 21, buttonY - 22, 280, 44) > 100;
  }, kWait)) << "the stored-credentials page did not open";
  Click(kListWidth + 1 + 160, buttonY);
  EXPECT_TRUE(WaitForFile(file, [&](const std::string& text) { return text.find(secret) == std::string::npos; }, kWait))
      << FileText(file);
}

TEST_F(DesktopScreensTest, SecondProgramHandsItsLinkToTheRunningOne) {
  if (!ChildProcess::Available("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
  // A session bus of the test's own, as a desktop session has one.
  Program bus({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"});
  ASSERT_TRUE(bus.WaitForLine("unix:", 20s)) << bus.Lines();
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.LineWith("unix:")->c_str(), 1);

  std::string link;
  auto host = StartHost({"--once"}, link);
  auto running = StartKorvi({});
  // The link's session covers the tab bar once it opens.
  const auto tabBarShown = [](const graphics::Image& screen) {
    return DarkPixels(screen, 0, kHeight - kTabBar, kWidth, kTabBar) > 100 &&
           screen.PixelAt(kWidth / 2, kHeight - kTabBar + 2).Red > 150;
  };
  ASSERT_TRUE(WaitForScreen(tabBarShown, kWait));

  Program second({KORVI_PROGRAM, link});
  const auto code = second.WaitForExit(kWait);
  ASSERT_TRUE(code.has_value()) << "the second program kept running:\n" << second.Lines();
  EXPECT_EQ(*code, 0) << second.Lines();
  EXPECT_TRUE(second.LineWith("runs already").has_value()) << second.Lines();
  EXPECT_FALSE(second.LineWith("installation id").has_value()) << "the second program started the app:\n" << second.Lines();

  // The running program opened the link: its session is on screen, and the
  // host served it to the end.
  EXPECT_TRUE(WaitForScreen([&](const graphics::Image& screen) { return !tabBarShown(screen); }, kWait))
      << "the running program did not open the handed-over link";
  running->End();
  ASSERT_TRUE(running->WaitForExit(kWait).has_value());
  EXPECT_TRUE(host->WaitForLine("session ", kWait)) << "the host was never reached:\n" << host->Lines();
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// The web consoles. The entry screen lies at the top left under the
// list's bar, in its own layout's points: the name field, the protocol's
// two segments, the address and the port, Save on its bar. A prompt of the
// console lies in the middle of the window: its text from 235 down, its two
// buttons side by side at 330 (a question) or under the two sign-in fields
// at 374 (sign-in). A console's page starts at 90, under the two bars.
constexpr int kFieldX = 160;
constexpr int kNameY = 121;
constexpr int kHttpSegmentX = 230;
constexpr int kSegmentY = 171;
constexpr int kAddressY = 221;
constexpr int kPortY = 271;
constexpr int kSaveX = 287;
constexpr int kSaveY = 65;
constexpr int kAddX = kWidth - 26;
constexpr int kPromptTextY = 235;
constexpr int kAcceptX = 581;
constexpr int kQuestionButtonsY = 330;
constexpr int kPromptFieldX = 511;
constexpr int kPasswordFieldY = 334;
constexpr int kSignInButtonsY = 374;
constexpr int kPageTop = 90;
// The test console's colours (console_server.py).
constexpr graphics::Rgba kSignedIn{0, 192, 0, 255};
constexpr graphics::Rgba kUserField{255, 0, 0, 255};

class DesktopWebConsoleTest : public DesktopScreensTest {
 protected:
  void SetUp() override {
    DesktopScreensTest::SetUp();
    if (IsSkipped()) return;
    if (!ChildProcess::Available("python3")) GTEST_SKIP() << "python3 is not installed";
    if (!ChildProcess::Available("openssl")) GTEST_SKIP() << "openssl is not installed";
  }

  // The loopback console; its port in port.
  std::unique_ptr<Program> StartConsole(const std::vector<std::string>& extra, std::string& port) {
    return StartAnnouncing({"python3", KORVI_CONSOLE_SERVER}, extra, "port ", port);
  }

  // A self-signed certificate for 127.0.0.1 and its key, made for this test.
  std::pair<std::string, std::string> MakeCertificate() {
    const std::string cert = (home_.Path() / "console-cert.pem").string();
    const std::string key = (home_.Path() / "console-key.pem").string();
    ChildProcess openssl({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                          "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                          "subjectAltName=IP:127.0.0.1"},
                         /*mergeStderr=*/true);
    while (!openssl.ReadLine().empty()) {
    }
    EXPECT_EQ(openssl.WaitForExit(), 0);
    return {cert, key};
  }

  // Adds a console through the Web consoles tab's Add button and its entry
  // screen, as a user does, and saves it (which starts the probe).
  void AddConsole(const std::string& name, bool https, const std::string& port) {
    ASSERT_TRUE(Tab(3)) << "the Web consoles tab is not chosen";
    Click(kAddX, kBar / 2);
    ASSERT_TRUE(WaitForScreen(&EntryScreenShown, kWait)) << "the entry screen did not open";
    Click(kFieldX, kNameY);
    Type(name);
    if (!https) Click(kHttpSegmentX, kSegmentY);
    Click(kFieldX, kAddressY);
    Type("127.0.0.1");
    Click(kFieldX, kPortY);
    Key("ctrl+a");
    Type(port);
    Click(kSaveX, kSaveY);
  }

  bool WaitForPrompt(int buttonsY) {
    return WaitForScreen([&](const graphics::Image& screen) {
      return DarkPixels(screen, 372, kPromptTextY, 280, 50) > 100 && DarkPixels(screen, 520, buttonsY - 10, 120, 20) > 10;
    }, kWait);
  }

  // The entry screen's fields and protocol segments (their borders and
  // shading) fill the place under the list's first row, which the list
  // leaves white.
  static bool EntryScreenShown(const graphics::Image& screen) {
    int marked = 0;
    for (int y = kNameY - 20; y < kPortY + 20; ++y)
      for (int x = 20; x < 300; ++x) marked += screen.PixelAt(x, y).Red < 230;
    return marked > 500;
  }

  // The entry screen is gone and the console's row, first in the list,
  // shows its name.
  bool WaitForConsoleRow() {
    return WaitForScreen([](const graphics::Image& screen) {
      return !EntryScreenShown(screen) && DarkPixels(screen, 0, kBar + 4, kWidth / 2, kRow - 8) > 40;
    }, kWait);
  }

  // The number of the console's log lines that hold part.
  static int Count(Program& console, const std::string& part) {
    int n = 0;
    std::string lines = console.Lines();
    for (auto at = lines.find(part); at != std::string::npos; at = lines.find(part, at + 1)) ++n;
    return n;
  }
};

TEST_F(DesktopWebConsoleTest, ASelfSignedSignInConsoleIsAddedThroughItsCertificateAndSignInPrompts) {
  const auto [cert, key] = MakeCertificate();
  std::string port;
  auto console = StartConsole({"--tls", cert, key, "--basic", "user:secret"}, port);
  ASSERT_FALSE(port.empty());
  auto korvi = StartKorvi({});
  AddConsole("Lab console", true, port);

  // The probe meets a certificate nothing trusts: the user is asked, and
  // until then no request reached the console.
  const bool asked = WaitForPrompt(kQuestionButtonsY);
  if (!asked) KeepScreen("web-console-certificate");
  ASSERT_TRUE(asked) << "no certificate prompt";
  EXPECT_EQ(Count(*console, "GET "), 0) << console->Lines();
  Click(kAcceptX, kQuestionButtonsY);

  // The console asks to sign in: the sign-in prompt, the user name field focused.
  const bool signIn = WaitForPrompt(kSignInButtonsY);
  if (!signIn) KeepScreen("web-console-sign-in");
  ASSERT_TRUE(signIn) << "no sign-in prompt\n" << console->Lines();
  EXPECT_TRUE(console->LineWith("GET / user=-").has_value()) << console->Lines();
  EXPECT_FALSE(console->LineWith("GET / user=user").has_value()) << console->Lines();
  Type("user");
  Click(kPromptFieldX, kPasswordFieldY);
  Type("secret");
  Click(kAcceptX, kSignInButtonsY);

  // The console is saved and listed; opened, it shows its page without
  // asking again: the same certificate, the sign-in of this run.
  ASSERT_TRUE(WaitForConsoleRow()) << "the console was not saved\n" << console->Lines();
  const int signedInBefore = Count(*console, "GET / user=user");
  EXPECT_EQ(signedInBefore, 1) << console->Lines();
  Click(kWidth / 2, kFirstRowY);
  const bool shown = WaitForScreen([](const graphics::Image& screen) {
    return PixelsNear(screen, 0, 400, kWidth, 200, kSignedIn) > kWidth * 200 * 9 / 10;
  }, kWait);
  if (!shown) KeepScreen("web-console-page");
  EXPECT_TRUE(shown) << "the console's page is not shown\n" << console->Lines();
  EXPECT_GT(Count(*console, "GET / user=user"), signedInBefore) << console->Lines();
  korvi->End();
  ASSERT_TRUE(korvi->WaitForExit(kWait).has_value());
}

TEST_F(DesktopWebConsoleTest, ALoginFormIsFilledOnTheNextVisitOnceTheUserSavedItsPassword) {
  std::string port;
  auto console = StartConsole({"--form"}, port);
  ASSERT_FALSE(port.empty());
  auto korvi = StartKorvi({});
  AddConsole("Form console", false, port);
  ASSERT_TRUE(WaitForConsoleRow()) << "the console was not saved\n" << console->Lines();
  Click(kWidth / 2, kFirstRowY);

  // The login form: the user types both fields and sends it.
  const int fieldY = kPageTop + 60;
  const bool form = WaitForScreen([&](const graphics::Image& screen) {
    return PixelsNear(screen, 0, fieldY - 20, kWidth, 40, kUserField) > kWidth * 40 * 9 / 10;
  }, kWait);
  if (!form) KeepScreen("web-console-login-form");
  ASSERT_TRUE(form) << "the login form is not shown\n" << console->Lines();
  Click(kWidth / 2, fieldY);
  Type("ann");
  Key("Tab");
  Type("p4 ss");
  Key("Return");
  ASSERT_TRUE(console->WaitForLine("POST /console/login username=ann password=p4 ss", kWait)) << console->Lines();

  // The console's start page, and the question whether to keep the password:
  // nothing is kept before the user says Save.
  const std::filesystem::path file = DataFolder() / CredentialStorage::kFileName;
  std::string secret;  // the file keeps its texts as hex digits
  for (unsigned char c : std::string("p4 ss")) {
    constexpr char kDigits[] = "0123456789abcdef";
    secret += kDigits[c >> 4];
    secret += kDigits[c & 15];
  }
  // The question lies over the page, its buttons a little higher (one line
  // of text less).
  const bool asked = WaitForPrompt(kQuestionButtonsY - 16);
  if (!asked) KeepScreen("web-console-save");
  ASSERT_TRUE(asked) << "no Save password prompt";
  EXPECT_EQ(FileText(file).find(secret), std::string::npos) << "kept before the user agreed";
  Click(kAcceptX, kQuestionButtonsY - 16);
  ASSERT_TRUE(WaitForFile(file, [&](const std::string& text) { return text.find(secret) != std::string::npos; }, kWait))
      << "the password was not kept";

  // Signing out leads to the login form again, which comes filled: it is
  // sent with the saved user name and password (by itself, as the forms
  // sign-in setting has it, or by the user's click on its button).
  Click(kWidth / 2, kPageTop + 60);
  const int sent = 1;
  const bool filled = WaitForScreen([&](const graphics::Image& screen) {
    if (Count(*console, "POST /console/login username=ann password=p4 ss") > sent) return true;
    // The user-name field shows text (white on red).
    return PixelsNear(screen, 0, fieldY - 40, kWidth, 80, kUserField) > kWidth * 40 &&
           PixelsNear(screen, 0, fieldY - 40, kWidth, 80, graphics::Rgba{255, 255, 255, 255}) > 30;
  }, kWait);
  if (!filled) KeepScreen("web-console-filled");
  ASSERT_TRUE(filled) << "the login form was not filled\n" << console->Lines();
  if (Count(*console, "POST /console/login username=ann password=p4 ss") == sent) Click(kWidth / 2, kPageTop + 300);
  EXPECT_TRUE(WaitForScreen([&](const graphics::Image&) {
    return Count(*console, "POST /console/login username=ann password=p4 ss") > sent;
  }, kWait)) << console->Lines();
  EXPECT_EQ(Count(*console, "POST "), 2) << console->Lines();
  korvi->End();
  ASSERT_TRUE(korvi->WaitForExit(kWait).has_value());
}

}  // namespace
}  // namespace korvi
