/*
 * Drives the busy overlay through its public calls and checks what its view, spinner and labels
 * hold afterwards. The fixture builds a new loop, overlay, screen controller and 375 by 667 window
 * for each test. Only the centring test puts the overlay into a window, through ShowOverScreen;
 * the others use the bare controller, so they also cover calls made before there is a superview.
 */
#include <gtest/gtest.h>

#include <memory>

#include "CommonControls/busy/BusyView.h"
#include "CommonControls/busy/BusyViewController.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/Window.h"

namespace korvi {
namespace {

class BusyViewControllerTest : public ::testing::Test {
 protected:
  // Runs after the members below are built. Device::Current() is shared, so it is reset rather
  // than left as an earlier test had it.
  BusyViewControllerTest() { ui::Device::Current().Reset(); }

  // Puts the overlay over a screen controller in a shown window.
  void ShowOverScreen() {
    window->SetRootViewController(screen);
    window->MakeKeyAndVisible();
    screen->AddChild(busy);
    screen->GetView().AddSubview(busy->ViewPtr());
    // Drains the loop, so that work queued by showing the window is done before a test reads
    // positions.
    loop.RunUntilIdle();
  }

  // Declared first, so it is built before the controllers and the window and destroyed after them.
  ui::MainLoop loop;
  std::shared_ptr<BusyViewController> busy = std::make_shared<BusyViewController>();
  std::shared_ptr<ui::ViewController> screen = std::make_shared<ui::ViewController>();
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect(0, 0, 375, 667));
};

TEST_F(BusyViewControllerTest, LoadsHiddenWithItsOutletsAndRoundedBorder) {
  ui::View& view = busy->GetView();
  EXPECT_TRUE(view.Hidden());
  ASSERT_NE(dynamic_cast<BusyView*>(&view), nullptr);
  EXPECT_EQ(view.Layer().corner_radius, 10);
  EXPECT_EQ(view.Layer().border_width, 1);
  ASSERT_NE(busy->ActivityIndicator(), nullptr);
  ASSERT_NE(busy->ProgressTextDisplay(), nullptr);
  ASSERT_NE(busy->SubheaderDisplay(), nullptr);
  ASSERT_NE(busy->ExtraInfoDisplay(), nullptr);
  EXPECT_FALSE(busy->ActivityIndicator()->IsAnimating());
}

TEST_F(BusyViewControllerTest, HideBeforeShowIsSafeAndShowHideToggleBoth) {
  // The first call on a new controller, made before the test has asked for its view.
  busy->HideBusy();
  EXPECT_TRUE(busy->GetView().Hidden());
  EXPECT_FALSE(busy->ActivityIndicator()->IsAnimating());

  busy->ShowBusy();
  EXPECT_FALSE(busy->GetView().Hidden());
  EXPECT_TRUE(busy->ActivityIndicator()->IsAnimating());

  busy->HideBusy();
  EXPECT_TRUE(busy->GetView().Hidden());
  EXPECT_FALSE(busy->ActivityIndicator()->IsAnimating());
}

TEST_F(BusyViewControllerTest, TextsGoToTheirLines) {
  busy->SetSubheader("Connecting");
  busy->SetProgressText("host.example");
  busy->SetExtraInfo("step 2");
  EXPECT_EQ(busy->SubheaderDisplay()->Text(), "Connecting");
  EXPECT_EQ(busy->ProgressTextDisplay()->Text(), "host.example");
  EXPECT_EQ(busy->ExtraInfoDisplay()->Text(), "step 2");
}

TEST_F(BusyViewControllerTest, CentredOnLayoutAndAgainAfterRotation) {
  ShowOverScreen();
  // Half of 375 by 667.
  EXPECT_EQ(busy->GetView().Center(), (ui::Point{187.5, 333.5}));

  // Turned without a new ShowBusy: the panel is centred in the turned screen.
  window->RotateBySystem(ui::InterfaceOrientation::LandscapeRight);
  // The turned screen is 667 by 375, so the two halves change places.
  EXPECT_EQ(busy->GetView().Center(), (ui::Point{333.5, 187.5}));
  EXPECT_TRUE(busy->GetView().Hidden());
}

TEST_F(BusyViewControllerTest, ReleasingTheOutletsLeavesTheControllerUsable) {
  // Loads the view first; otherwise the null checks below would pass on outlets that had never
  // been set.
  busy->GetView();
  busy->ReleaseOutlets();
  EXPECT_EQ(busy->ActivityIndicator(), nullptr);
  EXPECT_EQ(busy->SubheaderDisplay(), nullptr);
  busy->ShowBusy();
  busy->SetProgressText("still safe");
  busy->HideBusy();
  EXPECT_TRUE(busy->GetView().Hidden());
}

}  // namespace
}  // namespace korvi
