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
#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/desktop/screen/GtkRemoteScreenArea.h"
#include "app/frontend/remotescreen/RemoteScreenTexts.h"
#include "app/program/HelpDocument.h"
#include "remotecontrol/input/InputMessages.h"
#include "testsupport/DemoHostScreen.h"
#include "testsupport/HostRecordingFile.h"
#include "testsupport/TempFolder.h"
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
const graphics::Rgba kDesktop{0x2A, 0x6F, 0x97, 255};
// The window's size in these tests at first, within the 1280x1024 test
// display; it is then made just large enough for the host's whole screen at
// 1:1, so every host pixel has a window pixel of its own and a click lands
// exactly.
constexpr int32_t kRoomyWidth = DemoScreenLayout{}.width + 10;
constexpr int32_t kRoomyHeight = 1010;
// How often the window's size is set before the screen area gets the host's size.
constexpr int kSizeTries = 4;

// The toolbar's buttons, as assistive technology finds them.
constexpr const char* kButtonRole = "push button";
constexpr const char* kScreenRole = "image";

bool Same(const graphics::Rgba& a, const graphics::Rgba& b) {
  return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue;
}
bool SameBox(const AccessibleBox& a, const AccessibleBox& b) {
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

// The remote screen area shows the host's screen fitted and centred.
HostOnScreen HostIn(const AccessibleBox& area) {
  HostOnScreen host;
  host.zoom = std::min(double(area.width) / kLayout.width, double(area.height) / kLayout.height);
  host.left = area.x + (area.width - kLayout.width * host.zoom) / 2;
  host.top = area.y + (area.height - kLayout.height * host.zoom) / 2;
  return host;
}

// The status line's texts over a screen that only shows.
const std::vector<std::string> kStatusTexts{std::string(remote_screen_text::kInputOffStatus),
                                            std::string(remote_screen_text::kInputOffHint),
                                            std::string(remote_screen_text::kInputHeldElsewhere)};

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
    if (auto why = AccessibilityBus::Unavailable()) GTEST_SKIP() << *why;
  }

  // korvi shows its widgets to assistive technology, on a bus of the test's own.
  DesktopUserOptions Accessible(DesktopUserOptions options = {}) {
    if (!bus_) bus_.emplace();
    options.accessible = true;
    return options;
  }

  // Starts the programs; with `skipRequest` the link asks the session not to
  // request input control at its start.
  void Start(std::vector<std::string> hostArgs, bool skipRequest = false) {
    DesktopUserOptions options = Accessible();
    options.hostArgs = std::move(hostArgs);
    options.passLink = !skipRequest;
    options.startKorvi = !skipRequest;
    user_.emplace(KORVI_PROGRAM, KORVI_TESTHOST, options);
    if (skipRequest) user_->StartKorvi({user_->FullLink() + "&launchflag=1"});
    ASSERT_TRUE(user_->WaitForWindow(kWait)) << user_->Transcript();
    // A window with room for the host's whole screen at 1:1: the window
    // grows or shrinks by what the screen area lacks or has over.
    int32_t width = kRoomyWidth, height = kRoomyHeight;
    for (int i = 0; i < kSizeTries; ++i) {
      user_->ResizeWindow(width, height);
      ASSERT_TRUE(WaitUntilWindowIs(width, height)) << user_->Transcript();
      ASSERT_TRUE(LocateHost(kWait)) << user_->Transcript();
      if (area_.width == kLayout.width && area_.height == kLayout.height) break;
      width += kLayout.width - area_.width;
      height += kLayout.height - area_.height;
    }
    EXPECT_EQ(host_.zoom, 1.0) << "the screen area is " << area_.width << "x" << area_.height;
  }

  // Finds the host's screen in the window: the remote screen area, once two
  // looks a moment apart agree (the window can still be laying out its new size).
  bool LocateHost(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<AccessibleBox> last;
    for (;;) {
      auto area = FindAccessible(kScreenRole, gtk::kRemoteScreenName, limit);
      if (area) area = user_->InWindow(*area);
      if (area && last && SameBox(*area, *last)) {
        area_ = *area;
        host_ = HostIn(*area);
        return true;
      }
      last = area;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  // Whether the widget is no longer shown (looked for a few times).
  static bool Gone(const std::string& role, const std::string& name) {
    for (int look = 0; look < 10; ++look) {
      if (!FindAccessible(role, name, std::chrono::milliseconds(0))) return true;
      std::this_thread::sleep_for(kLook);
    }
    return false;
  }

  // Presses the toolbar's button of this name, where it is shown.
  bool Press(const std::string& name) {
    const auto button = FindAccessible(kButtonRole, name, kWait);
    if (!button) return false;
    const auto [x, y] = user_->InWindow(*button).Centre();
    user_->Click(x, y);
    return true;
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

  // The status line says (or no longer says) that the view only shows.
  bool StatusLineShown(bool shown) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      bool found = false;
      for (const std::string& text : kStatusTexts) found = found || FindAccessible("label", text, kLook).has_value();
      if (found == shown) return true;
    }
    return false;
  }

  void PressControl() { ASSERT_TRUE(Press(std::string(remote_screen_text::kInputControlTitle))) << user_->Transcript(); }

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

  // Before the session: the bus outlives the programs on it.
  std::optional<AccessibilityBus> bus_;
  std::optional<DesktopUserSession> user_;
  AccessibleBox area_;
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
  // "Pointer" switches how a finger moves the pointer: harmless here, and a
  // button like any other.
  const std::size_t before = KeyLines(user_->InputLog()).size();
  const std::size_t pointerLines = user_->InputLog().size();
  ASSERT_TRUE(Press(std::string(remote_screen_text::kPointerModeTitle))) << user_->Transcript();
  user_->Type("q");
  ExpectKeysAfter(before, Taps({{81, 0x10}}));
  // The click on the toolbar itself sent the host no button.
  EXPECT_EQ(ButtonLines(user_->InputLog(), pointerLines), std::vector<std::string>{});
}

