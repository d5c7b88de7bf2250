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

#include "remotecontrol/input/InputMessages.h"
#include "testsupport/DemoHostScreen.h"
#include "testsupport/desktop/AccessibleWidgets.h"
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
// Each key (virtual key, scan code) going down, then up.
std::vector<std::string> Taps(std::initializer_list<std::pair<int32_t, int32_t>> keys) {
  std::vector<std::string> lines;
  for (const auto& [vk, scan] : keys) {
    lines.push_back(KeyLine(vk, true, scan));
    lines.push_back(KeyLine(vk, false, scan));
  }
  return lines;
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

  // The key lines the host logs after the first `before` are `want`.
  void ExpectKeysAfter(std::size_t before, const std::vector<std::string>& want) {
    ASSERT_TRUE(user_->WaitForInputLog(
        [&](const auto& lines) { return KeyLines(lines).size() >= before + want.size(); }, kWait))
        << Joined(user_->InputLog());
    const auto keys = KeyLines(user_->InputLog());
    EXPECT_EQ(std::vector<std::string>(keys.begin() + std::ptrdiff_t(before), keys.end()), want);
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

// The pointer lines other than plain moves, from line `from` of the log on.
std::vector<std::string> ButtonLines(const std::vector<std::string>& lines, std::size_t from) {
  std::vector<std::string> buttons;
  const std::string move = " pointer flags " + std::to_string(pointer_flags::kMove) + " ";
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i].find(" pointer ") != std::string::npos && lines[i].find(move) == std::string::npos)
      buttons.push_back(lines[i]);
  return buttons;
}

