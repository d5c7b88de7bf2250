// Working the host from the desktop window as a person does: the real korvi
// and test host programs on a private display, real X input, and what the
// host received read from its input log. Input control is taken at the
// session's start or with the toolbar's "Control"; clicks land on the host's
// pixels exactly; typed keys, Return, arrows, F-keys and ctrl+alt+Delete
// arrive as the key tables say; a host that refuses control gets nothing,
// and the window says that input is off.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/DemoHostScreen.h"
#include "testsupport/desktop/DesktopUserSession.h"

namespace korvi {
namespace {

using Geometry = DesktopUserSession::Geometry;

constexpr std::chrono::seconds kWait{60};
// One look for input that may not be on yet; the whole wait is kWait.
constexpr std::chrono::milliseconds kLook{500};
// Time for the host's place to be found again before a click.
constexpr std::chrono::seconds kRelook{10};

// The test host's built-in screen, and its desktop's background colour (the
// whole top of the screen, above the windows).
const DemoScreenLayout kLayout{};
// The window's size in these tests, within the 1280x1024 test display.
constexpr int32_t kRoomyWidth = 1260;
constexpr int32_t kRoomyHeight = 1010;
const graphics::Rgba kDesktop{0x2A, 0x6F, 0x97, 255};

bool Same(const graphics::Rgba& a, const graphics::Rgba& b) {
  return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue;
}
bool SameWindow(const Geometry& a, const Geometry& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Where the window shows the host's screen, in the window's coordinates.
struct HostOnScreen {
  double left = 0, top = 0, zoom = 1;
  // The window point that shows host pixel (x, y): its centre.
  std::pair<int32_t, int32_t> At(int32_t x, int32_t y) const {
    return {int32_t(left + (x + 0.5) * zoom), int32_t(top + (y + 0.5) * zoom)};
  }
};

bool SameHost(const HostOnScreen& a, const HostOnScreen& b) { return a.left == b.left && a.top == b.top && a.zoom == b.zoom; }

// Finds the host's desktop by its background: a row a little below the top
// shows it across the host's whole width (the status line may cover the very
// top), and its left column shows it up to the host's top edge.
std::optional<HostOnScreen> FindHost(const graphics::Image& shot, const Geometry& w) {
  const int32_t row = w.y + 40;
  if (row >= shot.Height()) return std::nullopt;
  int32_t bestStart = -1, bestLength = 0;
  for (int32_t x = w.x; x < std::min(shot.Width(), w.x + w.width);) {
    if (!Same(shot.PixelAt(x, row), kDesktop)) {
      ++x;
      continue;
    }
    const int32_t start = x;
    while (x < std::min(shot.Width(), w.x + w.width) && Same(shot.PixelAt(x, row), kDesktop)) ++x;
    if (x - start > bestLength) bestStart = start, bestLength = x - start;
  }
  if (bestLength < kLayout.width / 4) return std::nullopt;
  int32_t top = row;
  while (top > w.y && Same(shot.PixelAt(bestStart, top - 1), kDesktop)) --top;
  HostOnScreen host;
  host.zoom = double(bestLength) / kLayout.width;
  host.left = bestStart - w.x;
  host.top = top - w.y;
  return host;
}

// The status line: dark text along the top of the window, over the host's
// screen, whose top rows are the desktop's background only.
int32_t DarkPixelsAlongTheTop(const graphics::Image& shot, const Geometry& w) {
  int32_t dark = 0;
  for (int32_t y = w.y; y < std::min(shot.Height(), w.y + 24); ++y)
    for (int32_t x = w.x; x < std::min(shot.Width(), w.x + w.width); ++x) {
      const graphics::Rgba c = shot.PixelAt(x, y);
      if (c.Red < 80 && c.Green < 80 && c.Blue < 80) ++dark;
    }
  return dark;
}
constexpr int32_t kStatusLineShown = 40;

// The toolbar's buttons along the bottom of the window, left to right (in
// window columns). The bar's own colour is the one of the columns that are a
// single colour from top to bottom (the spaces between buttons); against it
// a button shows as a run of differing columns (its face), or as the two
// sides of its frame where its face is the bar's colour.
std::vector<std::pair<int32_t, int32_t>> ToolbarButtons(const graphics::Image& shot, const Geometry& w) {
  constexpr int32_t kBar = 44;
  constexpr int32_t kSideWidth = 6;
  const int32_t top = w.y + w.height - kBar, bottom = std::min(shot.Height(), w.y + w.height);
  const int32_t right = std::min(shot.Width(), w.x + w.width);
  const auto key = [](const graphics::Rgba& c) { return uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue; };
  std::map<uint32_t, int32_t> votes;
  for (int32_t x = w.x; x < right; ++x) {
    const uint32_t first = key(shot.PixelAt(x, top));
    bool uniform = true;
    for (int32_t y = top; y < bottom && uniform; ++y) uniform = key(shot.PixelAt(x, y)) == first;
    if (uniform) ++votes[first];
  }
  if (votes.empty()) return {};
  const uint32_t bar =
      std::max_element(votes.begin(), votes.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (int32_t x = w.x; x < right; ++x) {
    int32_t differing = 0;
    for (int32_t y = top; y < bottom; ++y) differing += key(shot.PixelAt(x, y)) != bar;
    if (differing < kBar / 2) continue;
    if (!runs.empty() && runs.back().second == x - 1) {
      runs.back().second = x;
    } else {
      runs.emplace_back(x, x);
    }
  }
  std::vector<std::pair<int32_t, int32_t>> buttons;
  std::optional<int32_t> openSide;
  for (const auto& [first, last] : runs) {
    if (last - first + 1 > kSideWidth) {
      buttons.emplace_back(first - w.x, last - w.x);
    } else if (openSide) {
      buttons.emplace_back(*openSide - w.x, last - w.x);
      openSide.reset();
    } else {
      openSide = first;
    }
  }
  return buttons;
}
// "Control" is the fourth of the toolbar's ten buttons.
constexpr std::size_t kToolbarButtons = 10;
constexpr std::size_t kControlButton = 3;

std::string PointerLine(int32_t flags, int32_t x, int32_t y, int32_t wheel = 0) {
  return "connection 0 pointer flags " + std::to_string(flags) + " x " + std::to_string(x) + " y " +
         std::to_string(y) + " wheel " + std::to_string(wheel);
}
std::string KeyLine(int32_t vk, bool down, int32_t scan) {
  return "connection 0 key vk " + std::to_string(vk) + (down ? " down" : " up") + " scan " + std::to_string(scan);
}
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}
std::vector<std::string> KeyLines(const std::vector<std::string>& lines) {
  std::vector<std::string> keys;
  for (const auto& line : lines)
    if (line.find(" key ") != std::string::npos) keys.push_back(line);
  return keys;
}
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  return all;
}

class DesktopInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = DesktopUserSession::Unavailable()) GTEST_SKIP() << *why;
  }

  // Starts the programs; with `skipRequest` the link asks the session not to
  // request input control at its start.
  void Start(std::vector<std::string> hostArgs, bool skipRequest = false) {
    DesktopUserOptions options;
    options.hostArgs = std::move(hostArgs);
    options.passLink = !skipRequest;
    options.startKorvi = !skipRequest;
    user_.emplace(KORVI_PROGRAM, KORVI_TESTHOST, options);
    if (skipRequest) user_->StartKorvi({user_->FullLink() + "&launchflag=1"});
    ASSERT_TRUE(user_->WaitForWindow(kWait)) << user_->Transcript();
    // A window with room for the host's whole screen at 1:1 or more: there
    // every host pixel has window pixels of its own, so a click lands exactly
    // (a screen fitted smaller has host pixels no window pixel shows).
    user_->ResizeWindow(kRoomyWidth, kRoomyHeight);
    ASSERT_TRUE(WaitUntilWindowIs(kRoomyWidth, kRoomyHeight)) << user_->Transcript();
    ASSERT_TRUE(LocateHost(kWait)) << user_->Transcript();
  }

  // Finds the window and the host's screen in it, once two looks a moment
  // apart agree: the window can still be laying out its new size.
  bool LocateHost(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<std::pair<Geometry, HostOnScreen>> last;
    for (;;) {
      const Geometry window = user_->WindowGeometry();
      const auto host = FindHost(user_->Screenshot(), window);
      if (host && last && SameWindow(last->first, window) && SameHost(last->second, *host)) {
        window_ = window;
        host_ = *host;
        return true;
      }
      if (host) last.emplace(window, *host);
      else last.reset();
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  // Input is on once the host hears a click: one at the desktop's top left
  // corner is made until it arrives (before control is granted it goes
  // nowhere, as the view only shows).
  bool WaitForInputOn() {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    const int32_t x = 40, y = 30;
    while (std::chrono::steady_clock::now() < deadline) {
      // Where the host is is looked at again each time (two looks, slow
      // under a race detector): a look taken while the view was still
      // settling is not trusted for long. Without a new answer the last one
      // stands.
      LocateHost(kRelook);
      const auto [wx, wy] = host_.At(x, y);
      user_->Click(wx, wy);
      if (user_->WaitForInputLog([&](const auto& lines) { return Has(lines, PointerLine(5, x, y)); }, kLook))
        return true;
    }
    return false;
  }

  bool StatusLineShown(bool shown) {
    return user_->WaitForScreen(
        [&](const graphics::Image& shot) { return (DarkPixelsAlongTheTop(shot, window_) >= kStatusLineShown) == shown; },
        kWait);
  }

  void PressControl() {
    const auto buttons = ToolbarButtons(user_->Screenshot(), window_);
    ASSERT_EQ(buttons.size(), kToolbarButtons);
    const auto [left, right] = buttons[kControlButton];
    user_->Click((left + right) / 2, window_.height - 22);
  }

  bool WaitUntilWindowIs(int32_t width, int32_t height) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto now = user_->WindowGeometry();
      if (now.width == width && now.height == height) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // A click at host pixel (x, y) reaches the host there, button down and up.
  void ClickAt(int32_t x, int32_t y) {
    const auto [wx, wy] = host_.At(x, y);
    user_->Click(wx, wy);
    EXPECT_TRUE(user_->WaitForInputLog(
        [&](const auto& lines) { return Has(lines, PointerLine(3, x, y)) && Has(lines, PointerLine(5, x, y)); }, kWait))
        << "host at " << host_.left << "," << host_.top << " zoom " << host_.zoom << "\n" << Joined(user_->InputLog());
  }

  std::optional<DesktopUserSession> user_;
  Geometry window_;
  HostOnScreen host_;
};

// The session asks for control as it starts; the host grants it, by identity
// or by the number it gave this viewer. Then a person clicks, types, uses
// named keys and ctrl+alt+Delete, and turns the wheel.
class DesktopInputByForm : public DesktopInputTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DesktopInputByForm, ControlAtTheStartThenPointerAndKeysReachTheHostExactly) {
  {
    Start({"--input-control", GetParam()});
    ASSERT_TRUE(WaitForInputOn()) << user_->Transcript() << Joined(user_->InputLog());
    EXPECT_TRUE(StatusLineShown(false));