// "Hide" folds the toolbar away behind the restore button, which brings it
// back; "Help" opens the program's help over the screen, and Escape closes
// it. Afterwards nothing is left over the screen: a click still reaches the host.
TEST_F(DesktopInputTest, TheToolbarFoldsAwayAndHelpClosesLeavingTheScreenToTheHost) {
  Start({});
  ASSERT_TRUE(WaitForInputOn()) << user_->Transcript() << Joined(user_->InputLog());
  const std::string hide(remote_screen_text::kMinimizeTitle), restore(remote_screen_text::kRestoreTitle);
  ASSERT_TRUE(Press(hide)) << user_->Transcript();
  ASSERT_TRUE(FindAccessible(kButtonRole, restore, kWait)) << "no restore button";
  EXPECT_TRUE(Gone(kButtonRole, hide));
  ASSERT_TRUE(Press(restore));
  EXPECT_TRUE(FindAccessible(kButtonRole, hide, kWait)) << "the toolbar did not come back";
  EXPECT_TRUE(Gone(kButtonRole, restore));

  const std::string heading = HelpDocument().front().heading;
  ASSERT_TRUE(Press(std::string(remote_screen_text::kHelpTitle)));
  ASSERT_TRUE(FindAccessible("label", heading, kWait)) << "the help did not open\n" << user_->Transcript();
  // The help window takes the keyboard a moment after it shows: Escape is
  // pressed until it is gone.
  bool closed = false;
  for (const auto deadline = std::chrono::steady_clock::now() + kWait; !closed && std::chrono::steady_clock::now() < deadline;) {
    user_->Key("Escape");
    closed = Gone("label", heading);
  }
  ASSERT_TRUE(closed) << "Escape did not close the help";
  ASSERT_TRUE(LocateHost(kWait)) << user_->Transcript();
  ClickAt(222, 111);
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

// The host's link with a recording named instead of a computer; empty when
// the link names no computer.
std::string RecordingLink(const std::string& link) {
  const std::string target = "&target=";
  const auto at = link.find(target);
  if (at == std::string::npos) return {};
  const auto end = link.find('&', at + 1);
  return link.substr(0, at) + "&recording=demo" + (end == std::string::npos ? std::string() : link.substr(end));
}

// A test host serving a recording of its own screen that lasts `lengthMs`:
// half its stream at the start, the rest at the end; korvi not yet started.
DesktopUserOptions RecordingHost(const testing::TempFolder& folder, uint32_t lengthMs) {
  const std::string file = (folder.Path() / "demo.korvirec").string();
  const std::vector<uint8_t> stream = DemoHostScreen::Stream();
  const auto half = stream.begin() + std::ptrdiff_t(stream.size() / 2);
  recording_file::Write(file, {{0, {stream.begin(), half}}, {lengthMs, {half, stream.end()}}});
  DesktopUserOptions options;
  options.accessible = true;
  options.hostArgs = {"--recording", file};
  options.passLink = false;
  options.startKorvi = false;
  return options;
}

// A recording's page has the playback bar: play and pause are icons named
// for assistive technology, the position text gives the recording's length,
// and a speed chosen shows as the one chosen.
TEST(DesktopPlayback, ARecordingsBarNamesItsIconsAndShowsTheSpeedChosen) {
  if (auto why = DesktopUserSession::Unavailable()) GTEST_SKIP() << *why;
  if (auto why = AccessibilityBus::Unavailable()) GTEST_SKIP() << *why;
  AccessibilityBus bus;
  // Ten seconds of the test host's screen: half its stream at the start,
  // the rest at the end.
  testing::TempFolder folder;
  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST, RecordingHost(folder, 10000));
  // The host's link names a recording instead of a computer.
  const std::string link = RecordingLink(user.FullLink());
  ASSERT_FALSE(link.empty()) << user.FullLink();
  user.StartKorvi({link});
  ASSERT_TRUE(user.WaitForWindow(kWait)) << user.Transcript();

  // The recording may play from the moment it opens: the position is
  // anywhere in its ten seconds, the length is the same.
  bool length = false;
  for (const auto deadline = std::chrono::steady_clock::now() + kWait; !length && std::chrono::steady_clock::now() < deadline;)
    for (int second = 0; second <= 10 && !length; ++second)
      length = FindAccessible("label", "0:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second) + " / 0:00:10",
                              std::chrono::milliseconds(0)).has_value();
  ASSERT_TRUE(length) << "no playback bar\n" << user.Transcript();
  for (const char* name : {"Play", "Pause"}) EXPECT_TRUE(FindAccessible(kButtonRole, name, kWait)) << name;
  const auto chosen = [&](const std::string& name) {
    const auto button = FindAccessible(kButtonRole, name, kWait);
    return button && button->states.contains("pressed");
  };
  EXPECT_TRUE(chosen("1x"));
  // "2x" is pressed once the bar takes choices (the recording's clock is
  // there), until it shows as the one chosen.
  bool twice = false;
  for (const auto deadline = std::chrono::steady_clock::now() + kWait; !twice && std::chrono::steady_clock::now() < deadline;) {
    const auto button = FindAccessible(kButtonRole, "2x", kWait);
    ASSERT_TRUE(button) << user.Transcript();
    if (button->states.contains("sensitive")) {
      const auto [x, y] = user.InWindow(*button).Centre();
      user.Click(x, y);
    }
    for (int look = 0; look < 10 && !twice; ++look) {
      twice = chosen("2x") && !chosen("1x");
      if (!twice) std::this_thread::sleep_for(kLook);
    }
  }
  EXPECT_TRUE(twice) << "the speed chosen does not show\n" << user.Transcript();
}