// A mouse is a mouse: every press and release reaches the host as it was
// made, so the host itself sees double and triple clicks, drags with the
// button held, and the right, middle and side buttons.
TEST_F(DesktopInputTest, MouseButtonsReachTheHostAsPressedAndReleased) {
  using namespace pointer_flags;
  Start({});
  ASSERT_TRUE(WaitForInputOn()) << user_->Transcript() << Joined(user_->InputLog());
  const auto down = [](int32_t x, int32_t y) { return PointerLine(kMove | kLeftDown, x, y); };
  const auto up = [](int32_t x, int32_t y) { return PointerLine(kMove | kLeftUp, x, y); };
  struct Case {
    const char* name;
    int32_t x, y;
    std::vector<std::string> xdotool;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases{
      {"double click", 200, 150, {"click", "--repeat", "2", "--delay", "60", "1"},
       {down(200, 150), up(200, 150), down(200, 150), up(200, 150)}},
      {"triple click", 260, 170, {"click", "--repeat", "3", "--delay", "60", "1"},
       {down(260, 170), up(260, 170), down(260, 170), up(260, 170), down(260, 170), up(260, 170)}},
      {"right click", 250, 120, {"click", "3"},
       {PointerLine(kMove | kRightDown, 250, 120), PointerLine(kMove | kRightUp, 250, 120)}},
      {"middle click", 240, 110, {"click", "2"},
       {PointerLine(kMove | kMiddleDown, 240, 110), PointerLine(kMove | kMiddleUp, 240, 110)}},
      {"back button", 230, 100, {"click", "8"}, {PointerLine(kExtraDown, 230, 100), PointerLine(kExtraUp, 230, 100)}},
      {"forward button", 220, 90, {"click", "9"},
       {PointerLine(kSecondExtraDown, 220, 90), PointerLine(kSecondExtraUp, 220, 90)}},
  };
  for (const Case& c : cases) {
    const std::size_t from = user_->InputLog().size();
    const auto [wx, wy] = host_.At(c.x, c.y);
    user_->MoveTo(wx, wy);
    user_->Xdotool(c.xdotool);
    EXPECT_TRUE(user_->WaitForInputLog([&](const auto& lines) { return ButtonLines(lines, from).size() >= c.want.size(); },
                                       kWait))
        << c.name << "\n" << Joined(user_->InputLog());
    EXPECT_EQ(ButtonLines(user_->InputLog(), from), c.want) << c.name;
  }

  // A drag: down where it starts, moves with the button held, up where it ends.
  const std::size_t from = user_->InputLog().size();
  const auto [x1, y1] = host_.At(100, 100);
  const auto [xm, ym] = host_.At(200, 150);
  const auto [x2, y2] = host_.At(300, 200);
  user_->MoveTo(x1, y1);
  user_->Xdotool({"mousedown", "1"});
  user_->MoveTo(xm, ym);
  user_->MoveTo(x2, y2);
  user_->Xdotool({"mouseup", "1"});
  ASSERT_TRUE(user_->WaitForInputLog([&](const auto& lines) { return ButtonLines(lines, from).size() >= 2; }, kWait))
      << Joined(user_->InputLog());
  EXPECT_EQ(ButtonLines(user_->InputLog(), from), (std::vector<std::string>{down(100, 100), up(300, 200)}));
  const auto lines = user_->InputLog();
  const auto pressed = std::find(lines.begin() + std::ptrdiff_t(from), lines.end(), down(100, 100));
  const auto released = std::find(pressed, lines.end(), up(300, 200));
  // X may fold the moves into one: at least the last comes with the button held.
  EXPECT_TRUE(std::find(pressed, released, PointerLine(kMove, 300, 200)) != released)
      << "no move with the button held\n" << Joined(lines);

  // A sideways wheel: the host's messages have no such wheel; nothing goes.
  const std::size_t beforeSideways = user_->InputLog().size();
  user_->MoveTo(x2, y2);
  user_->Xdotool({"click", "6", "click", "7"});
  ClickAt(310, 210);
  EXPECT_EQ(ButtonLines(user_->InputLog(), beforeSideways),
            (std::vector<std::string>{down(310, 210), up(310, 210)}));
}

// Keys go out by where they sit on the keyboard, with the scan code of that
// position and its virtual key, going down and coming up.
TEST_F(DesktopInputTest, EveryKeyGoesOutByItsPosition) {
  Start({});
  ASSERT_TRUE(WaitForInputOn()) << user_->Transcript() << Joined(user_->InputLog());
  struct Case {
    const char* key;
    int32_t scan, vk;
  };
  // Num Lock is off on a new display: the keypad's digits are its navigation
  // keys. Keys given by number are X key codes: positions that xdotool would
  // otherwise reach through a modifier of its own or a borrowed key code.
  const Case cases[] = {
      {"End", 0x14F, 35},       {"Prior", 0x149, 33},     {"Next", 0x151, 34},        {"KP_End", 0x4F, 35},
      {"KP_Enter", 0x11C, 13},  {"KP_Add", 0x4E, 107},    {"KP_Divide", 0x135, 111},  {"Scroll_Lock", 0x46, 145},
      {"Print", 0x12A, 42},     {"Pause", 0x45, 19},      {"Super_L", 0x15B, 91},     {"Menu", 0x15D, 93},
      {"191", 0x64, 124},       {"Insert", 0x152, 45},    {"Home", 0x147, 36},        {"108", 0x138, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::size_t before = KeyLines(user_->InputLog()).size();
    user_->Key(c.key);
    ExpectKeysAfter(before, Taps({{c.vk, c.scan}}));
  }
  // Num Lock on: the keypad types digits, Caps Lock and Num Lock go out themselves.
  const std::size_t before = KeyLines(user_->InputLog()).size();
  user_->Key("Num_Lock");
  user_->Key("87");  // KP_1
  user_->Key("Num_Lock");
  user_->Key("Caps_Lock");
  user_->Key("Caps_Lock");
  ExpectKeysAfter(before, Taps({{144, 0x45}, {97, 0x4F}, {144, 0x45}, {20, 0x3A}, {20, 0x3A}}));
}

// On a German layout the keys a person presses go out as those keys'
// positions: the host's own layout makes them ü, ö, ä, ß, z and y.
TEST_F(DesktopInputTest, AnotherLayoutTypesByPosition) {
  Start({});
  ASSERT_TRUE(WaitForInputOn()) << user_->Transcript() << Joined(user_->InputLog());
  ASSERT_TRUE(user_->SetKeyboardLayout("de")) << "setxkbmap de failed";
  const std::size_t before = KeyLines(user_->InputLog()).size();
  for (const char* key : {"udiaeresis", "odiaeresis", "adiaeresis", "ssharp", "z", "y"}) user_->Key(key);
  ExpectKeysAfter(before, Taps({{219, 0x1A}, {186, 0x27}, {222, 0x28}, {189, 0x0C}, {89, 0x15}, {90, 0x2C}}));
}

// The window's zoom shortcuts stay in the window: the host hears neither
// Control nor the key, while a plain Control tap and ctrl+c do reach it.
TEST_F(DesktopInputTest, ZoomShortcutsStayInTheWindow) {
  Start({});
  ASSERT_TRUE(WaitForInputOn()) << user_->Transcript() << Joined(user_->InputLog());
  const std::size_t before = KeyLines(user_->InputLog()).size();
  user_->Key("ctrl+plus");
  user_->Key("ctrl+minus");
  user_->Key("ctrl+0");
  user_->Key("Control_L");
  user_->Key("ctrl+c");
  std::vector<std::string> want{KeyLine(17, true, 0x1D), KeyLine(17, false, 0x1D), KeyLine(17, true, 0x1D),
                                KeyLine(67, true, 0x2E), KeyLine(67, false, 0x2E), KeyLine(17, false, 0x1D)};
  ASSERT_TRUE(user_->WaitForInputLog([&](const auto& lines) { return KeyLines(lines).size() >= before + want.size(); },
                                     kWait))
      << Joined(user_->InputLog());
  const auto keys = KeyLines(user_->InputLog());
  std::vector<std::string> got(keys.begin() + std::ptrdiff_t(before), keys.end());
  // The order in which X lets go of c and Control is the tool's; each comes up once.
  ASSERT_EQ(got.size(), want.size()) << Joined(got);
  std::sort(got.end() - 2, got.end());
  std::sort(want.end() - 2, want.end());
  EXPECT_EQ(got, want);
}

// A click on a toolbar button leaves the keyboard with the host's screen:
// what the user types next reaches the host without a click into the screen.
TEST_F(DesktopInputTest, TypingAfterAToolbarButtonStillReachesTheHost) {
  Start({});
  ASSERT_TRUE(WaitForInputOn()) << user_->Transcript() << Joined(user_->InputLog());
  const auto buttons = ToolbarButtons(user_->Screenshot(), window_);
  ASSERT_EQ(buttons.size(), kToolbarButtons);
  // "Pointer", the fifth button, switches how a finger moves the pointer:
  // harmless here, and a button like any other.
  const std::size_t pointerButton = 4;
  const std::size_t before = KeyLines(user_->InputLog()).size();
  const std::size_t pointerLines = user_->InputLog().size();
  user_->Click((buttons[pointerButton].first + buttons[pointerButton].second) / 2, window_.height - 22);
  user_->Type("q");
  ExpectKeysAfter(before, Taps({{81, 0x10}}));
  // The click on the toolbar itself sent the host no button.
  EXPECT_EQ(ButtonLines(user_->InputLog(), pointerLines), std::vector<std::string>{});
}

// "Keyboard" docks the on-screen keys under the screen, found by their names
// as assistive technology finds them: ctrl+alt+Delete from the key bar, and
// a latched Ctrl held around the next key typed on the keyboard.
TEST(DesktopOnScreenKeys, TheKeyBarReachesTheHost) {
  if (auto why = DesktopUserSession::Unavailable()) GTEST_SKIP() << *why;
  if (auto why = AccessibilityBus::Unavailable()) GTEST_SKIP() << *why;
  AccessibilityBus bus;
  DesktopUserOptions options;
  options.accessible = true;
  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST, options);
  ASSERT_TRUE(user.WaitForWindow(kWait)) << user.Transcript();
  const auto press = [&](const std::string& name) {
    const auto box = FindAccessible("push button", name, kWait);
    if (!box) return false;
    const auto [x, y] = box->Centre();
    user.Click(x, y);
    return true;
  };
  // Input is on once the host grants control; the keyboard needs it.
  ASSERT_TRUE(FindAccessible("push button", "Keyboard", kWait)) << user.Transcript();
  // "Keyboard" does nothing until then: it is pressed again until the keys show.
  bool docked = false;
  for (const auto deadline = std::chrono::steady_clock::now() + kWait; !docked && std::chrono::steady_clock::now() < deadline;) {
    ASSERT_TRUE(press("Keyboard")) << user.Transcript();
    docked = FindAccessible("push button", "Ctrl+Alt+Del", std::chrono::seconds(5)).has_value();
  }
  ASSERT_TRUE(docked) << user.Transcript();
  ASSERT_TRUE(press("Ctrl+Alt+Del"));
  std::vector<std::string> want;
  for (const auto& [vk, scan] : {std::pair{17, 0x1D}, std::pair{18, 0x38}, std::pair{46, 0x153}})
    want.push_back(KeyLine(vk, true, scan));
  for (const auto& [vk, scan] : {std::pair{46, 0x153}, std::pair{17, 0x1D}, std::pair{18, 0x38}})
    want.push_back(KeyLine(vk, false, scan));
  ASSERT_TRUE(user.WaitForInputLog([&](const auto& lines) { return KeyLines(lines).size() >= want.size(); }, kWait))
      << Joined(user.InputLog());
  EXPECT_EQ(KeyLines(user.InputLog()), want);

  // The latch shows that it is down until the key it is held around.
  ASSERT_TRUE(press("Ctrl"));
  const auto latched = FindAccessible("push button", "Ctrl", kWait);
  ASSERT_TRUE(latched);
  EXPECT_TRUE(latched->states.contains("pressed"));
  ASSERT_TRUE(press("Ctrl"));

  // "Pointer" shows whether a finger moves the pointer as on a touchpad.
  ASSERT_TRUE(press("Pointer"));
  const auto pointer = FindAccessible("push button", "Pointer", kWait);
  ASSERT_TRUE(pointer);
  EXPECT_TRUE(pointer->states.contains("pressed"));

  // Ctrl latched on the bar, then "c" typed: ctrl+c, and the latch lets go.
  ASSERT_TRUE(press("Ctrl"));
  user.Type("c");
  user.Type("v");
  for (const auto& line : {KeyLine(17, true, 0x1D), KeyLine(67, true, 0x2E), KeyLine(67, false, 0x2E),
                           KeyLine(17, false, 0x1D), KeyLine(86, true, 0x2F), KeyLine(86, false, 0x2F)})
    want.push_back(line);
  ASSERT_TRUE(user.WaitForInputLog([&](const auto& lines) { return KeyLines(lines).size() >= want.size(); }, kWait))
      << Joined(user.InputLog());
  EXPECT_EQ(KeyLines(user.InputLog()), want);
}

// Every way a session ends leaves the window alive: back at the lists, still
// drawing what the user clicks, and closing with exit code 0.
enum class Ending { Disconnect, HostEnds, RefusedConnect, CancelledPrompt };

class DesktopSessionEndTest : public DesktopInputTest, public ::testing::WithParamInterface<Ending> {
 protected:
  // No pixel of the host's desktop is left in the window.
  bool HostScreenGone() {
    return user_->WaitForScreen(
        [&](const graphics::Image& shot) {
          const Geometry w = user_->WindowGeometry();
          for (int32_t y = w.y; y < std::min(shot.Height(), w.y + w.height); y += 4)
            for (int32_t x = w.x; x < std::min(shot.Width(), w.x + w.width); x += 4)
              if (Same(shot.PixelAt(x, y), kDesktop)) return false;
          return true;
        },
        kWait);
  }
};

TEST_P(DesktopSessionEndTest, ReturnsToTheListsAndTheWindowLivesOn) {
  const Ending ending = GetParam();
  switch (ending) {
    case Ending::Disconnect: {
      Start({});
      const auto buttons = ToolbarButtons(user_->Screenshot(), window_);
      ASSERT_EQ(buttons.size(), kToolbarButtons);
      // "Disconnect" is the toolbar's second button.
      user_->Click((buttons[1].first + buttons[1].second) / 2, window_.height - 22);
      EXPECT_TRUE(user_->WaitForHostLine("session ended cleanly", kWait)) << user_->Transcript();
      break;
    }
    case Ending::HostEnds:
      Start({"--end-after", "3000"});
      ASSERT_TRUE(user_->WaitForKorviLine("alert: Session ended: The host ended the session.", kWait))
          << user_->Transcript();
      user_->Key("Return");
      break;
    case Ending::RefusedConnect: {
      DesktopUserOptions options;
      options.passLink = false;
      options.startKorvi = false;
      user_.emplace(KORVI_PROGRAM, KORVI_TESTHOST, options);
      // Port 9 (discard) has no listener on a test machine: the connect is refused.
      user_->StartKorvi({"korvi://open?host=127.0.0.1&protocol=ws|9&target=pc&username=ann&password=x"});
      ASSERT_TRUE(user_->WaitForWindow(kWait)) << user_->Transcript();
      ASSERT_TRUE(user_->WaitForKorviLine("alert: Error: ", kWait)) << user_->Transcript();
      user_->Key("Return");
      break;
    }
    case Ending::CancelledPrompt: {
      DesktopUserOptions options;
      options.linkWithPassword = false;
      user_.emplace(KORVI_PROGRAM, KORVI_TESTHOST, options);
      ASSERT_TRUE(user_->WaitForWindow(kWait)) << user_->Transcript();
      ASSERT_TRUE(user_->WaitForKorviLine("alert: Sign in", kWait)) << user_->Transcript();
      // From the password field the next stop is "Cancel".
      user_->Key("Tab");
      user_->Key("space");
      break;
    }
  }
  ASSERT_TRUE(HostScreenGone()) << user_->Transcript();
  // The window still draws what the user does: the Hosts tab comes up.
  const Geometry w = user_->WindowGeometry();
  const graphics::Image before = user_->Screenshot();
  user_->Click(w.width / 10, w.height - 22);
  EXPECT_TRUE(user_->WaitForScreen(
      [&](const graphics::Image& shot) {
        for (int32_t y = w.y; y < std::min(shot.Height(), w.y + w.height); y += 2)
          for (int32_t x = w.x; x < std::min(shot.Width(), w.x + w.width); x += 2)
            if (shot.PixelAt(x, y) != before.PixelAt(x, y)) return true;
        return false;
      },
      kWait))
      << user_->Transcript();
  user_->CloseWindow();
  EXPECT_EQ(user_->WaitForKorviExit(kWait), 0) << user_->Transcript();
}

INSTANTIATE_TEST_SUITE_P(Endings, DesktopSessionEndTest,
                         ::testing::Values(Ending::Disconnect, Ending::HostEnds, Ending::RefusedConnect,
                                           Ending::CancelledPrompt),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           switch (info.param) {
                             case Ending::Disconnect: return std::string("Disconnect");
                             case Ending::HostEnds: return std::string("HostEnds");
                             case Ending::RefusedConnect: return std::string("RefusedConnect");
                             case Ending::CancelledPrompt: return std::string("CancelledPrompt");
                           }
                           return std::string("Unknown");
                         });

}  // namespace
}  // namespace korvi
