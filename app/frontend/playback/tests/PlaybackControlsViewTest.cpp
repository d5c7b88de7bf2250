// The playback bar as the user works it: states and what they enable, the
// position text, slider drags that hold off position updates, and the six
// events.
#include "app/frontend/playback/PlaybackControlsView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/frontend/playback/PlaybackControlStates.h"
#include "app/frontend/playback/PositionText.h"
#include "platform/ui/MainLoop.h"

namespace korvi {
namespace {

namespace state = playback_bar_state;

// Records the bar's events as words in the order they are raised, so a test can check both which
// events came and their sequence. The handlers capture this, so the object has to stay where it
// was built.
struct BarEvents {
  explicit BarEvents(PlaybackControlsView& bar) {
    subs.push_back(bar.ControlSegmentZeroChosen.Subscribe([this](const NoArgs&) { log.push_back("play"); }));
    subs.push_back(bar.ControlSegmentOneChosen.Subscribe([this](const NoArgs&) { log.push_back("pause"); }));
    subs.push_back(bar.SeekDragStarted.Subscribe(
        [this](const SeekDragStartedArgs& a) { log.push_back(a.WasPlaying ? "drag playing" : "drag"); }));
    subs.push_back(bar.SeekRequested.Subscribe([this](const PlaybackSeekArgs& a) {
      seek = a.Seconds;
      log.push_back("seek");
    }));
    subs.push_back(bar.SeekDragCancelled.Subscribe([this](const NoArgs&) { log.push_back("cancel"); }));
    subs.push_back(bar.SpeedChosen.Subscribe([this](const PlaybackSpeedArgs& a) {
      log.push_back("speed " + std::to_string(a.Choice));
    }));
  }
  std::vector<std::string> log;
  std::optional<double> seek;
  std::vector<Subscription> subs;
};

// events binds to *bar in its initialiser and so must stay declared after it. Loading has already
// applied the idle state by then, so the log starts empty.
class PlaybackControlsViewTest : public ::testing::Test {
 protected:
  ui::MainLoop loop;
  std::shared_ptr<PlaybackControlsView> bar = PlaybackControlsView::Load();
  BarEvents events{*bar};

