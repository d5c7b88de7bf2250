/*
 * Checks the alert inside a window and navigation controller, comparing frames, focus and insets
 * with values worked out from the layout rules. The fixture puts the controller on screen; the
 * tests build alerts through Make, mostly show them with ShowAndLayOut, and then compare state.
 * Make logs the dismissals of its alerts into one vector, so a test sees both which button was
 * reported and how often. Text heights are measured instead of written down, which keeps the
 * expected frames independent of the font.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommonControls/alert/AlertAppearance.h"
#include "CommonControls/alert/KorviAlertView.h"
#include "foundation/core/KorviError.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"

namespace korvi {
namespace {

using ui::Rect;

constexpr double kScreenW = 375;
constexpr double kScreenH = 667;

// Members are destroyed in reverse order, so the subscriptions go before the vector their
// callbacks write to. The fixture also owns parent, which the alerts hold only as a bare pointer.
class KorviAlertViewTest : public ::testing::Test {
 protected:
  KorviAlertViewTest() {
    ui::Device::Current().Reset();
    parent = std::make_shared<ui::ViewController>();
    nav = std::make_shared<ui::NavigationController>(parent);
    window = std::make_shared<ui::Window>(Rect(0, 0, kScreenW, kScreenH));
    window->SetRootViewController(nav);
    window->MakeKeyAndVisible();
    loop.RunUntilIdle();
  }

  // The alert is not shown yet, so a test can set texts or check the focus first.
  std::shared_ptr<KorviAlertView> Make(std::optional<std::string> title, std::optional<std::string> message,
                                       std::optional<std::string> cancel,
                                       std::optional<std::vector<std::string>> others, int32_t style = 0) {
    auto alert = std::make_shared<KorviAlertView>(title, message, cancel, others, style, parent.get());
    subscriptions.push_back(alert->Dismissed.Subscribe([this](const int32_t& i) { dismissed.push_back(i); }));
    return alert;
  }

  void ShowAndLayOut(KorviAlertView& alert) {
    alert.Show();
    // Running the loop lets the pending layout happen before any frame is read.
    loop.RunUntilIdle();
  }

  ui::MainLoop loop;
  std::shared_ptr<ui::ViewController> parent;
  std::shared_ptr<ui::NavigationController> nav;
  std::shared_ptr<ui::Window> window;
  std::vector<int32_t> dismissed;
  std::vector<Subscription> subscriptions;
};

// The height a text takes in the alert's width.
double TextHeight(const std::string& text, const ui::Font& font, ui::Size limit) {
  return ui::MeasureText(text, font, limit).height;
}

TEST_F(KorviAlertViewTest, CoversTheParentAndCentresTheBox) {
  auto alert = Make("Title", "Message", "Cancel", std::vector<std::string>{"OK"});
  ShowAndLayOut(*alert);
  EXPECT_EQ(alert->Superview(), &parent->GetView());
  EXPECT_EQ(alert->Frame(), parent->GetView().Bounds());
  EXPECT_FALSE(alert->FirstLayout());

  const double title_h = TextHeight("Title", alert_appearance::TitleFont(), KorviAlertView::kTitleLimit);
  const double message_h = TextHeight("Message", alert_appearance::MessageFont(), KorviAlertView::kMessageLimit);
  // Top margin, the two texts each followed by 10, then the button row: with text heights 20 and
  // 17 this is 97, and the box is 107 tall.
  const double y = 10 + title_h + 10 + message_h + 10 + 30;
  const Rect h = alert->Frame();
  EXPECT_EQ(alert->TitleLabel()->Frame(), Rect(10, 10, 280, title_h));
  EXPECT_EQ(alert->MessageLabel()->Frame(), Rect(10, 10 + title_h + 10, 280, message_h));
  EXPECT_EQ(alert->ContentBox().Frame(), Rect(h.Width() / 2 - 150, h.Height() / 3 - y / 2, 300, y + 10));
  EXPECT_EQ(alert->ContentSize(), alert->ContentBox().Frame().size);
  EXPECT_FALSE(nav->Bar().UserInteractionEnabled());
}

TEST_F(KorviAlertViewTest, ButtonRowsByButtonCount) {
  struct Case {
    std::optional<std::string> cancel;
    std::vector<std::string> others;
    std::vector<Rect> frames;  // cancel first when present, then the others, relative to the first row's y
  };
  const Case cases[] = {
      {"Cancel", {"OK"}, {{10, 0, 140, 30}, {150, 0, 140, 30}}},
      {"Cancel", {"Retry", "Details"}, {{10, 0, 280, 30}, {10, 30, 280, 30}, {10, 60, 280, 30}}},
      {"Cancel", {}, {{10, 0, 280, 30}}},
      // Without a cancel title the alert stacks the buttons it has.
      {std::nullopt, {"OK"}, {{10, 0, 280, 30}}},
      {std::nullopt, {"Yes", "No"}, {{10, 0, 280, 30}, {10, 30, 280, 30}}},
      {std::nullopt, {}, {}},
  };
  for (const auto& c : cases) {
    // With no title or message the first button row starts right at the top margin, which is the
    // 10 added to each expected y below.
    auto alert = Make(std::nullopt, std::nullopt, c.cancel, c.others);
    ShowAndLayOut(*alert);
    std::vector<ui::Button*> buttons;
    if (alert->CancelButton()) buttons.push_back(alert->CancelButton());
    for (const auto& b : alert->OtherButtons()) buttons.push_back(b.get());
    ASSERT_EQ(buttons.size(), c.frames.size()) << c.others.size();
    // Starts at the top margin so that the case without buttons works too: its box is 10 + 10 = 20
    // tall. Three stacked rows end at 100, so that box is 110.
    double rows_bottom = 10;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      EXPECT_EQ(buttons[i]->Frame(), c.frames[i].Offset(0, 10)) << "button " << i << " of " << c.frames.size();
      rows_bottom = std::max(rows_bottom, buttons[i]->Frame().MaxY());
    }
    EXPECT_EQ(alert->ContentBox().Frame().Height(), rows_bottom + 10);
    // Index 0 is accepted even in the cases without a cancel button; it takes this alert off the
    // parent before the next one is shown.
    alert->DismissWithButtonIndex(0);
  }
}

// Follows one alert through two showings: one report for each, kept in order.
TEST_F(KorviAlertViewTest, ButtonsReportTheirIndexOnce) {
  auto alert = Make("T", std::nullopt, "Cancel", std::vector<std::string>{"One", "Two"});
  ShowAndLayOut(*alert);
  ASSERT_TRUE(alert->OtherButtons()[1]->Tap());
  EXPECT_EQ(dismissed, std::vector<int32_t>{2});
  EXPECT_EQ(alert->Superview(), nullptr);
  EXPECT_TRUE(nav->Bar().UserInteractionEnabled());

  // A second tap that reaches the detached alert reports nothing more.
  alert->CancelButton()->Tap();
  EXPECT_EQ(dismissed, std::vector<int32_t>{2});

  // Show clears the dismissed flag, so the same alert reports again: 2 from "Two", then 0 from
  // cancel.
  ShowAndLayOut(*alert);
  ASSERT_TRUE(alert->CancelButton()->Tap());
  EXPECT_EQ(dismissed, (std::vector<int32_t>{2, 0}));
}

TEST_F(KorviAlertViewTest, CredentialStyleFocusesTheFirstEmptyField) {
  auto alert = Make("Sign in", std::nullopt, "Cancel", std::vector<std::string>{"OK"}, kAlertStyleCredentials);
  // The focus is claimed in the constructor, through SetStyle, before the alert is on screen.
  EXPECT_TRUE(alert->UserNameField().IsFirstResponder());
  alert->SetUserName("alice");
  EXPECT_TRUE(alert->PasswordField().IsFirstResponder());
  EXPECT_FALSE(alert->UserNameField().IsFirstResponder());

  ShowAndLayOut(*alert);
  EXPECT_FALSE(alert->UserNameField().Hidden());
  EXPECT_FALSE(alert->PasswordField().Hidden());
  EXPECT_TRUE(alert->PasswordField().SecureTextEntry());
  EXPECT_EQ(alert->PasswordField().Frame().Y(), alert->UserNameField().Frame().MaxY());
  EXPECT_EQ(alert->UserName(), "alice");
}

TEST_F(KorviAlertViewTest, PlainStyleKeepsTheFieldsHidden) {
  auto alert = Make("T", "M", "Cancel", std::nullopt, kAlertStylePlain);
  ShowAndLayOut(*alert);
  EXPECT_TRUE(alert->UserNameField().Hidden());
  EXPECT_TRUE(alert->PasswordField().Hidden());
  // The plain style must leave the focus alone: no hidden field may hold it.
  EXPECT_EQ(ui::View::CurrentFirstResponder(), nullptr);
}

TEST_F(KorviAlertViewTest, ReturnKeyMovesOnAndSubmits) {
  auto alert = Make("Sign in", std::nullopt, "Cancel", std::vector<std::string>{"OK"}, kAlertStyleCredentials);
  ShowAndLayOut(*alert);
  EXPECT_TRUE(alert->UserNameField().TypeByUser("bob"));
  EXPECT_TRUE(alert->UserNameField().PressReturnByUser());
  EXPECT_TRUE(alert->PasswordField().IsFirstResponder());
  EXPECT_TRUE(dismissed.empty());

  EXPECT_TRUE(alert->PasswordField().TypeByUser("secret"));
  EXPECT_TRUE(alert->PasswordField().PressReturnByUser());
  // 1 is the tag of "OK", the first other button, so the return key and a tap report alike.
  EXPECT_EQ(dismissed, std::vector<int32_t>{1});
  // The text survives the dismissal, so the credentials can still be read once the alert is
  // detached.
  EXPECT_EQ(alert->Password(), "secret");
  EXPECT_EQ(alert->Superview(), nullptr);
}

// The return key must not fall back to cancel: with no other button nothing is reported and the
// alert stays up.
TEST_F(KorviAlertViewTest, ReturnInThePasswordFieldWithoutOtherButtonsDoesNothing) {
  auto alert = Make("Sign in", std::nullopt, "Cancel", std::nullopt, kAlertStyleCredentials);
  ShowAndLayOut(*alert);
  EXPECT_TRUE(alert->PasswordField().PressReturnByUser());
  EXPECT_TRUE(dismissed.empty());
  EXPECT_EQ(alert->Superview(), &parent->GetView());
}

TEST_F(KorviAlertViewTest, LongMessageKeepsTheBoxTopAtZero) {
  std::string message;
  for (int i = 0; i < 400; ++i) message += "word ";
  auto alert = Make("Title", message, "Cancel", std::vector<std::string>{"OK"});
  ShowAndLayOut(*alert);
  // Held within the limit: as many whole lines as fit in 500 points.
  const double line = ui::LineHeight(alert_appearance::MessageFont());
  EXPECT_LE(alert->MessageLabel()->Frame().Height(), 500);
  EXPECT_GT(alert->MessageLabel()->Frame().Height(), 500 - line);
  const Rect box = alert->ContentBox().Frame();
  EXPECT_GT(box.Height(), kScreenH * 2 / 3);
  // With y above 500 its half passes 250, while a third of the alert's height is at most 667 / 3,
  // about 222, so the top would be negative and is held at 0.
  EXPECT_EQ(box.Y(), 0);
  EXPECT_EQ(alert->ContentSize(), box.size);
}

TEST_F(KorviAlertViewTest, SwitchRowOnlyWithACaption) {
  auto plain = Make("T", std::nullopt, "Cancel", std::vector<std::string>{"OK"});
  ShowAndLayOut(*plain);
  const double plain_height = plain->ContentBox().Frame().Height();
  EXPECT_TRUE(plain->OptionSwitch().Hidden());
  EXPECT_TRUE(plain->OptionCaption().Hidden());
  EXPECT_EQ(plain->OptionCaptionText(), "");
  plain->DismissWithButtonIndex(0);

  auto with = Make("T", std::nullopt, "Cancel", std::vector<std::string>{"OK"});
  with->SetOptionCaptionText("Remember me");
  ShowAndLayOut(*with);
  // One 30-point row plus the 10 points of spacing after it.
  EXPECT_EQ(with->ContentBox().Frame().Height(), plain_height + 40);
  EXPECT_FALSE(with->OptionSwitch().Hidden());
  const Rect sw = with->OptionSwitch().Frame();
  EXPECT_EQ(sw.X(), 10);
  EXPECT_EQ(sw.Height(), 30);
  // The caption gets what the switch and a 10-point gap leave of the 280.
  EXPECT_EQ(with->OptionCaption().Frame(), Rect(10 + sw.Width() + 10, sw.Y(), 280 - sw.Width() - 10, 30));
  EXPECT_FALSE(with->OptionOn());
  EXPECT_TRUE(with->OptionSwitch().ToggleByUser());
  EXPECT_TRUE(with->OptionOn());
}

TEST_F(KorviAlertViewTest, KeyboardRaisesTheBottomInsetAndHidingRestoresIt) {
  auto alert = Make("Sign in", std::nullopt, "Cancel", std::vector<std::string>{"OK"}, kAlertStyleCredentials);
  ShowAndLayOut(*alert);
  const Rect box = alert->ContentBox().Frame();
  const double free = alert->Frame().Height() - box.MaxY();
  EXPECT_EQ(alert->ContentInset(), (ui::EdgeInsets{0, 0, free, 0}));

  const Rect keyboard(0, kScreenH - 400, kScreenW, 400);  // taller than the space below the box
  // With a keyboard that fits below the box the inset would stay at free, and the check below
  // would not reach the other branch.
  ASSERT_GT(keyboard.Height(), free);
  ui::PostKeyboardWillShow(keyboard);
  EXPECT_EQ(alert->KeyboardFrame(), keyboard);
  // Checked without running the loop, since the alert sets its insets while handling the
  // notification. With 300 points free the bottom would be 400 + 100 = 500.
  EXPECT_EQ(alert->ContentInset(), (ui::EdgeInsets{0, 0, 400 + (400 - free), 0}));
  EXPECT_EQ(alert->ScrollIndicatorInsets(), alert->ContentInset());

  ui::PostKeyboardWillHide();
  // The stored frame must be cleared too, or a later rotation would still count the keyboard.
  EXPECT_EQ(alert->KeyboardFrame(), Rect());
  EXPECT_EQ(alert->ContentInset(), (ui::EdgeInsets{0, 0, free, 0}));
}

TEST_F(KorviAlertViewTest, DarkAppearanceFollowsTheParent) {
  // Set before Make, because the alert reads the parent's style once, in its constructor.
  parent->SetOverrideInterfaceStyle(ui::UserInterfaceStyle::Dark);
  auto dark = Make("T", std::nullopt, "Cancel", std::nullopt);
  EXPECT_EQ(dark->ContentBox().BackgroundColor(), alert_appearance::BoxColor(true));
  EXPECT_EQ(dark->UserNameField().BackgroundColor(), alert_appearance::FieldColor(true));
  parent->SetOverrideInterfaceStyle(std::nullopt);
  auto light = Make("T", std::nullopt, "Cancel", std::nullopt);
  EXPECT_EQ(light->ContentBox().BackgroundColor(), alert_appearance::BoxColor(false));
  EXPECT_EQ(light->BackgroundColor(), (ui::Color{0, 0, 0, 0.3}));
  EXPECT_EQ(light->ContentBox().Layer().corner_radius, 8);
}

TEST_F(KorviAlertViewTest, RotationPlacesTheBoxAgain) {
  auto alert = Make("T", "M", "Cancel", std::vector<std::string>{"OK"});
  ShowAndLayOut(*alert);
  window->RotateBySystem(ui::InterfaceOrientation::LandscapeLeft);
  loop.RunUntilIdle();
  // Landscape swaps the sides, and the navigation bar takes its height from the parent's view. The
  // middle is then 667 / 2 = 333.5, so the 300-point box starts at 183.5.
  EXPECT_EQ(alert->Frame().size, (ui::Size{kScreenH, kScreenW - ui::NavigationBar::kHeight}));
  EXPECT_EQ(alert->ContentBox().Frame().MidX(), kScreenH / 2);
}

TEST_F(KorviAlertViewTest, RefusesAMissingParent) {
  auto make = [] {
    return std::make_shared<KorviAlertView>(std::string("T"), std::nullopt, std::string("Cancel"), std::nullopt, 0,
                                            nullptr);
  };
  // The constructor throws before it registers an observer, so no callback to the failed alert
  // stays behind.
  EXPECT_THROW(make(), InvalidArgumentError);
}

}  // namespace
}  // namespace korvi
