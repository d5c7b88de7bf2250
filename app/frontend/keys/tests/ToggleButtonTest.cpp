// The latching button and the accessory bar above the system keyboard.
#include "app/frontend/keys/ToggleButton.h"

#include <gtest/gtest.h>

#include "app/frontend/keys/KeyStrokeSender.h"
#include "app/frontend/keys/KeyboardAccessoryView.h"
#include "testsupport/StrokeCapture.h"
#include "foundation/core/KorviError.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/ValueControls.h"

namespace korvi {
namespace {

using S = StrokeCapture;

// The constructor body runs after every member is initialised, so button and toggled already exist
// when the subscription is made.
class ToggleButtonTest : public ::testing::Test {
 protected:
  ToggleButtonTest() {
    subscription = button->Toggled.Subscribe([this](const NoArgs&) { ++toggled; });
  }
  ui::MainLoop loop;
  std::shared_ptr<ToggleButton> button = std::make_shared<ToggleButton>();
  int toggled = 0;
  Subscription subscription;
};

// A button that has not been touched shows its normal colour in the layer. The on colour is only
// stored, so it can be read before the button has been latched.
TEST_F(ToggleButtonTest, StartsOffBlackAndRounded) {
  EXPECT_FALSE(button->IsOn());
  EXPECT_EQ(button->BackgroundColor(), ui::Color::Black());
  EXPECT_EQ(button->LayerColor(), ui::Color::Black());
  EXPECT_EQ(button->OnBackgroundColor(), (ui::Color{1.0, 0.729, 0.0, 1}));
  EXPECT_EQ(button->Layer().corner_radius, 8);
  EXPECT_FALSE(button->ImagesInUse());
}

// The layer passes through three colours in one touch: the pressed colour while the finger is
// down, then the on or normal colour once the latch has flipped. Two complete touches bring the
// latch back to off and leave the count at 2.
TEST_F(ToggleButtonTest, EachTouchFlipsTheLatchAndThePressedColourShowsWhileDown) {
  ASSERT_TRUE(button->TouchDownByUser());
  EXPECT_EQ(button->LayerColor(), button->PressedBackgroundColor());
  ASSERT_TRUE(button->TouchUpByUser(true));
  EXPECT_TRUE(button->IsOn());
  EXPECT_EQ(button->LayerColor(), button->OnBackgroundColor());
  // A touch that ends outside still flips it.
  ASSERT_TRUE(button->TouchDownByUser());
  ASSERT_TRUE(button->TouchUpByUser(false));
  EXPECT_FALSE(button->IsOn());
  EXPECT_EQ(button->LayerColor(), ui::Color::Black());
  EXPECT_EQ(toggled, 2);
}

TEST_F(ToggleButtonTest, CancelledTouchKeepsTheLatchButStillRaisesToggled) {
  button->SetIsOn(true);
  // Setting the counter back to zero after SetIsOn means the single raise expected below can only
  // come from the cancelled touch.
  toggled = 0;
  ASSERT_TRUE(button->TouchDownByUser());
  ASSERT_TRUE(button->CancelTouchByUser());
  EXPECT_TRUE(button->IsOn());
  EXPECT_EQ(button->LayerColor(), button->OnBackgroundColor());
  EXPECT_EQ(toggled, 1);
}

// The layer paints one of two stored colours, chosen by the latch. Green, set while off, appears
// only after SetIsOn(true); white, set while on, is stored as the background but leaves the layer
// green.
TEST_F(ToggleButtonTest, ColourChangesRepaintOnlyTheStateShown) {
  const ui::Color red{1, 0, 0, 1}, green{0, 1, 0, 1};
  button->SetOnBackgroundColor(green);
  EXPECT_EQ(button->LayerColor(), ui::Color::Black());
  button->SetBackgroundColor(red);
  EXPECT_EQ(button->LayerColor(), red);
  button->SetIsOn(true);
  EXPECT_EQ(button->LayerColor(), green);
  button->SetBackgroundColor(ui::Color::White());
  EXPECT_EQ(button->LayerColor(), green);
  EXPECT_EQ(button->BackgroundColor(), ui::Color::White());
}

TEST_F(ToggleButtonTest, OnImageShowsWhileLatched) {
  const ui::Image off{"Off", {}}, on{"On", {}};
  button->SetImage(off);
  button->SetImage(on, ToggleButton::kOnImageState);
  EXPECT_TRUE(button->ImagesInUse());
  button->SetIsOn(true);
  EXPECT_EQ(button->GetImage(), on);
  button->SetIsOn(false);
  EXPECT_EQ(button->GetImage(), off);
  // Without an on image a latched button keeps its normal image.
  auto plain = std::make_shared<ToggleButton>();
  plain->SetImage(off);
  plain->SetIsOn(true);
  EXPECT_EQ(plain->GetImage(), off);
}

// host is declared ahead of sender because sender is built from host.controller, and members are
// initialised in declaration order.
class KeyboardAccessoryViewTest : public ::testing::Test {
 protected:
  KeyboardAccessoryViewTest() {
    bar->SetInputController(&host.controller);
    sender.AddSource(bar);
  }
  ui::MainLoop loop;
  StrokeCapture host;
  KeyStrokeSender sender{host.controller};
  std::shared_ptr<KeyboardAccessoryView> bar = KeyboardAccessoryView::Load();
  KeyCodeMap map;
};

// The taps run Windows, Shift, Control while the expected list runs Control, Shift, Windows, so a
// list kept in tap order would fail here. A second tap on Shift clears its latch and gives the
// button the bar's own colour again.
TEST_F(KeyboardAccessoryViewTest, LatchesListInFixedOrderAndShowOnTheButtons) {
  ASSERT_TRUE(bar->WindowsButton->Tap());
  ASSERT_TRUE(bar->ShiftButton->Tap());
  ASSERT_TRUE(bar->ControlButton->Tap());
  EXPECT_EQ(bar->LatchedKeys(),
            (std::vector<SpecialKey>{SpecialKey::LeftControl, SpecialKey::LeftShift, SpecialKey::LeftWindows}));
  EXPECT_EQ(bar->ShiftButton->BackgroundColor(), KeyboardAccessoryView::LatchedColor());
  ASSERT_TRUE(bar->ShiftButton->Tap());
  EXPECT_FALSE(bar->ShiftLatched);
  EXPECT_EQ(bar->ShiftButton->BackgroundColor(), bar->BackgroundColor());
}

// Control (17) and Alt (18) go down before the key (67) and come up after it in the same order,
// not in reverse. Afterwards the bar holds no latch, so a further stroke would have to be latched
// anew.
TEST_F(KeyboardAccessoryViewTest, ALatchOnTheBarIsHeldAroundTheNextStrokeThenReleased) {
  ASSERT_TRUE(bar->ControlButton->Tap());
  ASSERT_TRUE(bar->AltButton->Tap());
  sender.SendKey(map.GetKeyCode(U'c'));
  EXPECT_EQ(host.TakeMessages(), (std::vector<ReceivedInput>{S::Down(17, 0x1D), S::Down(18, 0x38), S::Down(67, 0x2E),
                                                             S::Up(67, 0x2E), S::Up(17, 0x1D), S::Up(18, 0x38)}));
  EXPECT_TRUE(bar->LatchedKeys().empty());
  EXPECT_EQ(bar->ControlButton->BackgroundColor(), bar->BackgroundColor());
}

// The expected messages hold only the menu key's down and up: no Control stroke surrounds them
// although Control is latched, and that latch is still set afterwards.
TEST_F(KeyboardAccessoryViewTest, MenuSendsTheAppsKeyAloneAndLeavesLatchesSet) {
  ASSERT_TRUE(bar->ControlButton->Tap());
  ASSERT_TRUE(bar->MenuButton->Tap());
  EXPECT_EQ(host.TakeMessages(), (std::vector<ReceivedInput>{S::Down(93, 0x15D), S::Up(93, 0x15D)}));
  EXPECT_TRUE(bar->ControlLatched);
  // With no input controller the tap itself still succeeds, but nothing reaches the host.
  bar->SetInputController(nullptr);
  ASSERT_TRUE(bar->MenuButton->Tap());
  EXPECT_TRUE(host.TakeMessages().empty());
}

// The action accepts any control by its signature, so a wrong sender shows up only at run time, as
// an InvalidCastError.
TEST_F(KeyboardAccessoryViewTest, KeyActionFromSomethingOtherThanAButtonIsRefused) {
  ui::Switch notAButton;
  EXPECT_THROW(bar->KeyPressAction(notAButton), InvalidCastError);
}

}  // namespace
}  // namespace korvi
