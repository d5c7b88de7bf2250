/*
 * Checks which key codes PhysicalKeyInput hands to its sink, and in what order, for presses,
 * repeats, releases, a lost keyboard and a held-back Control. The fixture's sink appends to a
 * list, which the tests compare whole, so a missing, extra or misplaced event fails. Expected
 * codes come from the same key tables the input reads, or are given outright where a test passes
 * its own KeyCode.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/desktop/presenting/PhysicalKeyInput.h"

namespace korvi {
namespace {

// One call of the sink as plain values; the defaulted comparison lets whole vectors be compared in
// one expectation.
struct Sent {
  bool release;
  int32_t scanCode;
  int32_t virtualKey;
  bool operator==(const Sent&) const = default;
};

// The input refers to the map and its sink writes to sent, so both are declared before it and
// destroyed after it.
class PhysicalKeyInputTest : public ::testing::Test {
 protected:
  KeyCodeMap map;
  std::vector<Sent> sent;
  PhysicalKeyInput input{map, [this](bool release, const KeyCode& code) {
                           sent.push_back({release, code.ScanCode, code.VirtualKey});
                         }};
};

constexpr uint32_t kHwShift = 50, kHwOne = 10, kHwA = 38, kHwLeft = 113, kHwE = 26;

TEST_F(PhysicalKeyInputTest, KeysGoDownAndUpWithTheTablesCodes) {
  EXPECT_TRUE(input.Pressed(kHwShift, PhysicalKey::Named(SpecialKey::LeftShift)));
  EXPECT_TRUE(input.Pressed(kHwOne, PhysicalKey::Typing(U'1')));
  // Shift comes up first; the key's release still names the key it pressed.
  EXPECT_TRUE(input.Released(kHwShift));
  // The release carries only the hardware code, so the code sent must come from what was
  // remembered at the press.
  EXPECT_TRUE(input.Released(kHwOne));
  const KeyCode shift = map.GetKeyCode(SpecialKey::LeftShift);
  const KeyCode one = map.GetKeyCode(U'1');
  EXPECT_EQ(sent, (std::vector<Sent>{{false, shift.ScanCode, shift.VirtualKey},
                                     {false, one.ScanCode, one.VirtualKey},
                                     {true, shift.ScanCode, shift.VirtualKey},
                                     {true, one.ScanCode, one.VirtualKey}}));
  EXPECT_EQ(input.KeysDown(), 0u);
}

TEST_F(PhysicalKeyInputTest, KeysWithoutCodesAndStrayReleasesSendNothing) {
  EXPECT_FALSE(input.Pressed(kHwE, PhysicalKey::Typing(U'\u00E9')));
  // The refused press must not have been remembered, or this release would report a key that was
  // down.
  EXPECT_FALSE(input.Released(kHwE));
  EXPECT_FALSE(input.Released(kHwA));
  // The count itself, cast to a key, stands for a named key the tables have no code for.
  EXPECT_FALSE(input.Pressed(1, PhysicalKey::Named(static_cast<SpecialKey>(kSpecialKeyCount))));
  EXPECT_TRUE(sent.empty());
}

TEST_F(PhysicalKeyInputTest, RepeatsKeepTheFirstCodeAndOneReleaseEndsThem) {
  input.Pressed(kHwA, PhysicalKey::Typing(U'a'));
  // The same hardware key now types another character, yet the repeat must send the code found for
  // 'a'.
  input.Pressed(kHwA, PhysicalKey::Typing(U'A'));
  input.Released(kHwA);
  const KeyCode a = map.GetKeyCode(U'a');
  EXPECT_EQ(sent, (std::vector<Sent>{{false, a.ScanCode, a.VirtualKey},
                                     {false, a.ScanCode, a.VirtualKey},
                                     {true, a.ScanCode, a.VirtualKey}}));
}

// Left goes down before A although its hardware code is larger (113 against 38), so releasing in
// the order of the codes would fail. Shift, already up, must not be released a second time.
TEST_F(PhysicalKeyInputTest, LosingTheKeyboardReleasesWhatIsDownInPressOrder) {
  input.Pressed(kHwLeft, PhysicalKey::Named(SpecialKey::Left));
  input.Pressed(kHwShift, PhysicalKey::Named(SpecialKey::LeftShift));
  input.Pressed(kHwA, PhysicalKey::Typing(U'a'));
  input.Released(kHwShift);
  // Drops the presses and Shift's release, leaving only what ReleaseAll sends.
  sent.clear();
  input.ReleaseAll();
  const KeyCode left = map.GetKeyCode(SpecialKey::Left), a = map.GetKeyCode(U'a');
  EXPECT_EQ(sent, (std::vector<Sent>{{true, left.ScanCode, left.VirtualKey}, {true, a.ScanCode, a.VirtualKey}}));
  EXPECT_EQ(input.KeysDown(), 0u);
}

// Control waits until a key or button needs it, so a window shortcut
// (ctrl with plus, or the wheel) never reaches the host as a stray Control.
TEST_F(PhysicalKeyInputTest, ControlGoesOutOnlyWithWhatNeedsIt) {
  // Both Controls share the virtual key 17; only the scan code shows which one was sent.
  const KeyCode ctrl(0x1D, 17), rightCtrl(0x11D, 17), c(0x2E, 67);
  constexpr uint32_t kHwCtrl = 37, kHwRightCtrl = 105, kHwC = 54;
  // The defaults let Send and Swallow be written without a key, and Release with the hardware code
  // alone.
  struct Step {
    enum { Press, Release, Send, Swallow } what;
    uint32_t hardware = 0;
    KeyCode code = {};
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Sent> sent;
  };
  // In the first case Control is pressed twice, as a repeat, but goes out once, just before C.
  // After a shortcut its lone release sends nothing, yet a later C still brings Control out first.
  // In the last case the right Control (105) is pressed before the left (37), so sending by
  // hardware code would reverse them.
  const Case cases[] = {
      {"ctrl+c",
       {{Step::Press, kHwCtrl, ctrl}, {Step::Press, kHwCtrl, ctrl}, {Step::Press, kHwC, c}, {Step::Release, kHwC},
        {Step::Release, kHwCtrl}},
       {{false, 0x1D, 17}, {false, 0x2E, 67}, {true, 0x2E, 67}, {true, 0x1D, 17}}},
      {"a lone tap", {{Step::Press, kHwCtrl, ctrl}, {Step::Release, kHwCtrl}}, {{false, 0x1D, 17}, {true, 0x1D, 17}}},
      {"a zoom shortcut", {{Step::Press, kHwCtrl, ctrl}, {Step::Swallow}, {Step::Release, kHwCtrl}}, {}},
      {"ctrl+shift+equal, a zoom shortcut too",
       {{Step::Press, kHwCtrl, ctrl}, {Step::Press, kHwShift, KeyCode(0x2A, 16)}, {Step::Swallow},
        {Step::Release, kHwShift}, {Step::Release, kHwCtrl}},
       {}},
      {"shift alone goes at once",
       {{Step::Press, kHwShift, KeyCode(0x2A, 16)}, {Step::Release, kHwShift}},
       {{false, 0x2A, 16}, {true, 0x2A, 16}}},
      {"a shortcut, then ctrl+c",
       {{Step::Press, kHwCtrl, ctrl}, {Step::Swallow}, {Step::Press, kHwC, c}, {Step::Release, kHwC},
        {Step::Release, kHwCtrl}},
       {{false, 0x1D, 17}, {false, 0x2E, 67}, {true, 0x2E, 67}, {true, 0x1D, 17}}},
      {"ctrl+click, both controls in press order",
       {{Step::Press, kHwRightCtrl, rightCtrl}, {Step::Press, kHwCtrl, ctrl}, {Step::Send}, {Step::Release, kHwCtrl},
        {Step::Release, kHwRightCtrl}},
       {{false, 0x11D, 17}, {false, 0x1D, 17}, {true, 0x1D, 17}, {true, 0x11D, 17}}},
  };
  // All cases run on one input, so a key left down by one would leak into the next; the KeysDown
  // check at the end catches that.
  for (const Case& test : cases) {
    sent.clear();
    for (const Step& step : test.steps) {
      switch (step.what) {
        case Step::Press: input.Pressed(step.hardware, step.code); break;
        case Step::Release: input.Released(step.hardware); break;
        case Step::Send: input.SendHeld(); break;
        case Step::Swallow: input.SwallowHeld(); break;
      }
    }
    EXPECT_EQ(sent, test.sent) << test.name;
    EXPECT_EQ(input.KeysDown(), 0u) << test.name;
  }
}

// The host never saw this Control go down, so ReleaseAll must send neither a late press nor a
// release without one.
TEST_F(PhysicalKeyInputTest, LosingTheKeyboardWithControlHeldBackSendsNothingOfIt) {
  input.Pressed(37, KeyCode(0x1D, 17));
  input.ReleaseAll();
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace korvi
