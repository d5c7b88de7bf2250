/*
 * Exercises the view tree: converting points between views, collecting redisplay marks from
 * several threads, first responder cleanup, idle-time layout and the main-thread rule, then
 * zooming and panning in scroll views. Tests build small trees by hand and compare exact numbers.
 * Those that depend on layout or the main thread create a MainLoop before any view, and layout
 * results are read after RunUntilIdle.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/core/KorviError.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Window.h"

namespace korvi::ui {
namespace {

TEST(ViewTest, PointsConvertThroughOffsetsScrollingAndScale) {
  auto root = std::make_shared<View>(Rect(0, 0, 500, 500));
  auto scroll = std::make_shared<View>(Rect(10, 20, 300, 300));
  auto content = std::make_shared<View>(Rect(5, 5, 100, 100));
  root->AddSubview(scroll);
  scroll->AddSubview(content);
  scroll->SetBoundsOrigin({50, 0});  // scrolled 50 to the right
  content->SetScale(2);

  const Point in_root = content->ConvertPointTo({10, 10}, nullptr);
  // Scale comes first, then the frame origin, then the scroll offset: x is 10 * 2 + 5 - 50 + 10 =
  // -15 and y is 10 * 2 + 5 + 20 = 45.
  EXPECT_EQ(in_root, (Point{10 + 5 - 50 + 20, 20 + 5 + 20}));
  EXPECT_EQ(content->ConvertPointFrom(in_root, nullptr), (Point{10, 10}));
  EXPECT_EQ(content->Frame().size, (Size{200, 200}));
  EXPECT_EQ(content->Bounds().size, (Size{100, 100}));
  // The way back undoes those steps and halves at the end: x is (0 - 10 + 50 - 5) / 2 = 17.5, y is
  // (0 - 20 - 5) / 2 = -12.5, and 20 points of size become 10.
  EXPECT_EQ(root->ConvertRectTo(Rect(0, 0, 20, 20), content.get()), Rect(17.5, -12.5, 10, 10));
}

TEST(ViewTest, RedisplayRequestsFromAnyThreadAreCollected) {
  auto view = std::make_shared<View>(Rect(0, 0, 64, 64));
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) view->SetNeedsDisplayInRect(Rect(t, i, 1, 1));
    });
  // Destroying a jthread joins it, so all 40 marks are in before they are counted.
  threads.clear();
  EXPECT_EQ(view->TakeDirtyRects().size(), 40u);
  // Taking the marks also clears them.
  EXPECT_TRUE(view->TakeDirtyRects().empty());
}

// Marks nobody takes stay few: past the bound they merge into one rectangle
// that still covers every marked point; empty rectangles mark nothing.
TEST(ViewTest, RedisplayMarksMergeOnceTheyReachTheirBound) {
  auto view = std::make_shared<View>(Rect(0, 0, 1000, 1000));
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) {
        // Each thread marks its own column, at x 0, 10, 20 or 30. Rows wrap at 900, so rows 0 to
        // 99 are marked twice.
        view->SetNeedsDisplayInRect(Rect(t * 10, i % 900, 1, 1));
        // Checked after each mark while the other threads are adding, because the bound must hold
        // throughout and not just at the end.
        EXPECT_LE(view->DirtyRectCount(), View::kMaxDirtyRects);
      }
    });
  threads.clear();
  view->SetNeedsDisplayInRect(Rect(500, 500, 0, 7));
  const std::vector<Rect> marks = view->TakeDirtyRects();
  EXPECT_LE(marks.size(), View::kMaxDirtyRects);
  for (int t = 0; t < 4; ++t) {
    for (int y = 0; y < 900; ++y) {
      // Half a point in is the centre of a 1 by 1 mark, so the check does not depend on whether
      // edges count as inside.
      const Point p{t * 10 + 0.5, y + 0.5};
      EXPECT_TRUE(std::any_of(marks.begin(), marks.end(), [&](const Rect& r) { return r.Contains(p); })) << p;
    }
  }
  EXPECT_FALSE(std::any_of(marks.begin(), marks.end(), [](const Rect& r) { return r.IsEmpty(); }));

  view->SetNeedsDisplayInRect(Rect(3, 3, 0, 0));
  EXPECT_EQ(view->DirtyRectCount(), 0u);
}

TEST(ViewTest, RemovingAViewResignsTheFirstResponderInside) {
  MainLoop loop;
  auto root = std::make_shared<View>();
  auto box = std::make_shared<View>();
  auto field = std::make_shared<TextField>();
  root->AddSubview(box);
  box->AddSubview(field);
  ASSERT_TRUE(field->BecomeFirstResponder());
  // The field sits below the removed box, so the whole subtree has to be searched for the first
  // responder.
  box->RemoveFromSuperview();
  EXPECT_EQ(View::CurrentFirstResponder(), nullptr);
  EXPECT_EQ(box->Superview(), nullptr);
  // Adding a view to itself or to one of its descendants would make a cycle in the tree, so both
  // are refused.
  EXPECT_THROW(box->AddSubview(box), InvalidArgumentError);
  EXPECT_THROW(field->AddSubview(box), InvalidArgumentError);  // box holds field
}

TEST(ViewTest, TheWindowLaysOutWhenTheLoopTurnsIdle) {
  MainLoop loop;
  struct Counting : View {
    void LayoutSubviews() override { ++layouts; }
    int layouts = 0;
  };
  auto window = std::make_shared<Window>(Rect(0, 0, 100, 100));
  auto view = std::make_shared<Counting>();
  window->AddSubview(view);
  // Adding a view only asks for layout; the work waits until the loop turns idle.
  EXPECT_EQ(view->layouts, 0);
  loop.RunUntilIdle();
  EXPECT_EQ(view->layouts, 1);
  loop.RunUntilIdle();
  EXPECT_EQ(view->layouts, 1);  // nothing asked for a new one
  view->SetFrame(Rect(0, 0, 50, 50));
  loop.RunUntilIdle();
  EXPECT_EQ(view->layouts, 2);
  EXPECT_EQ(view->GetWindow(), window.get());
}

TEST(ViewTest, MainThreadOnlyCallsAreRefusedElsewhere) {
  MainLoop loop;
  auto view = std::make_shared<View>();
  bool refused = false;
  // The exception is caught inside the thread, since one that escaped would end the program. The
  // join makes refused readable afterwards.
  std::jthread([&] {
    try {
      view->AddSubview(std::make_shared<View>());
    } catch (const InvalidOperationError&) {
      refused = true;
    }
  }).join();
  EXPECT_TRUE(refused);
}

TEST(ScrollViewTest, ZoomScalesTheDelegatesViewWithinTheRange) {
  MainLoop loop;
  struct Zoomer : IScrollViewDelegate {
    View* ViewForZooming(ScrollView&) override { return content; }
    // Each entry keeps the scale and whether the user was zooming, which tells gestures from calls
    // by the program.
    void DidZoom(ScrollView& s) override { zooms.push_back({s.ZoomScale(), s.Zooming()}); }
    View* content = nullptr;
    std::vector<std::pair<double, bool>> zooms;
  } delegate;
  auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 480));
  auto content = std::make_shared<View>(Rect(0, 0, 1024, 768));
  scroll->AddSubview(content);
  delegate.content = content.get();
  scroll->SetDelegate(&delegate);
  scroll->SetMinimumZoomScale(0.25);
  scroll->SetMaximumZoomScale(4);

  scroll->SetZoomScale(0.1);
  // 0.1 is raised to the minimum of 0.25, and the content size follows: 1024 / 4 = 256 and 768 / 4
  // = 192.
  EXPECT_EQ(scroll->ZoomScale(), 0.25);
  EXPECT_EQ(scroll->ContentSize(), (Size{256, 192}));
  EXPECT_TRUE(scroll->ZoomByUser(2));
  EXPECT_EQ(delegate.zooms, (std::vector<std::pair<double, bool>>{{0.25, false}, {2, true}}));
  // A point of the content stays a point of the content, whatever the zoom.
  const Point in_content = scroll->ConvertPointTo({200, 200}, content.get());
  // At zoom 2 the scroll view's (200, 200) lies over (100, 100) of the unscaled content.
  EXPECT_EQ(in_content, (Point{100, 100}));
  EXPECT_EQ(content->ConvertPointTo(in_content, scroll.get()), (Point{200, 200}));
  // The scroll view was given a plain pointer to a local object, so it is cleared before the test
  // ends.
  scroll->SetDelegate(nullptr);
}

TEST(ScrollViewTest, PanScrollsAndRectsAreScrolledIntoView) {
  MainLoop loop;
  auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 100, 100));
  scroll->SetContentSize({400, 400});
  auto& pan = *scroll->PanRecognizer();
  ASSERT_TRUE(pan.Fire(GestureState::Began, {50, 50}));
  ASSERT_TRUE(pan.Fire(GestureState::Changed, {30, 40}));
  // The content follows the finger, so the offset moves the other way: 50 - 30 = 20 and 50 - 40 =
  // 10.
  EXPECT_EQ(scroll->ContentOffset(), (Point{20, 10}));
  EXPECT_TRUE(scroll->Dragging());
  pan.Fire(GestureState::Ended, {30, 40});
  EXPECT_FALSE(scroll->Dragging());

  scroll->SetContentOffset({0, 0});
  scroll->SetContentInset({0, 0, 50, 0});
  scroll->ScrollRectToVisible(Rect(0, 300, 1, 1));
  // The bottom inset leaves 50 of the 100 points uncovered. The rectangle ends at 301, so an
  // offset of 251 just brings it into view.
  EXPECT_EQ(scroll->ContentOffset(), (Point{0, 301 - 50}));
}

}  // namespace
}  // namespace korvi::ui
