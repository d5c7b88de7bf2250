/*
 * Plays gestures into recognizers attached to one view and records what their actions report. A
 * recognizer moves from Possible to a deciding state, and running the main loop returns it to
 * Possible for the next gesture. When a tap requires a drag to fail, its action is held until the
 * drag decides. Tests that play a second gesture therefore run the loop in between.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/core/KorviError.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/View.h"

namespace korvi::ui {
namespace {

class GestureRecognizerTest : public ::testing::Test {
 protected:
  // Points are given in the view's own coordinates, and the view sits at (100, 50) in the root.
  // The tap logs its x position; the drag logs its state as a number, where 1 is Began and 4 is
  // Cancelled.
  GestureRecognizerTest() {
    root->AddSubview(view);
    view->AddGestureRecognizer(tap);
    view->AddGestureRecognizer(drag);
    tap->AddAction([this](GestureRecognizer& r) { seen.push_back("tap@" + std::to_string(int(r.LocationInView(view.get()).x))); });
    drag->AddAction([this](GestureRecognizer& r) { seen.push_back("drag" + std::to_string(int(r.State()))); });
  }
  MainLoop loop;
  std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 400, 400));
  std::shared_ptr<View> view = std::make_shared<View>(Rect(100, 50, 200, 200));
  std::shared_ptr<TapGestureRecognizer> tap = std::make_shared<TapGestureRecognizer>();
  std::shared_ptr<LongPressGestureRecognizer> drag = std::make_shared<LongPressGestureRecognizer>();
  std::vector<std::string> seen;
};

TEST_F(GestureRecognizerTest, TapWaitsForTheOtherToFail) {
  tap->RequireToFail(drag);
  EXPECT_FALSE(tap->TapByUser({10, 20}));  // held: the drag has not decided
  EXPECT_TRUE(seen.empty());
  // The drag's failure releases the held tap, which runs its action with the point it was given
  // earlier.
  EXPECT_TRUE(drag->Fail());
  EXPECT_EQ(seen, std::vector<std::string>{"tap@10"});
  EXPECT_EQ(tap->State(), GestureState::Ended);
}

TEST_F(GestureRecognizerTest, TapIsDroppedWhenTheOtherRecognizes) {
  tap->RequireToFail(drag);
  tap->TapByUser({10, 20});
  // Once the drag begins, the waiting tap fails and its action never runs.
  EXPECT_TRUE(drag->Fire(GestureState::Began, {10, 20}));
  EXPECT_EQ(seen, std::vector<std::string>{"drag1"});
  EXPECT_EQ(tap->State(), GestureState::Failed);
  EXPECT_TRUE(drag->Fire(GestureState::Ended, {12, 20}));
  loop.RunUntilIdle();
  EXPECT_EQ(tap->State(), GestureState::Possible);
  EXPECT_EQ(drag->State(), GestureState::Possible);
}

TEST_F(GestureRecognizerTest, TouchesEndingLeaveTheUndecidedOneFailed) {
  tap->RequireToFail(drag);
  tap->TapByUser({30, 0});
  // Running the loop ends the touches: the undecided drag counts as failed, the held tap fires,
  // and both are reset.
  loop.RunUntilIdle();
  EXPECT_EQ(seen, std::vector<std::string>{"tap@30"});
  // Ready again for the next gesture, and this time the drag has already failed.
  EXPECT_EQ(tap->State(), GestureState::Possible);
  // With the drag already failed, the tap has nothing to wait for and is recognized at once.
  drag->Fail();
  EXPECT_TRUE(tap->TapByUser({31, 0}));
}

TEST_F(GestureRecognizerTest, ATapWithTheWrongTouchCountFails) {
  auto two = std::make_shared<TapGestureRecognizer>();
  two->SetTouchesRequired(2);
  view->AddGestureRecognizer(two);
  int fired = 0;
  two->AddAction([&](GestureRecognizer& r) {
    ++fired;
    EXPECT_EQ(r.NumberOfTouches(), 2);
  });
  EXPECT_FALSE(two->TapByUser({1, 1}, 1));
  EXPECT_EQ(two->State(), GestureState::Failed);
  // Takes the recognizer from Failed back to Possible, so that the second tap starts afresh.
  loop.RunUntilIdle();
  EXPECT_TRUE(two->TapByUser({1, 1}, 2));
  EXPECT_EQ(fired, 1);
}

TEST_F(GestureRecognizerTest, DelegateMayRefuseTheTouch) {
  struct RefuseLeftHalf : IGestureRecognizerDelegate {
    bool ShouldReceiveTouch(GestureRecognizer&, Point p) override { return p.x >= 100; }
  } delegate;
  tap->SetDelegate(&delegate);
  EXPECT_FALSE(tap->TapByUser({50, 0}));
  // A touch the delegate refuses was never received, so the state stays Possible instead of
  // becoming Failed.
  EXPECT_EQ(tap->State(), GestureState::Possible);
  EXPECT_TRUE(tap->TapByUser({150, 0}));
  // The recognizer belongs to the fixture and outlives this local delegate.
  tap->SetDelegate(nullptr);
}

TEST_F(GestureRecognizerTest, ContinuousStatesMustFollowEachOther) {
  // A change needs a beginning first, and a second beginning is refused while the gesture runs. A
  // tap has no Began state at all.
  EXPECT_THROW(drag->Fire(GestureState::Changed, {0, 0}), InvalidOperationError);
  EXPECT_TRUE(drag->Fire(GestureState::Began, {0, 0}));
  EXPECT_THROW(drag->Fire(GestureState::Began, {0, 0}), InvalidOperationError);
  EXPECT_THROW(tap->Fire(GestureState::Began, {0, 0}), InvalidOperationError);
  drag->SetEnabled(false);  // cancels the running gesture
  EXPECT_EQ(drag->State(), GestureState::Cancelled);
  // Cancelling by disabling also runs the action, hence the second entry.
  EXPECT_EQ(seen, (std::vector<std::string>{"drag1", "drag4"}));
}

TEST_F(GestureRecognizerTest, PanTranslationAndWindowLocation) {
  auto pan = std::make_shared<PanGestureRecognizer>();
  pan->SetMaximumTouches(1);
  view->AddGestureRecognizer(pan);
  // Two touches exceed the maximum of one, so the pan does not begin.
  EXPECT_FALSE(pan->Fire(GestureState::Began, {0, 0}, 2));
  loop.RunUntilIdle();
  ASSERT_TRUE(pan->Fire(GestureState::Began, {10, 10}));
  ASSERT_TRUE(pan->Fire(GestureState::Changed, {25, 5}));
  // Translation is measured from where the pan began: 25 - 10 = 15 and 5 - 10 = -5.
  EXPECT_EQ(pan->Translation(), (Point{15, -5}));
  // A null view asks for window coordinates: 100 + 25 and 50 + 5.
  EXPECT_EQ(pan->LocationInView(nullptr), (Point{125, 55}));
  pan->SetTranslation({0, 0});
  EXPECT_EQ(pan->Translation(), (Point{0, 0}));
}

TEST_F(GestureRecognizerTest, HiddenViewTakesNoGesture) {
  view->SetHidden(true);
  EXPECT_FALSE(tap->TapByUser({1, 1}));
  view->SetHidden(false);
  view->RemoveGestureRecognizer(*tap);
  EXPECT_FALSE(tap->TapByUser({1, 1}));
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace korvi::ui
