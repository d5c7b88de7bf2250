// The remote view as the user works it: gestures in both pointer modes become
// pointer messages, read back by the test host's input log from the bytes
// that reach the input stream (every button message also places the
// pointer); playback requests and states pass through.
#include "app/frontend/remoteview/RemoteControlView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/frontend/keys/KeyStrokeSender.h"
#include "testsupport/StrokeCapture.h"
#include "app/frontend/playback/PlaybackControlStates.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"
#include "platform/ui/MainLoop.h"
#include "remotecontrol/input/InputMessages.h"
#include "testsupport/ManualWallClock.h"

namespace korvi {
namespace {

namespace flags = pointer_flags;
using ui::GestureState;
using ui::Point;

ReceivedInput Move(uint16_t x, uint16_t y) { return HostInputLog::Pointer(flags::kMove, x, y); }
ReceivedInput LeftDown(uint16_t x, uint16_t y) { return HostInputLog::Pointer(flags::kMove | flags::kLeftDown, x, y); }
ReceivedInput LeftUp(uint16_t x, uint16_t y) { return HostInputLog::Pointer(flags::kMove | flags::kLeftUp, x, y); }
ReceivedInput RightDown(uint16_t x, uint16_t y) { return HostInputLog::Pointer(flags::kMove | flags::kRightDown, x, y); }
ReceivedInput RightUp(uint16_t x, uint16_t y) { return HostInputLog::Pointer(flags::kMove | flags::kRightUp, x, y); }

// A latched Shift, held around the next click and then released.
class LatchedShift : public IModifierKeySource {
 public:
  static constexpr uint8_t kVirtualKey = 16;
  static constexpr uint16_t kScanCode = 0x2A;
  std::vector<KeyCode> GetKeys() override {
    return latched ? std::vector<KeyCode>{KeyCode(kScanCode, kVirtualKey)} : std::vector<KeyCode>{};
  }
  void Reset() override {
    latched = false;
    ++resets;
  }
  bool latched = true;
  int resets = 0;
};

class ZoomToContent : public ui::IScrollViewDelegate {
 public:
  ui::View* ViewForZooming(ui::ScrollView& view) override {
    return static_cast<RemoteControlView&>(view).ContentView().get();
  }
};

// A 2 x 2 colour cursor, so that the layer shows (and reports) the pointer.
CursorShape SmallCursor() {
  CursorShape shape;
  shape.Width = 2;
  shape.Height = 2;
  shape.MaskStride = 2;
  shape.BitsPerPixel = 32;
  shape.Planes = 1;
  shape.Data.assign(4, 0);
  for (int i = 0; i < 4; ++i) shape.Data.insert(shape.Data.end(), {0x10, 0x20, 0x30, 0xFF});
  return shape;
}

constexpr int32_t kScreenWidth = 200;
constexpr int32_t kScreenHeight = 100;

class RemoteControlViewTest : public ::testing::Test {
 protected:
  RemoteControlViewTest() {
    view->SetFrameBuffer(buffer);
    buffer->Resize(kScreenWidth, kScreenHeight, 4);
    view->ContentView()->SetFrame({0, 0, kScreenWidth, kScreenHeight});
    view->SetDelegate(&zoom);
    view->SetInputController(std::shared_ptr<InputController>(&host.controller, [](InputController*) {}));
    view->SetKeyStrokeSender(strokes);
    strokes->AddSource(shift);
  }
  ~RemoteControlViewTest() override { view->SetDelegate(nullptr); }

  // The host shows its cursor at (x, y); the view then takes input.
  void HostPointerAt(int32_t x, int32_t y) {
    buffer->SetCursorShape(1, SmallCursor(), false, 6);
    buffer->SelectCursor(1);
    buffer->SetPointer(x, y, true);
    view->SetViewOnly(false);
  }
  std::vector<ReceivedInput> Sent() {
    loop.RunUntilIdle();
    return host.TakeMessages();
  }
  ScreenPosition Pointer() const { return buffer->GetPointerPosition(); }
  static ReceivedInput ShiftDown() { return HostInputLog::Key(LatchedShift::kVirtualKey, false, LatchedShift::kScanCode); }
  static ReceivedInput ShiftUp() { return HostInputLog::Key(LatchedShift::kVirtualKey, true, LatchedShift::kScanCode); }