// Play moves a recording's position on, as its text shows, and Pause holds it
// there.
TEST(DesktopPlayback, PlayMovesTheRecordingOnAndPauseHoldsIt) {
  if (auto why = DesktopUserSession::Unavailable()) GTEST_SKIP() << *why;
  if (auto why = AccessibilityBus::Unavailable()) GTEST_SKIP() << *why;
  AccessibilityBus bus;
  // Ten minutes of the test host's screen, half its stream at the start and
  // the rest at the end: long enough that it is still playing when paused, on
  // a loaded machine too.
  testing::TempFolder folder;
  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST, RecordingHost(folder, 600000));
  const std::string link = RecordingLink(user.FullLink());
  ASSERT_FALSE(link.empty()) << user.FullLink();
  user.StartKorvi({link});
  ASSERT_TRUE(user.WaitForWindow(kWait)) << user.Transcript();

  // The second the bar's position text shows, read from every label in one
  // look at the tree.
  const std::regex positionText(R"(0:(\d\d):(\d\d) / 0:10:00)");
  const auto position = [&]() -> std::optional<int> {
    for (const std::string& name : ShownAccessibleNames("label")) {
      std::smatch m;
      if (std::regex_match(name, m, positionText)) return std::stoi(m[1]) * 60 + std::stoi(m[2]);
    }
    return std::nullopt;
  };
  // Waits for a position that `good` accepts, up to kWait.
  const auto positionWhere = [&](const auto& good) -> std::optional<int> {
    for (const auto deadline = std::chrono::steady_clock::now() + kWait; std::chrono::steady_clock::now() < deadline;) {
      if (const auto at = position(); at && good(*at)) return at;
      std::this_thread::sleep_for(kLook);
    }
    return std::nullopt;
  };
  const auto press = [&](const std::string& name) {
    const auto button = FindAccessible(kButtonRole, name, kWait);
    if (!button) return false;
    const auto [x, y] = user.InWindow(*button).Centre();
    user.Click(x, y);
    return true;
  };
  const auto pressed = [&](const std::string& name) {
    const auto button = FindAccessible(kButtonRole, name, kWait);
    return button && button->states.contains("pressed");
  };
  // A toggle is pressed until it shows as on: a click before the bar takes
  // commands changes nothing.
  const auto choose = [&](const std::string& name) {
    for (const auto deadline = std::chrono::steady_clock::now() + kWait; std::chrono::steady_clock::now() < deadline;) {
      if (!press(name)) return false;
      for (int look = 0; look < 10; ++look) {
        if (pressed(name)) return true;
        std::this_thread::sleep_for(kLook);
      }
    }
    return false;
  };
  ASSERT_TRUE(FindAccessible(kButtonRole, "Play", kWait)) << "no playback bar\n" << user.Transcript();
  ASSERT_TRUE(choose("Play")) << "Play does not show that it is on\n" << user.Transcript();
  // Playing, the position moves on.
  const std::optional<int> first = positionWhere([](int) { return true; });
  ASSERT_TRUE(first) << "no position shows\n" << user.Transcript();
  const std::optional<int> later = positionWhere([&](int at) { return at > *first; });
  ASSERT_TRUE(later) << "the recording did not play on from " << *first << " s\n" << user.Transcript();

  // Paused, it stays where it was. What the bar shows may lag behind the
  // recording on a busy machine: the position held is one seen twice, a
  // second apart, and it still shows a few seconds on.
  ASSERT_TRUE(choose("Pause")) << "Pause does not show that it holds the recording\n" << user.Transcript();
  std::optional<int> held;
  for (const auto deadline = std::chrono::steady_clock::now() + kWait; std::chrono::steady_clock::now() < deadline;) {
    const std::optional<int> before = position();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::optional<int> after = position();
    if (before && before == after) {
      held = after;
      break;
    }
  }
  ASSERT_TRUE(held) << "the position never held still\n" << user.Transcript();
  EXPECT_GE(*held, *later);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(position(), held) << "the recording moved on while paused\n" << user.Transcript();
}

