#include <gtest/gtest.h>

#include <vector>

#include "app/desktop/presenting/PhysicalKeyInput.h"

namespace korvi {
namespace {

struct Sent {
  bool release;
  int32_t scanCode;
  int32_t virtualKey;
  bool operator==(const Sent&) const = default;
};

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
  EXPECT_FALSE(input.Released(kHwE));
  EXPECT_FALSE(input.Released(kHwA));
  EXPECT_FALSE(input.Pressed(1, PhysicalKey::Named(static_cast<SpecialKey>(kSpecialKeyCount))));
  EXPECT_TRUE(sent.empty());
}

TEST_F(PhysicalKeyInputTest, RepeatsKeepTheFirstCodeAndOneReleaseEndsThem) {
  input.Pressed(kHwA, PhysicalKey::Typing(U'a'));
  input.Pressed(kHwA, PhysicalKey::Typing(U'A'));
  input.Released(kHwA);
  const KeyCode a = map.GetKeyCode(U'a');
  EXPECT_EQ(sent, (std::vector<Sent>{{false, a.ScanCode, a.VirtualKey},
                                     {false, a.ScanCode, a.VirtualKey},
                                     {true, a.ScanCode, a.VirtualKey}}));
}

TEST_F(PhysicalKeyInputTest, LosingTheKeyboardReleasesWhatIsDownInPressOrder) {
  input.Pressed(kHwLeft, PhysicalKey::Named(SpecialKey::Left));
  input.Pressed(kHwShift, PhysicalKey::Named(SpecialKey::LeftShift));
  input.Pressed(kHwA, PhysicalKey::Typing(U'a'));
  input.Released(kHwShift);
  sent.clear();
  input.ReleaseAll();
  const KeyCode left = map.GetKeyCode(SpecialKey::Left), a = map.GetKeyCode(U'a');
  EXPECT_EQ(sent, (std::vector<Sent>{{true, left.ScanCode, left.VirtualKey}, {true, a.ScanCode, a.VirtualKey}}));
  EXPECT_EQ(input.KeysDown(), 0u);
}

}  // namespace
}  // namespace korvi