    ClickAt(200, 150);
    ClickAt(kLayout.width * 3 / 5, kLayout.height * 3 / 5);

    const std::size_t before = KeyLines(user_->InputLog()).size();
    user_->Type("word");
    user_->Key("Return");
    user_->Key("Left");
    user_->Key("F5");
    user_->Key("ctrl+alt+Delete");
    // (virtual key, scan code) of each key as the key tables give them.
    const std::vector<std::pair<int32_t, int32_t>> taps{{87, 0x11}, {79, 0x18}, {82, 0x13}, {68, 0x20},
                                                        {13, 0x1C}, {37, 0x14B}, {116, 0x3F}};
    std::vector<std::string> want;
    for (const auto& [vk, scan] : taps) {
      want.push_back(KeyLine(vk, true, scan));
      want.push_back(KeyLine(vk, false, scan));
    }
    // ctrl+alt+Delete: the three go down, then come up as the keyboard lets them go.
    for (const auto& [vk, scan] : {std::pair{17, 0x1D}, std::pair{18, 0x38}, std::pair{46, 0x153}})
      want.push_back(KeyLine(vk, true, scan));
    for (const auto& [vk, scan] : {std::pair{17, 0x1D}, std::pair{18, 0x38}, std::pair{46, 0x153}})
      want.push_back(KeyLine(vk, false, scan));
    ASSERT_TRUE(user_->WaitForInputLog([&](const auto& lines) { return KeyLines(lines).size() >= before + want.size(); },
                                       kWait))
        << Joined(user_->InputLog());
    const std::vector<std::string> keys = KeyLines(user_->InputLog());
    std::vector<std::string> got(keys.begin() + std::ptrdiff_t(before), keys.end());
    // The order in which X lets go of the three held keys is the tool's; each comes up once.
    std::sort(got.end() - 3, got.end());
    std::sort(want.end() - 3, want.end());
    EXPECT_EQ(got, want);

