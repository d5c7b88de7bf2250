// The app's own screens in the program's window, as a user meets them: the
// real korvi and korvi-testhost programs, a private X display, real X input
// through xdotool. What is checked is what the user sees (the screen), what
// the host received and what the program stored in its files.
//
// What the window shows is found the way assistive technology finds it:
// through the accessibility tree, by role and name (the remote screen is the
// picture named for it). (Settings and the web consoles have their own
// tests, which find the pages' widgets by name.)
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

#include "platform/credentialstorage/CredentialStorage.h"
#include "platform/graphics/PngOutput.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"
#include "testsupport/XvfbDisplay.h"
#include "testsupport/desktop/AccessibleWidgets.h"
#include "testsupport/desktop/DesktopUserSession.h"
#include "app/desktop/screen/GtkRemoteScreenArea.h"
#include "app/program/AppRootTexts.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;

// The window's size.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr auto kWait = 60s;
// A look that finds nothing takes this long.
constexpr auto kLook = 2s;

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

  // The window as the screen shows it (moved to the screen's top left corner).
  graphics::Image Page() const { return display_->Screenshot().Crop(graphics::Rect(0, 0, kWidth, kHeight)); }

  // A session's screen is shown: its remote screen, as assistive technology sees it.
  static bool SessionShown(std::chrono::milliseconds limit) {
    return FindAccessible("image", gtk::kRemoteScreenName, limit).has_value();
  }

  // Keeps the screen as the test saw it, beside the test's output.
  void KeepScreen(const std::string& name) {
    const auto file = std::filesystem::current_path() / ("DesktopScreensTest-" + name + ".png");
    graphics::WritePngFile(display_->Screenshot(), file);
    std::printf("the screen is in %s\n", file.c_str());
  }

  // Waits (re-taking the picture every 100 ms) until pred holds for the page.
  bool WaitForScreen(const std::function<bool(const graphics::Image&)>& pred, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (pred(Page())) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(100ms);
    }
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

TEST_F(DesktopScreensTest, SecondProgramHandsItsLinkToTheRunningOne) {
  if (auto why = AccessibilityBus::Unavailable()) GTEST_SKIP() << *why;
  // A session bus of the test's own, as a desktop session has one; the
  // programs show their widgets to assistive technology on it.
  AccessibilityBus bus;
  unsetenv("GTK_A11Y");

  std::string link;
  auto host = StartHost({"--once"}, link);
  auto running = StartKorvi({});
  // The window shows the Hosts list, no session.
  ASSERT_TRUE(FindAccessible("page tab", std::string(app_root_text::kTabTitles[app_root_text::kHostsTab]), kWait)) << running->Lines();
  EXPECT_FALSE(SessionShown(kLook));

  Program second({KORVI_PROGRAM, link});
  const auto code = second.WaitForExit(kWait);
  ASSERT_TRUE(code.has_value()) << "the second program kept running:\n" << second.Lines();
  EXPECT_EQ(*code, 0) << second.Lines();
  EXPECT_TRUE(second.LineWith("runs already").has_value()) << second.Lines();
  EXPECT_FALSE(second.LineWith("installation id").has_value()) << "the second program started the app:\n" << second.Lines();

  // The running program opened the link: its session is on screen, and the
  // host served it to the end.
  EXPECT_TRUE(SessionShown(kWait)) << "the running program did not open the handed-over link";
  running->End();
  ASSERT_TRUE(running->WaitForExit(kWait).has_value());
  EXPECT_TRUE(host->WaitForLine("session ", kWait)) << "the host was never reached:\n" << host->Lines();
}

}  // namespace
}  // namespace korvi