// Every way a session ends leaves the window alive: back at the lists, still
// drawing what the user clicks, and closing with exit code 0.
enum class Ending { Disconnect, HostEnds, RefusedConnect, CancelledPrompt };

class DesktopSessionEndTest : public DesktopInputTest, public ::testing::WithParamInterface<Ending> {
 protected:
  // No pixel of the host's desktop is left in the window.
  bool HostScreenGone(std::chrono::milliseconds limit = kWait) {
    return user_->WaitForScreen(
        [&](const graphics::Image& shot) {
          const Geometry w = user_->WindowGeometry();
          for (int32_t y = w.y; y < std::min(shot.Height(), w.y + w.height); y += 4)
            for (int32_t x = w.x; x < std::min(shot.Width(), w.x + w.width); x += 4)
              if (Same(shot.PixelAt(x, y), kDesktop)) return false;
          return true;
        },
        limit);
  }
};

TEST_P(DesktopSessionEndTest, ReturnsToTheListsAndTheWindowLivesOn) {
  const Ending ending = GetParam();
  switch (ending) {
    case Ending::Disconnect: {
      Start({});
      ASSERT_TRUE(Press(std::string(remote_screen_text::kDisconnectTitle))) << user_->Transcript();
      EXPECT_TRUE(user_->WaitForHostLine("session ended cleanly", kWait)) << user_->Transcript();
      break;
    }
    case Ending::HostEnds:
      Start({"--end-after", "3000"});
      ASSERT_TRUE(user_->WaitForKorviLine("alert: Session ended: The host ended the session.", kWait))
          << user_->Transcript();
      // The line is written as the alert is asked; its dialog takes the
      // keyboard a moment later, so Return is pressed until it is answered.
      for (const auto deadline = std::chrono::steady_clock::now() + kWait; std::chrono::steady_clock::now() < deadline;) {
        user_->Key("Return");
        if (HostScreenGone(std::chrono::seconds(3))) break;
      }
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
      // The line is written as the alert is asked; its dialog takes the
      // keyboard a moment later (this test reads no accessibility tree to
      // see it come), so the answer waits that moment.
      std::this_thread::sleep_for(std::chrono::seconds(2));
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
  user_->Key("alt+1");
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