    // One notch down at a host pixel: the wheel turns towards the user there.
    const auto [wx, wy] = host_.At(300, 200);
    user_->Wheel(wx, wy, /*up=*/false);
    EXPECT_TRUE(
        user_->WaitForInputLog([&](const auto& lines) { return Has(lines, PointerLine(2048, 300, 200, -120)); }, kWait))
        << Joined(user_->InputLog());
    user_.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(HolderForms, DesktopInputByForm, ::testing::Values("identity", "value"));

// With the session told not to ask at its start, the view only shows and
// says so; "Control" asks, the host grants, and input goes out.
TEST_F(DesktopInputTest, ControlButtonTakesControl) {
  Start({}, /*skipRequest=*/true);
  ASSERT_TRUE(StatusLineShown(true)) << user_->Transcript();
  PressControl();
  ASSERT_TRUE(WaitForInputOn()) << user_->Transcript() << Joined(user_->InputLog());
  EXPECT_TRUE(StatusLineShown(false));
  ClickAt(321, 123);
}

// A host that names another viewer as the holder: the view stays view-only
// and says so, and nothing the person does reaches the host.
TEST_F(DesktopInputTest, RefusedControlSendsNothingAndSaysSo) {
  Start({"--input-control", "deny"});
  ASSERT_TRUE(StatusLineShown(true)) << user_->Transcript();
  const auto [wx, wy] = host_.At(200, 150);
  user_->Click(wx, wy);
  user_->Type("no");
  user_->Key("Return");
  user_->Wheel(wx, wy, /*up=*/true);
  EXPECT_TRUE(StatusLineShown(true));
  // The session's end makes the log final: it holds nothing.
  user_->SignalKorvi(SIGTERM);
  ASSERT_TRUE(user_->WaitForHostExit(kWait).has_value()) << user_->Transcript();
  EXPECT_EQ(user_->InputLog(), std::vector<std::string>{}) << user_->Transcript();
}

}  // namespace
}  // namespace korvi