  ui::MainLoop loop;
  std::shared_ptr<testing::ManualWallClock> clock = std::make_shared<testing::ManualWallClock>();
  StrokeCapture host;
  std::shared_ptr<KeyStrokeSender> strokes = std::make_shared<KeyStrokeSender>(host.controller);
  std::shared_ptr<LatchedShift> shift = std::make_shared<LatchedShift>();
  std::shared_ptr<RemoteFrameBuffer> buffer = std::make_shared<RemoteFrameBuffer>();
  ZoomToContent zoom;
  std::shared_ptr<RemoteControlView> view = std::make_shared<RemoteControlView>(ui::Rect{0, 0, 400, 300}, clock);
};

TEST_F(RemoteControlViewTest, StartsViewOnlyInMousePointerModeWithTheBarHidden) {
  EXPECT_TRUE(view->ViewOnly());
  EXPECT_TRUE(view->ScreenLayer().FollowHostPointer());
  EXPECT_EQ(view->GetPointerMode(), PointerMode::Mouse);
  EXPECT_FALSE(view->PlaybackControlsShown());
  EXPECT_TRUE(view->PlaybackControls()->Hidden());
  EXPECT_EQ(view->MaximumZoomScale(), remote_view::kMaximumZoomScale);
  EXPECT_EQ(view->TouchIndicator()->Superview(), view->ContentView().get());
  view->SetViewOnly(false);
  EXPECT_FALSE(view->ScreenLayer().FollowHostPointer());
}

TEST_F(RemoteControlViewTest, EachModeInstallsItsOwnRecognizers) {
  struct Installed {
    bool tap, two, three, drag, pan, right;
    int scrollTouches;
    bool operator==(const Installed&) const = default;
  };
  const auto installed = [&] {
    return Installed{bool(view->TapRecognizer()), bool(view->TwoFingerTapRecognizer()),
                     bool(view->ThreeFingerTapRecognizer()), bool(view->DragRecognizer()),
                     bool(view->PointerPanRecognizer()), bool(view->RightClickRecognizer()),
                     view->PanRecognizer()->MinimumTouches()};
  };
  const Installed mouse{true, true, true, true, true, false, 2};
  const Installed direct{true, false, true, true, false, true, 1};
  EXPECT_EQ(installed(), mouse);
  EXPECT_EQ(view->DragRecognizer()->MinimumPressDuration(), remote_view::kDragPressSeconds);
  view->SetPointerMode(PointerMode::Direct);
  EXPECT_EQ(installed(), direct);
  EXPECT_EQ(view->LastTapLocation(), remote_view::kNoTapLocation);
  EXPECT_EQ(view->RightClickRecognizer()->MinimumPressDuration(),
            ui::LongPressGestureRecognizer::kDefaultMinimumPressDuration);
  view->SetPointerMode(PointerMode::Mouse);
  EXPECT_EQ(installed(), mouse);
  // Six recognizers of the mode plus the scroll view's own pan, nothing left behind.
  EXPECT_EQ(view->GestureRecognizers().size(), 6u);
}

TEST_F(RemoteControlViewTest, MouseModeTapClicksAtThePointerBetweenTheModifiers) {
  HostPointerAt(50, 60);
  view->TapRecognizer()->TapByUser({150, 20});
  EXPECT_EQ(Sent(), (std::vector<ReceivedInput>{ShiftDown(), LeftDown(50, 60), LeftUp(50, 60), ShiftUp()}));
  EXPECT_EQ(shift->resets, 1) << "every latch is released after the click";
  EXPECT_EQ(Pointer(), (ScreenPosition{50, 60})) << "the tap does not move the pointer";
}

TEST_F(RemoteControlViewTest, DirectTapTruncatesTheTouchAndMovesThePointerFirst) {
  HostPointerAt(50, 60);
  view->SetPointerMode(PointerMode::Direct);
  view->TapRecognizer()->TapByUser({12.7, 40.2});
  EXPECT_EQ(Pointer(), (ScreenPosition{12, 40})) << "the local cursor follows at once";
  EXPECT_EQ(Sent(), (std::vector<ReceivedInput>{Move(12, 40), ShiftDown(), LeftDown(12, 40), LeftUp(12, 40), ShiftUp()}));
}

TEST_F(RemoteControlViewTest, ClickFlashesTheMarkerAtThePointer) {
  HostPointerAt(50, 60);
  view->TapRecognizer()->TapByUser({1, 1});
  loop.RunUntilIdle();
  HostPointerAt(70, 30);
  view->SetPointerMode(PointerMode::Direct);
  view->TapRecognizer()->TapByUser({80, 90});
  const auto& marker = view->TouchIndicator();
  EXPECT_EQ(marker->Center(), (Point{80, 90}));
  EXPECT_EQ(marker->Alpha(), 1);
  EXPECT_EQ(marker->Flashes(), 2);
  loop.RunUntilIdle();
  EXPECT_EQ(marker->Alpha(), 0) << "the flash fades out";
}

TEST_F(RemoteControlViewTest, DirectTapsCloseInTimeAndPlaceClickAtTheFirstTapsPoint) {
  HostPointerAt(0, 0);
  view->SetPointerMode(PointerMode::Direct);
  struct Step {
    std::chrono::milliseconds after;
    Point tap;
    bool moves;
    ScreenPosition clickAt;
  };
  const Step steps[] = {
      {std::chrono::milliseconds(0), {30, 30}, true, {30, 30}},
      {std::chrono::milliseconds(300), {35, 33}, false, {30, 30}},   // 5 points away
      {std::chrono::milliseconds(300), {50, 33}, true, {50, 33}},    // 15 points from the last tap
      {std::chrono::milliseconds(19'999), {52, 35}, false, {50, 33}},
      {std::chrono::milliseconds(20'000), {52, 35}, true, {52, 35}}, // the window has passed
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.tap.x);
    clock->Advance(s.after);
    view->TapRecognizer()->TapByUser(s.tap);
    const auto sent = Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().flags == flags::kMove, s.moves);
    EXPECT_EQ(Pointer(), s.clickAt);
    EXPECT_EQ(view->LastTapLocation(), s.tap);
    shift->latched = true;
  }
}

TEST_F(RemoteControlViewTest, MousePanAtZoomTwoMovesThePointerByHalfTheFingersPoints) {
  HostPointerAt(50, 60);
  view->SetZoomScale(2);
  const auto& pan = view->PointerPanRecognizer();
  pan->Fire(GestureState::Began, {100, 100});
  pan->Fire(GestureState::Changed, {130, 100});
  pan->Fire(GestureState::Ended, {130, 100});
  EXPECT_EQ(Sent(), (std::vector<ReceivedInput>{Move(65, 60), Move(65, 60)}))
      << "30 screen points at zoom 2 are 15 remote pixels";
  EXPECT_EQ(Pointer(), (ScreenPosition{65, 60}));
}

TEST_F(RemoteControlViewTest, TouchesOutsideTheRemoteScreenAreHeldAtItsEdges) {
  HostPointerAt(0, 0);
  view->SetPointerMode(PointerMode::Direct);
  struct Case {
    Point tap;
    ScreenPosition lands;
  };
  const Case cases[] = {
      {{390, 50}, {kScreenWidth, 50}},
      {{-3.5, 250}, {0, kScreenHeight}},
      {{120, -40}, {120, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tap.x);
    clock->Advance(std::chrono::minutes(1));
    view->TapRecognizer()->TapByUser(c.tap);
    const auto sent = Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), Move(uint16_t(c.lands.X), uint16_t(c.lands.Y)));
    EXPECT_EQ(Pointer(), c.lands);
  }
}

TEST_F(RemoteControlViewTest, MouseMovesStopAtTheScreensEdge) {
  HostPointerAt(190, 95);
  const auto& pan = view->PointerPanRecognizer();
  pan->Fire(GestureState::Began, {100, 100});
  pan->Fire(GestureState::Changed, {200, 200});
  pan->Fire(GestureState::Ended, {200, 200});
  EXPECT_EQ(Sent(), (std::vector<ReceivedInput>{Move(200, 100), Move(200, 100)}));
}

TEST_F(RemoteControlViewTest, ViewOnlySendsNoPointerInputAndNoModifierInEitherMode) {
  buffer->SetCursorShape(1, SmallCursor(), false, 6);
  buffer->SelectCursor(1);
  buffer->SetPointer(50, 60, true);
  ASSERT_TRUE(view->ViewOnly());
  for (PointerMode mode : {PointerMode::Mouse, PointerMode::Direct}) {
    view->SetPointerMode(mode);
    view->TapRecognizer()->TapByUser({10, 10});
    view->ThreeFingerTapRecognizer()->TapByUser({10, 10}, 3);
    if (view->TwoFingerTapRecognizer()) view->TwoFingerTapRecognizer()->TapByUser({10, 10}, 2);
    if (view->RightClickRecognizer()) {
      view->RightClickRecognizer()->Fire(GestureState::Began, {20, 20});
      view->RightClickRecognizer()->Fire(GestureState::Ended, {20, 20});
    }
    loop.RunUntilIdle();
    view->DragRecognizer()->Fire(GestureState::Began, {10, 10});
    view->DragRecognizer()->Fire(GestureState::Changed, {40, 40});
    view->DragRecognizer()->Fire(GestureState::Ended, {40, 40});
    loop.RunUntilIdle();
    if (view->PointerPanRecognizer()) {
      view->PointerPanRecognizer()->Fire(GestureState::Began, {10, 10});
      view->PointerPanRecognizer()->Fire(GestureState::Ended, {60, 60});
    }
    EXPECT_TRUE(Sent().empty());
  }
  EXPECT_TRUE(shift->latched);
  EXPECT_EQ(shift->resets, 0);
  EXPECT_EQ(view->TouchIndicator()->Flashes(), 0);
}

TEST_F(RemoteControlViewTest, TwoFingerTapRightClicksAtThePointerAndThreeFingersDoNothing) {
  HostPointerAt(33, 44);
  view->TwoFingerTapRecognizer()->TapByUser({100, 100}, 2);
  EXPECT_EQ(Sent(), (std::vector<ReceivedInput>{ShiftDown(), RightDown(33, 44), RightUp(33, 44), ShiftUp()}));
  view->ThreeFingerTapRecognizer()->TapByUser({100, 100}, 3);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(RemoteControlViewTest, DirectHoldMovesToTheFingerAndRightClicks) {
  HostPointerAt(0, 0);
  view->SetPointerMode(PointerMode::Direct);
  view->RightClickRecognizer()->Fire(GestureState::Began, {40.9, 45.1});
  view->RightClickRecognizer()->Fire(GestureState::Ended, {40.9, 45.1});
  EXPECT_EQ(Sent(),
            (std::vector<ReceivedInput>{Move(40, 45), ShiftDown(), RightDown(40, 45), RightUp(40, 45), ShiftUp()}));
}

TEST_F(RemoteControlViewTest, MouseDragHoldsTheLeftButtonUntilItEndsWhateverTheFingerCount) {
  HostPointerAt(50, 50);
  const auto& drag = view->DragRecognizer();
  drag->Fire(GestureState::Began, {100, 100}, 1);
  EXPECT_EQ(view->ButtonState(), drag_button::kLeft);
  drag->Fire(GestureState::Changed, {110, 120}, 2);
  drag->Fire(GestureState::Changed, {115, 120}, 2);
  drag->Fire(GestureState::Ended, {115, 120}, 2);
  EXPECT_EQ(Sent(), (std::vector<ReceivedInput>{ShiftDown(), LeftDown(50, 50), Move(60, 70), Move(65, 70),
                                                LeftUp(65, 70), ShiftUp()}));
  EXPECT_EQ(shift->resets, 1);
}

TEST_F(RemoteControlViewTest, DirectDragKeepsThePointerUnderTheFinger) {
  HostPointerAt(0, 0);
  view->SetPointerMode(PointerMode::Direct);
  const auto& drag = view->DragRecognizer();
  drag->Fire(GestureState::Began, {20, 20});
  drag->Fire(GestureState::Changed, {30, 25});
  drag->Fire(GestureState::Ended, {30, 25});
  // The drag waits for the hold of a right click to fail first.
  EXPECT_EQ(Sent(), (std::vector<ReceivedInput>{Move(20, 20), ShiftDown(), LeftDown(20, 20), Move(30, 25),
                                                Move(30, 25), LeftUp(30, 25), ShiftUp()}));
  EXPECT_EQ(Pointer(), (ScreenPosition{30, 25}));
}

TEST_F(RemoteControlViewTest, CancelledDragSendsNothingMoreAndKeepsItsButtonAndLatches) {
  HostPointerAt(50, 50);
  const auto& drag = view->DragRecognizer();
  drag->Fire(GestureState::Began, {100, 100});
  EXPECT_EQ(Sent(), (std::vector<ReceivedInput>{ShiftDown(), LeftDown(50, 50)}));
  drag->Fire(GestureState::Cancelled, {140, 140});
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(view->ButtonState(), drag_button::kLeft);
  EXPECT_EQ(shift->resets, 0);
}

TEST_F(RemoteControlViewTest, BeforeTheHostPlacesACursorClicksLandWhereTheViewPutThePointer) {
  view->SetViewOnly(false);
  ASSERT_LT(view->ScreenLayer().GetPointerPosition().X, 0) << "the layer knows no pointer yet";
  view->TapRecognizer()->TapByUser({5, 5});
  EXPECT_EQ(Sent(), (std::vector<ReceivedInput>{ShiftDown(), LeftDown(0, 0), LeftUp(0, 0), ShiftUp()}))
      << "the corner, not a wrapped coordinate";
  view->SetPointerMode(PointerMode::Direct);
  shift->latched = true;
  view->TapRecognizer()->TapByUser({12.7, 40.2});
  EXPECT_EQ(Sent(), (std::vector<ReceivedInput>{Move(12, 40), ShiftDown(), LeftDown(12, 40), LeftUp(12, 40), ShiftUp()}));
}

TEST_F(RemoteControlViewTest, ShownBarMakesTheViewViewOnlyAndATapOnlyFadesIt) {
  HostPointerAt(50, 60);
  view->SetPlaybackControlsShown(true);
  EXPECT_TRUE(view->ViewOnly());
  EXPECT_FALSE(view->PlaybackControls()->Hidden());
  view->SetViewOnly(false);  // the bar still keeps every gesture from the host
  view->LayoutIfNeeded();
  const ui::Rect bar = view->PlaybackControls()->Frame();
  EXPECT_EQ(bar.MaxY(), 300 - remote_view::kPlaybackBarBottomMargin);
  EXPECT_EQ(bar.Width(), 400);
  const double shown = view->PlaybackControls()->Alpha();
  EXPECT_EQ(shown, remote_view::kPlaybackBarShownAlpha);
  view->TapRecognizer()->TapByUser({10, 10});
  loop.RunUntilIdle();
  EXPECT_EQ(view->PlaybackControls()->Alpha(), 0);
  view->TapRecognizer()->TapByUser({10, 10});
  loop.RunUntilIdle();
  EXPECT_EQ(view->PlaybackControls()->Alpha(), shown);
  view->TwoFingerTapRecognizer()->TapByUser({10, 10}, 2);
  EXPECT_FALSE(view->TapRecognizer()->TapByUser({10, bar.Y() + 5})) << "a touch on the bar is the bar's";
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(view->PlaybackControls()->Alpha(), shown);
}

TEST_F(RemoteControlViewTest, SessionPlaybackStatesSelectTheirBarStates) {
  const auto& bar = view->PlaybackControls();
  // 0 none, the clock's stopped, playing, paused and seeking, then the end of the recording.
  const int32_t expected[] = {playback_bar_state::kIdle,   playback_bar_state::kReady, playback_bar_state::kPlaying,
                              playback_bar_state::kPaused, playback_bar_state::kIdle,  playback_bar_state::kReady};
  for (int32_t session = 0; session < 6; ++session) {
    SCOPED_TRACE(session);
    bar->SetPlaybackState(playback_bar_state::kSeekOnly);
    view->SetPlaybackState(session);
    EXPECT_EQ(bar->PlaybackState(), expected[session]);
  }
  view->SetPlaybackState(0);
  for (int32_t ignored : {6, 9, -1}) {
    view->SetPlaybackState(ignored);
    EXPECT_EQ(bar->PlaybackState(), playback_bar_state::kIdle);
  }
}

struct ViewEvents {
  explicit ViewEvents(RemoteControlView& view) {
    subs.push_back(view.PlayRequested.Subscribe([this](const NoArgs&) { log.push_back("play"); }));
    subs.push_back(view.PauseRequested.Subscribe([this](const NoArgs&) { log.push_back("pause"); }));
    subs.push_back(view.SpeedChanged.Subscribe(
        [this](const PlaybackSpeedArgs& a) { log.push_back("speed " + std::to_string(a.Choice)); }));
    subs.push_back(view.SeekRequested.Subscribe(
        [this](const PlaybackSeekArgs& a) { log.push_back("seek " + std::to_string(int(a.Seconds))); }));
  }
  std::vector<std::string> log;
  std::vector<Subscription> subs;
};

TEST_F(RemoteControlViewTest, BarRequestsBecomeTheViewsPlaybackEvents) {
  ViewEvents events(*view);
  view->SetPlaybackControlsShown(true);
  view->SetDuration(90);
  view->SetPlaybackState(2);  // playing
  const auto& bar = view->PlaybackControls();
  ASSERT_TRUE(bar->PlaybackControlButton->SelectByUser(playback_segment::kPause));
  ASSERT_TRUE(bar->PlaybackControlButton->SelectByUser(playback_segment::kPlay));
  ASSERT_TRUE(bar->PlaybackSpeedButton->SelectByUser(2));
  // From playing, a slide pauses and asks to resume after the seek.
  ASSERT_TRUE(bar->PlaybackSlider->TouchDownByUser());
  EXPECT_TRUE(view->ResumeAfterSeek());
  bar->PlaybackSlider->DragByUser(30);
  ASSERT_TRUE(bar->PlaybackSlider->TouchUpByUser(true));
  // From paused, a cancelled slide neither pauses nor resumes.
  view->SetPlaybackState(3);
  ASSERT_TRUE(bar->PlaybackSlider->TouchDownByUser());
  EXPECT_FALSE(view->ResumeAfterSeek());
  ASSERT_TRUE(bar->PlaybackSlider->CancelTouchByUser());
  // From playing, a cancelled slide resumes.
  view->SetPlaybackState(2);
  ASSERT_TRUE(bar->PlaybackSlider->TouchDownByUser());
  ASSERT_TRUE(bar->PlaybackSlider->CancelTouchByUser());
  EXPECT_EQ(events.log, (std::vector<std::string>{"pause", "play", "speed 2", "pause", "seek 30", "pause", "play"}));
}

TEST_F(RemoteControlViewTest, SessionResetResumesAtOnceOrReadiesTheBarOnTheMainThread) {
  ViewEvents events(*view);
  view->SetPlaybackControlsShown(true);
  view->SetDuration(90);
  const auto& bar = view->PlaybackControls();
  view->SetPlaybackState(2);
  ASSERT_TRUE(bar->PlaybackSlider->SlideByUser(10));
  ASSERT_TRUE(view->ResumeAfterSeek());
  events.log.clear();

  // On the session's event thread: the resume comes on that thread, at once.
  std::thread::id raisedOn;
  auto sub = view->PlayRequested.Subscribe([&](const NoArgs&) { raisedOn = std::this_thread::get_id(); });
  std::thread session([&] { view->HandleSessionReset(false); });
  const std::thread::id sessionId = session.get_id();
  session.join();
  EXPECT_EQ(raisedOn, sessionId);
  EXPECT_EQ(events.log, std::vector<std::string>{"play"});

  // Closed for the background: no resume; the bar goes ready on the main thread.
  events.log.clear();
  std::thread([&] { view->HandleSessionReset(true); }).join();
  EXPECT_TRUE(events.log.empty());
  EXPECT_EQ(bar->PlaybackState(), playback_bar_state::kDragging);
  loop.RunUntilIdle();
  EXPECT_EQ(bar->PlaybackState(), playback_bar_state::kReady);
}

TEST_F(RemoteControlViewTest, NonFiniteSeeksNeverLeaveTheView) {
  ViewEvents events(*view);
  view->SetPlaybackControlsShown(true);
  view->SetDuration(std::numeric_limits<double>::infinity());
  view->SetPosition(std::nan(""));
  view->SetPlaybackState(3);
  ASSERT_TRUE(view->PlaybackControls()->PlaybackSlider->SlideByUser(std::nanf("")));
  // The slider holds a value that is not a number; the seek asks for 0 s.
  EXPECT_EQ(events.log, std::vector<std::string>{"seek 0"});
}

TEST_F(RemoteControlViewTest, SnapshotScalesTheLayerToTheAskedWidth) {
  const auto shot = view->Snapshot(400);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->Pixels.Width(), kScreenWidth);
  EXPECT_EQ(shot->Pixels.Height(), kScreenHeight);
  EXPECT_DOUBLE_EQ(shot->Scale, 2.0);
  EXPECT_EQ(shot->Orientation, remote_view::kSnapshotOrientationDownMirrored);
  EXPECT_FALSE(view->Snapshot(std::nan("")));
  EXPECT_FALSE(view->Snapshot(0));
}

// A run without a window never takes the content view's redisplay marks: a
// long stream of updates, each of its own pixel, leaves a few marks that
// still cover the last update, not one per update.
TEST_F(RemoteControlViewTest, AStreamOfUpdatesNobodyRedrawsKeepsTheRedisplayMarksFew) {
  const PixelFormatCode format = buffer->GetPixelFormat(4);
  const std::vector<uint8_t> pixel = {0x10, 0x20, 0x30, 0xFF};
  constexpr int32_t kUpdates = 5000;
  ScreenRect last;
  for (int32_t i = 0; i < kUpdates; ++i) {
    const int32_t x = i % kScreenWidth;
    const int32_t y = (i / kScreenWidth) % kScreenHeight;
    last = ScreenRect{x, y, x + 1, y + 1};
    buffer->DrawRawPixels(pixel, last, format);
    buffer->Flush();
    ASSERT_LE(view->ContentView()->DirtyRectCount(), ui::View::kMaxDirtyRects) << "after update " << i;
  }
  const std::vector<ui::Rect> marks = view->ContentView()->TakeDirtyRects();
  const ui::Point lastPixel{last.Left + 0.5, last.Top + 0.5};
  EXPECT_TRUE(std::any_of(marks.begin(), marks.end(), [&](const ui::Rect& r) { return r.Contains(lastPixel); }));
}

TEST_F(RemoteControlViewTest, ReplacingTheFrameBufferMovesTheListener) {
  HostPointerAt(50, 60);
  auto next = std::make_shared<RemoteFrameBuffer>();
  view->SetFrameBuffer(next);
  EXPECT_EQ(buffer->GetPointerPosition(), (ScreenPosition{0, 0})) << "the old buffer has no listener any more";
  EXPECT_EQ(next->GetPointerPosition(), (ScreenPosition{50, 60}));
  view->SetFrameBuffer(nullptr);
}

}  // namespace
}  // namespace korvi