  // The controls' state as one comparable value, letting a single expectation cover all three
  // enabled flags and the selected segment.
  struct Shown {
    bool slider, speed, playPause;
    int segment;
    bool operator==(const Shown&) const = default;
  };
  Shown Controls() const {
    return {bar->PlaybackSlider->Enabled(), bar->PlaybackSpeedButton->Enabled(), bar->PlaybackControlButton->Enabled(),
            bar->PlaybackControlButton->SelectedIndex()};
  }
};

// No segment is selected because the idle configuration names none, and no earlier state has set
// one.
TEST_F(PlaybackControlsViewTest, StartsIdleWithNothingToWorkAndZeroTimes) {
  EXPECT_EQ(bar->PlaybackState(), state::kIdle);
  EXPECT_EQ(bar->Duration(), 0);
  EXPECT_EQ(bar->PositionDisplay->Text(), "0:00:00 / 0:00:00");
  EXPECT_EQ(Controls(), (Shown{false, false, false, ui::SegmentedControl::kNoSegment}));
  EXPECT_FALSE(bar->PlaybackSlider->TouchDownByUser()) << "a disabled slider takes no touch";
}

TEST_F(PlaybackControlsViewTest, EachStateAppliesItsConfiguration) {
  struct Case {
    int32_t state;
    bool force;
    Shown shown;
  };
  // B and C leave the segment as the state before them set it (here 1).
  const Case cases[] = {
      {state::kPaused, false, {true, true, true, 1}},     // A
      {state::kIdle, false, {false, false, false, 1}},    // B
      {state::kSeekOnly, false, {true, false, false, 1}}, // C
      {state::kPlaying, false, {true, true, true, 0}},    // D
      {state::kDragging, true, {true, true, true, 1}},    // A, forced
      {state::kReady, false, {true, true, true, 1}},      // A
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    // Starting each case from paused gives a known segment, 1, and a known previous state. Idle
    // and seek only must leave that segment alone, while playing has to change it to 0.
    bar->SetPlaybackState(state::kPaused);
    bar->SetPlaybackState(c.state, c.force);
    EXPECT_EQ(bar->PlaybackState(), c.state);
    EXPECT_EQ(bar->PreviousPlaybackState(), state::kPaused);
    EXPECT_EQ(Controls(), c.shown);
  }
}

// The first switch records state 4 but the controls keep their idle look. Only the forced call
// applies the dragging configuration, which enables everything and selects segment 1.
TEST_F(PlaybackControlsViewTest, UnforcedDraggingStateOnlyRecordsTheState) {
  bar->SetPlaybackState(state::kIdle);
  bar->SetPlaybackState(state::kDragging);
  EXPECT_EQ(bar->PlaybackState(), state::kDragging);
  EXPECT_EQ(Controls(), (Shown{false, false, false, ui::SegmentedControl::kNoSegment}));
  bar->SetPlaybackState(state::kDragging, true);
  EXPECT_EQ(Controls(), (Shown{true, true, true, 1}));
}

TEST_F(PlaybackControlsViewTest, StatesBeyondTheTableAreRecordedAndChangeNoControl) {
  // 6 is the first value past the table, and the negative ones check the lower end. Passing force
  // shows that it does not get round the range check, so the controls keep what playing gave them.
  for (int32_t s : {7, 6, -1, std::numeric_limits<int32_t>::min()}) {
    SCOPED_TRACE(s);
    bar->SetPlaybackState(state::kPlaying);
    bar->SetPlaybackState(s, true);
    EXPECT_EQ(bar->PlaybackState(), s);
    EXPECT_EQ(Controls(), (Shown{true, true, true, 0}));
  }
}

// The position of 50 sent during the drag is lost, not kept for later, so the same call has to be
// made again after the touch ends before the bar shows it.
TEST_F(PlaybackControlsViewTest, PositionUpdatesWaitWhileTheFingerIsOnTheSlider) {
  bar->SetDuration(120);
  bar->SetPlaybackState(state::kPlaying);
  bar->SetPosition(10);
  EXPECT_EQ(bar->PositionDisplay->Text(), "0:00:10 / 0:02:00");
  ASSERT_TRUE(bar->PlaybackSlider->TouchDownByUser());
  EXPECT_TRUE(bar->Dragging());
  bar->SetPosition(50);
  EXPECT_EQ(bar->PositionDisplay->Text(), "0:00:10 / 0:02:00");
  EXPECT_EQ(bar->PlaybackSlider->Value(), 10.0f);
  ASSERT_TRUE(bar->PlaybackSlider->TouchUpByUser(true));
  EXPECT_FALSE(bar->Dragging());
  bar->SetPosition(50);
  EXPECT_EQ(bar->PositionDisplay->Text(), "0:00:50 / 0:02:00");
  EXPECT_EQ(bar->PlaybackSlider->Value(), 50.0f);
}

// Follows one whole drag that starts while playing and ends outside the slider. The text shows 43
// for a slider value of 42.6, but the seek carries the unrounded value. The log also shows that
// selecting the pause segment for the dragging state raises no "pause" event.
TEST_F(PlaybackControlsViewTest, SlideFromPlayingAsksToResumeAndSeeksToTheSliderValue) {
  bar->SetDuration(100);
  bar->SetPlaybackState(state::kPlaying);
  ASSERT_TRUE(bar->PlaybackSlider->TouchDownByUser());
  EXPECT_EQ(bar->PlaybackState(), state::kDragging);
  EXPECT_EQ(Controls(), (Shown{true, true, true, 1})) << "dragging shows configuration A";
  EXPECT_TRUE(bar->PositionDisplay->GetFont().bold) << "the text shows the finger's position while dragging";
  ASSERT_TRUE(bar->PlaybackSlider->DragByUser(42.6f));
  EXPECT_EQ(bar->PositionDisplay->Text(), "0:00:43 / 0:01:40") << "the dragged value is rounded";
  ASSERT_TRUE(bar->PlaybackSlider->TouchUpByUser(false));
  EXPECT_FALSE(bar->PositionDisplay->GetFont().bold);
  EXPECT_EQ(events.log, (std::vector<std::string>{"drag playing", "seek"}));
  ASSERT_TRUE(events.seek);
  // The slider stores a float, so the expected value is the float widened to double; the double
  // literal 42.6 is a slightly different number.
  EXPECT_DOUBLE_EQ(*events.seek, static_cast<double>(42.6f));
}

// From paused, WasPlaying is false and the log reads "drag" instead of "drag playing". The
// cancelled touch ends the drag with "cancel" and no "seek".
TEST_F(PlaybackControlsViewTest, SlideFromPausedDoesNotAskToResumeAndCancelReportsIt) {
  bar->SetDuration(100);
  bar->SetPlaybackState(state::kPaused);
  ASSERT_TRUE(bar->PlaybackSlider->TouchDownByUser());
  ASSERT_TRUE(bar->PlaybackSlider->CancelTouchByUser());
  EXPECT_FALSE(bar->Dragging());
  EXPECT_EQ(events.log, (std::vector<std::string>{"drag", "cancel"}));
}

// Idle would normally disable the slider, but the drag overrides that for the slider alone, so the
// speed control is disabled at once.
TEST_F(PlaybackControlsViewTest, AStateThatDisablesTheSliderMidDragLeavesItUsableUntilTheTouchEnds) {
  bar->SetDuration(100);
  bar->SetPlaybackState(state::kPlaying);
  ASSERT_TRUE(bar->PlaybackSlider->TouchDownByUser());
  bar->SetPlaybackState(state::kIdle);
  EXPECT_TRUE(bar->PlaybackSlider->Enabled());
  EXPECT_FALSE(bar->PlaybackSpeedButton->Enabled());
  ASSERT_TRUE(bar->PlaybackSlider->TouchUpByUser(true)) << "the touch's end still arrives";
  EXPECT_FALSE(bar->Dragging());
  // The end of the touch does not apply the waiting configuration; the state has to be set again
  // before the slider is disabled.
  bar->SetPlaybackState(state::kIdle);
  EXPECT_FALSE(bar->PlaybackSlider->Enabled());
}

TEST_F(PlaybackControlsViewTest, PlayPauseSegmentsRaiseTheirEvents) {
  // The bar loads idle with this control disabled, so a state that enables it must come first.
  // Paused selects segment 1, which makes choosing play and then pause two real changes.
  bar->SetPlaybackState(state::kPaused);
  ASSERT_TRUE(bar->PlaybackControlButton->SelectByUser(playback_segment::kPlay));
  ASSERT_TRUE(bar->PlaybackControlButton->SelectByUser(playback_segment::kPause));
  EXPECT_EQ(events.log, (std::vector<std::string>{"play", "pause"}));
}

TEST_F(PlaybackControlsViewTest, SpeedIndexesOutsideTheThreeChoicesReportTheFirst) {
  bar->SetPlaybackState(state::kPlaying);
  // The added fourth segment gives the user an index, 3, that the bar has no choice for; it is
  // reported as 0. The order 2, 1, 0, 3 starts from the initial selection of 0 and moves to a
  // different segment each time.
  bar->PlaybackSpeedButton->InsertSegment(std::string("8x"), 3);
  for (int index : {2, 1, 0, 3}) ASSERT_TRUE(bar->PlaybackSpeedButton->SelectByUser(index));
  EXPECT_EQ(events.log, (std::vector<std::string>{"speed 2", "speed 1", "speed 0", "speed 0"}));
}

// Each bad value is ignored as a whole: the earlier duration of 60 and position of 30 stay,
// instead of being replaced by zero.
TEST_F(PlaybackControlsViewTest, NonFiniteTimesNeverReachTheDisplay) {
  bar->SetDuration(60);
  bar->SetPosition(30);
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    bar->SetDuration(bad);
    bar->SetPosition(bad);
  }
  EXPECT_EQ(bar->Duration(), 60);
  EXPECT_EQ(bar->PositionDisplay->Text(), "0:00:30 / 0:01:00");
  EXPECT_EQ(bar->PlaybackSlider->Value(), 30.0f);
}

TEST_F(PlaybackControlsViewTest, BarSpansItsSuperviewAndReleasesItsOutlets) {
  auto host = std::make_shared<ui::View>(ui::Rect{0, 0, 600, 400});
  host->AddSubview(bar);
  // Starts with a wrong x and width on purpose. Layout moves x from 25 to 0 and widens 100 to the
  // superview's 600, while y and the height are kept.
  bar->SetFrame({25, 300, 100, PlaybackControlsView::kHeight});
  bar->LayoutIfNeeded();
  EXPECT_EQ(bar->Frame(), (ui::Rect{0, 300, 600, PlaybackControlsView::kHeight}));
  bar->ReleaseOutlets();
  EXPECT_FALSE(bar->PlaybackSlider || bar->PlaybackSpeedButton || bar->PlaybackControlButton || bar->PositionDisplay);
  EXPECT_TRUE(bar->Subviews().empty());
  // With the outlets gone these calls have nothing to update; they check that the setters cope
  // with null outlets.
  bar->SetPlaybackState(state::kPlaying);
  bar->SetPosition(5);
}

// Fractions are cut, not rounded, so 59.99 stays at 59 seconds. A day is counted into the hours,
// giving 26 for one day and two hours, and negatives and not-a-number both read as zero.
TEST(PositionText, WholeHoursMinutesAndSecondsOfASpan) {
  struct Case {
    double seconds;
    TimeTextParts parts;
    const char* text;
  };
  const Case cases[] = {
      {0, {0, 0, 0}, "0:00:00"},
      {59.99, {0, 0, 59}, "0:00:59"},
      {3600, {1, 0, 0}, "1:00:00"},
      {86400 + 2 * 3600 + 3 * 60 + 4, {26, 3, 4}, "26:03:04"},
      {-5, {0, 0, 0}, "0:00:00"},
      {std::nan(""), {0, 0, 0}, "0:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(SplitTimeText(DisplaySpanFromSeconds(c.seconds)), c.parts);
    EXPECT_EQ(TimeText(DisplaySpanFromSeconds(c.seconds)), c.text);
  }
  EXPECT_EQ(PositionText(61, 3661), "0:01:01 / 1:01:01");
  // Beyond the clock's range the span is held, not overflowed.
  EXPECT_GT(SplitTimeText(DisplaySpanFromSeconds(std::numeric_limits<double>::infinity())).hours, 0);
}

}  // namespace
}  // namespace korvi
