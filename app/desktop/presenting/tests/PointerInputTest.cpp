/*
 * Feeds mouse presses, moves, releases and wheel steps to a PointerInput and checks which gestures
 * the view's recognizers report. The recognizers share one list, to which each action appends its
 * name, state and position. Tests compare the whole list in order, so an extra report or the wrong
 * recognizer answering fails as surely as a missing one. Some tests run the loop between two
 * gestures, so that the second meets recognizers that are ready again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/desktop/presenting/PointerInput.h"
#include "platform/ui/MainLoop.h"

namespace korvi {
namespace {

using ui::GestureRecognizer;
using ui::Point;

// A remote view with the recognizers of the touch screen: one- and
// two-finger taps, a double tap, a one-finger pan, a two-finger pan and a
// long press; each writes what it saw.
class PointerInputTest : public ::testing::Test {
 protected:
  PointerInputTest() {
    Add(tap, "tap");
    Add(doubleTap, "double");
    doubleTap->SetTapsRequired(2);
    Add(twoFingerTap, "tap2");
    twoFingerTap->SetTouchesRequired(2);
    Add(threeFingerTap, "tap3");
    threeFingerTap->SetTouchesRequired(3);
    Add(pan, "pan");
    // At most one touch here and exactly two for scroll: no finger count suits both pans, so a
    // drag and a wheel step can't be taken for each other.
    pan->SetMaximumTouches(1);
    Add(scroll, "scroll");
    scroll->SetMinimumTouches(2);
    scroll->SetMaximumTouches(2);
    Add(press, "press");
  }
  void Add(const std::shared_ptr<GestureRecognizer>& recognizer, std::string name) {
    view->AddGestureRecognizer(recognizer);
    recognizer->AddAction([this, name](GestureRecognizer& r) {
      const Point at = r.LocationInView(view.get());
      // The state digit follows the name directly, so names ending in a digit need care:
      // "tap23@30,40" is tap2 in state 3 at 30,40. Coordinates are cut to whole numbers.
      seen.push_back(name + std::to_string(int(r.State())) + "@" + std::to_string(int(at.x)) + "," +
                     std::to_string(int(at.y)));
    });
  }

  ui::MainLoop loop;
  std::shared_ptr<ui::View> view = std::make_shared<ui::View>(ui::Rect(0, 0, 400, 300));
  std::shared_ptr<ui::TapGestureRecognizer> tap = std::make_shared<ui::TapGestureRecognizer>();
  std::shared_ptr<ui::TapGestureRecognizer> doubleTap = std::make_shared<ui::TapGestureRecognizer>();
  std::shared_ptr<ui::TapGestureRecognizer> twoFingerTap = std::make_shared<ui::TapGestureRecognizer>();
  std::shared_ptr<ui::TapGestureRecognizer> threeFingerTap = std::make_shared<ui::TapGestureRecognizer>();
  std::shared_ptr<ui::PanGestureRecognizer> pan = std::make_shared<ui::PanGestureRecognizer>();
  std::shared_ptr<ui::PanGestureRecognizer> scroll = std::make_shared<ui::PanGestureRecognizer>();
  std::shared_ptr<ui::LongPressGestureRecognizer> press = std::make_shared<ui::LongPressGestureRecognizer>();
  std::vector<std::string> seen;
  // Built from view, so it must stay declared after it: members are initialised in declaration
  // order.
  PointerInput input{view};
};

// States: 1 began, 2 changed, 3 ended, 4 cancelled.
TEST_F(PointerInputTest, ClicksAreTapsWithTheButtonsFingerCount) {
  input.Pressed(MouseButton::Primary, {10, 20}, 1);
  input.Moved({12, 21});  // within the slop: still a click
  input.Released(MouseButton::Primary, {12, 21});
  input.Pressed(MouseButton::Secondary, {30, 40}, 1);
  input.Released(MouseButton::Secondary, {30, 40});
  input.Pressed(MouseButton::Middle, {5, 5}, 1);
  input.Released(MouseButton::Middle, {5, 5});
  EXPECT_EQ(seen, (std::vector<std::string>{"tap3@12,21", "tap23@30,40", "tap33@5,5"}));
}

TEST_F(PointerInputTest, SecondPressOfADoubleClickIsADoubleTap) {
  input.Pressed(MouseButton::Primary, {10, 10}, 1);
  input.Released(MouseButton::Primary, {10, 10});
  loop.RunUntilIdle();
  // The click count of 2 makes this press a double tap; the list must not gain a second single
  // tap.
  input.Pressed(MouseButton::Primary, {10, 10}, 2);
  input.Released(MouseButton::Primary, {10, 10});
  EXPECT_EQ(seen, (std::vector<std::string>{"tap3@10,10", "double3@10,10"}));
}

TEST_F(PointerInputTest, DragIsAOneFingerPanFromWhereThePressWas) {
  input.Pressed(MouseButton::Primary, {10, 10}, 1);
  input.Moved({30, 10});
  input.Moved({40, 15});
  input.Released(MouseButton::Primary, {41, 15});
  // The first move yields two reports: the pan begins at the press point, 10,10, and then changes
  // to 30,10.
  EXPECT_EQ(seen, (std::vector<std::string>{"pan1@10,10", "pan2@30,10", "pan2@40,15", "pan3@41,15"}));
  // The release point counts too: 41 - 10 = 31, not the 30 reached by the last move.
  EXPECT_EQ(pan->Translation().x, 31);
  // The next drag starts afresh once the loop has turned.
  loop.RunUntilIdle();
  seen.clear();
  input.Pressed(MouseButton::Primary, {0, 0}, 1);
  input.Moved({0, 50});
  input.Released(MouseButton::Primary, {0, 50});
  EXPECT_EQ(seen, (std::vector<std::string>{"pan1@0,0", "pan2@0,50", "pan3@0,50"}));
}

TEST_F(PointerInputTest, WheelStepsAreTwoFingerSwipes) {
  input.Scrolled(0, 1, {100, 100});
  // One step is 20 points against its sign: 1 takes y from 100 to 80, and -1 below takes x from
  // 100 to 120.
  EXPECT_EQ(seen, (std::vector<std::string>{"scroll1@100,100", "scroll2@100,80", "scroll3@100,80"}));
  seen.clear();
  // A second step before the loop turns still reaches the recognizer.
  input.Scrolled(-1, 0, {100, 100});
  EXPECT_EQ(seen, (std::vector<std::string>{"scroll1@100,100", "scroll2@120,100", "scroll3@120,100"}));
}

TEST_F(PointerInputTest, PressHeldStillIsALongPressThatFollowsThePointer) {
  input.Pressed(MouseButton::Primary, {50, 50}, 1);
  // Stands in for the wait, so no time passes in the test. The 20-point move that follows belongs
  // to the long press, with no pan reported.
  input.HeldStill({50, 50});
  input.Moved({70, 50});
  input.Released(MouseButton::Primary, {70, 50});
  EXPECT_EQ(seen, (std::vector<std::string>{"press1@50,50", "press2@70,50", "press3@70,50"}));
}

TEST_F(PointerInputTest, LosingThePointerCancelsADragAndIgnoresStrayEvents) {
  input.Released(MouseButton::Primary, {1, 1});  // no press seen
  input.Moved({2, 2});
  input.Pressed(MouseButton::Primary, {10, 10}, 1);
  input.Moved({30, 30});
  input.Cancel();
  input.Released(MouseButton::Primary, {30, 30});
  // The cancelled report carries the press point, not the last position 30,30, and the release
  // after it adds nothing.
  EXPECT_EQ(seen, (std::vector<std::string>{"pan1@10,10", "pan2@30,30", "pan4@10,10"}));
}

TEST_F(PointerInputTest, ADisabledOrHiddenViewGetsNothing) {
  tap->SetEnabled(false);
  input.Pressed(MouseButton::Primary, {1, 1}, 1);
  input.Released(MouseButton::Primary, {1, 1});
  view->SetHidden(true);
  // The two-finger tap is still enabled, so only the hidden view can keep this click silent.
  input.Pressed(MouseButton::Secondary, {1, 1}, 1);
  input.Released(MouseButton::Secondary, {1, 1});
  input.Scrolled(0, 3, {1, 1});
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace korvi
