// The pointer pop-up: its right-hand modifiers as a source of the session's
// strokes, and the user's latched mouse button.
#include "app/frontend/keyboard/PointerPopupView.h"

#include <gtest/gtest.h>

#include "app/frontend/keys/KeyStrokeSender.h"
#include "app/frontend/keys/KeyboardIntercepter.h"
#include "testsupport/StrokeCapture.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/TextInput.h"

namespace korvi {
namespace {

using S = StrokeCapture;

// Joins the parts a typed character passes through: the text view hands it to the intercepter,
// which sends it through the sender, and the sender asks the pop-up for its latched modifiers.
// Tests work the two ends, the pop-up's keys and the text, and read what reached the host.
class PointerPopupViewTest : public ::testing::Test {
 protected:
  PointerPopupViewTest() {
    popup->SetKeyCodeMap(&map);
    sender.AddSource(popup);
    text->SetDelegate(intercepter.get());
  }
  // The text view was given a raw pointer, so it is cleared before the members are destroyed.
  ~PointerPopupViewTest() override { text->SetDelegate(nullptr); }

  ui::MainLoop loop;
  StrokeCapture host;
  KeyStrokeSender sender{host.controller};
  KeyCodeMap map;
  std::shared_ptr<PointerPopupView> popup = PointerPopupView::Load();
  std::shared_ptr<KeyboardIntercepter> intercepter = KeyboardIntercepter::Create(sender, map);
  std::shared_ptr<ui::TextView> text = std::make_shared<ui::TextView>();
};

TEST_F(PointerPopupViewTest, LatchedModifiersAreTheRightHandKeysInShiftControlAltOrder) {
  // The keys are tapped in the opposite order to the expected result, which shows that the order
  // is fixed and does not follow the taps.
  ASSERT_TRUE(popup->AltKey->Tap());
  ASSERT_TRUE(popup->ControlKey->Tap());
  ASSERT_TRUE(popup->ShiftKey->Tap());
  EXPECT_EQ(popup->GetKeys(), (std::vector<KeyCode>{KeyCode(0x36, 16), KeyCode(0x11D, 17), KeyCode(0x138, 18)}));
  ASSERT_TRUE(popup->ShiftKey->Tap());
  EXPECT_EQ(popup->GetKeys(), (std::vector<KeyCode>{KeyCode(0x11D, 17), KeyCode(0x138, 18)}));
}

TEST_F(PointerPopupViewTest, TypingWithControlLatchedHoldsItOnceAndReleasesTheLatch) {
  ASSERT_TRUE(popup->ControlKey->Tap());
  ASSERT_TRUE(text->TypeByUser("a"));
  // The lower-case letter is looked up as A, hence 65 and 0x1E, and brings no Shift of its own.
  // Control is the right-hand key, 0x1D + 256 = 0x11D.
  EXPECT_EQ(host.TakeMessages(), (std::vector<ReceivedInput>{S::Down(17, 0x11D), S::Down(65, 0x1E), S::Up(65, 0x1E),
                                                             S::Up(17, 0x11D)}));
  EXPECT_FALSE(popup->ControlKey->IsOn());
}

TEST_F(PointerPopupViewTest, ShiftPendingAndLatchedGoesDownOnce) {
  ASSERT_TRUE(popup->ShiftKey->Tap());
  // A capital letter needs Shift by itself while the pop-up has one latched too. The host must see
  // a single Shift down and up, and both the latch and the intercepter's pending key must be gone
  // afterwards.
  ASSERT_TRUE(text->TypeByUser("A"));
  EXPECT_EQ(host.TakeMessages(), (std::vector<ReceivedInput>{S::Down(16, 0x36), S::Down(65, 0x1E), S::Up(65, 0x1E),
                                                             S::Up(16, 0x36)}));
  EXPECT_FALSE(popup->ShiftKey->IsOn());
  EXPECT_TRUE(intercepter->PendingKeys().empty());
}

TEST_F(PointerPopupViewTest, WithoutTablesNoModifiersAreSentButTheLatchesStillEnd) {
  // Only the pop-up loses its tables. The intercepter has its own pointer to them, so the letter
  // still gets its codes.
  popup->SetKeyCodeMap(nullptr);
  ASSERT_TRUE(popup->ShiftKey->Tap());
  ASSERT_TRUE(popup->AltKey->Tap());
  EXPECT_TRUE(popup->GetKeys().empty());
  ASSERT_TRUE(text->TypeByUser("b"));
  EXPECT_EQ(host.TakeMessages(), (std::vector<ReceivedInput>{S::Down(66, 0x30), S::Up(66, 0x30)}));
  EXPECT_FALSE(popup->ShiftKey->IsOn());
  EXPECT_FALSE(popup->AltKey->IsOn());
}

TEST_F(PointerPopupViewTest, LatchedMouseButtonPrefersLeftThenRightThenMiddle) {
  EXPECT_EQ(popup->GetLatchedMouseButton(), std::nullopt);
  // Setting the state from code does not run the tap action, so several buttons can be on
  // together. Taps could not produce this, as each one releases the others.
  popup->MiddleButton->SetIsOn(true);
  EXPECT_EQ(popup->GetLatchedMouseButton(), pointer_button::kMiddle);
  popup->RightButton->SetIsOn(true);
  EXPECT_EQ(popup->GetLatchedMouseButton(), pointer_button::kRight);
  popup->LeftButton->SetIsOn(true);
  EXPECT_EQ(popup->GetLatchedMouseButton(), pointer_button::kLeft);
  popup->ReleaseMouseButtonsExcept(popup->MiddleButton.get());
  EXPECT_FALSE(popup->LeftButton->IsOn());
  EXPECT_FALSE(popup->RightButton->IsOn());
  EXPECT_TRUE(popup->MiddleButton->IsOn());
  popup->ResetMouseButtons();
  EXPECT_EQ(popup->GetLatchedMouseButton(), std::nullopt);
}

TEST_F(PointerPopupViewTest, TappingAMouseButtonMakesItTheOnlyLatchedOne) {
  ASSERT_TRUE(popup->RightButton->Tap());
  EXPECT_EQ(popup->GetLatchedMouseButton(), pointer_button::kRight);
  ASSERT_TRUE(popup->MiddleButton->Tap());
  EXPECT_EQ(popup->GetLatchedMouseButton(), pointer_button::kMiddle);
  EXPECT_FALSE(popup->RightButton->IsOn());
  // A second tap on the latched button turns it off, and no other button takes its place.
  ASSERT_TRUE(popup->MiddleButton->Tap());
  EXPECT_EQ(popup->GetLatchedMouseButton(), std::nullopt);
  // Mouse buttons are no modifiers: a stroke leaves them latched.
  ASSERT_TRUE(popup->LeftButton->Tap());
  ASSERT_TRUE(text->TypeByUser("c"));
  EXPECT_EQ(popup->GetLatchedMouseButton(), pointer_button::kLeft);
}

TEST_F(PointerPopupViewTest, ReleaseModifiersExceptKeepsOnlyTheOneNamed) {
  for (const auto& key : {popup->ShiftKey, popup->ControlKey, popup->AltKey}) key->SetIsOn(true);
  // Shift and Control are released, so the right-hand Alt is the only key left to report.
  popup->ReleaseModifiersExcept(popup->AltKey.get());
  EXPECT_EQ(popup->GetKeys(), (std::vector<KeyCode>{KeyCode(0x138, 18)}));
  popup->ReleaseModifiersExcept(nullptr);
  EXPECT_TRUE(popup->GetKeys().empty());
}

TEST_F(PointerPopupViewTest, ALatchedMouseButtonLooksPressed) {
  // The pressed image is read before latching, because a latched button shows that same image as
  // its normal one.
  const auto pressed = popup->LeftButton->GetImage(ui::ControlState::Highlighted);
  ASSERT_TRUE(pressed.has_value());
  const auto normal = popup->LeftButton->GetImage();
  EXPECT_NE(pressed, normal);
  popup->LeftButton->SetIsOn(true);
  EXPECT_EQ(popup->LeftButton->GetImage(), pressed);
  EXPECT_EQ(popup->LeftButton->LayerColor(), popup->LeftButton->BackgroundColor());
  popup->LeftButton->SetIsOn(false);
  EXPECT_EQ(popup->LeftButton->GetImage(), normal);
}

}  // namespace
}  // namespace korvi
