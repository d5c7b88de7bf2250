/*
 * Builds the playback bar in code, lays it out, and turns touches on its controls into events for
 * whoever hosts it. Build creates the controls and routes their events to the action methods,
 * which raise the bar's own events. In the other direction SetDuration, SetPosition and
 * SetPlaybackState push values into the controls, the last through the configuration table. A
 * slider touch sets dragging_, which holds off SetPosition until the touch ends or is cancelled.
 * Since mutex_ is not recursive, no method may call another that locks it while holding it.
 */
#include "app/frontend/playback/PlaybackControlsView.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/frontend/playback/PlaybackControlStates.h"
#include "app/frontend/playback/PositionText.h"
#include "app/frontend/FrontendLog.h"
#include "platform/ui/InterfaceFiles.h"

namespace korvi {

namespace {

// The bar's look: segment titles, the label's font (bold while dragging) and
// the widths of the parts laid out left to right.
constexpr const char* kPlayTitle = "Play";
constexpr const char* kPauseTitle = "Pause";
// A new speed needs kPlaybackSpeedChoices raised as well. Fewer titles than choices would leave
// null pointers in the array, and Build makes a std::string from each entry.
constexpr const char* kSpeedTitles[kPlaybackSpeedChoices] = {"1x", "2x", "4x"};
constexpr double kPositionFontSize = 13;
constexpr double kGap = 8;
constexpr double kPlayPauseWidth = 110;
constexpr double kSpeedWidth = 96;
constexpr double kPositionWidth = 130;
constexpr double kControlHeight = 30;

std::shared_ptr<ui::View> Build(ui::ViewController*) {
  auto bar = std::make_shared<PlaybackControlsView>();
  bar->SetFrame({0, 0, 480, PlaybackControlsView::kHeight});
  // The handlers capture a plain pointer. The bar owns the controls and the controls keep the
  // handlers, so a shared pointer in there would form a cycle and the bar would never be freed.
  PlaybackControlsView* b = bar.get();
  const auto wire = [b](ui::Control& control, ui::ControlEvent event, void (PlaybackControlsView::*action)(ui::Control&)) {
    control.AddAction(event, [b, action](ui::Control& c) { (b->*action)(c); });
  };

  bar->PlaybackControlButton = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{kPlayTitle, kPauseTitle});
  wire(*bar->PlaybackControlButton, ui::ControlEvent::ValueChanged, &PlaybackControlsView::PlaybackControlChangeAction);

  bar->PlaybackSlider = std::make_shared<ui::Slider>();
  wire(*bar->PlaybackSlider, ui::ControlEvent::TouchDown, &PlaybackControlsView::PlaybackSliderTouchDownAction);
  wire(*bar->PlaybackSlider, ui::ControlEvent::TouchUpInside, &PlaybackControlsView::PlaybackSliderTouchUpInsideAction);
  wire(*bar->PlaybackSlider, ui::ControlEvent::TouchUpOutside,
       &PlaybackControlsView::PlaybackSliderTouchUpOutsideAction);
  wire(*bar->PlaybackSlider, ui::ControlEvent::TouchCancel, &PlaybackControlsView::PlaybackSliderTouchCancelAction);
  wire(*bar->PlaybackSlider, ui::ControlEvent::ValueChanged, &PlaybackControlsView::PositionSliderChangedAction);

  std::vector<std::string> speeds(std::begin(kSpeedTitles), std::end(kSpeedTitles));
  bar->PlaybackSpeedButton = std::make_shared<ui::SegmentedControl>(speeds);
  bar->PlaybackSpeedButton->SetSelectedIndex(0);
  wire(*bar->PlaybackSpeedButton, ui::ControlEvent::ValueChanged, &PlaybackControlsView::PlaybackSpeedChangedAction);

  bar->PositionDisplay = std::make_shared<ui::Label>();
  bar->PositionDisplay->SetFont(ui::Font::System(kPositionFontSize));
  bar->PositionDisplay->SetTextColor(ui::Color::White());

  bar->AddSubview(bar->PlaybackControlButton);
  bar->AddSubview(bar->PositionDisplay);
  bar->AddSubview(bar->PlaybackSlider);
  bar->AddSubview(bar->PlaybackSpeedButton);
  return bar;
}

// The slider holds floats; a duration beyond them is shown as the largest.
float SliderValue(double seconds) {
  // The limit comes before the cast because converting a double beyond float's range is undefined
  // in C++. Only the upper end is held; both callers pass values of zero or more.
  return static_cast<float>(std::min(seconds, static_cast<double>(std::numeric_limits<float>::max())));
}

}  // namespace

// The builder is registered once per process, even when several threads arrive here together. The
// result is null if the loaded view is not a PlaybackControlsView.
std::shared_ptr<PlaybackControlsView> PlaybackControlsView::Load() {
  static std::once_flag once;
  std::call_once(once, [] { ui::InterfaceFiles::Register(kInterfaceName, &Build); });
  return std::dynamic_pointer_cast<PlaybackControlsView>(ui::InterfaceFiles::Load(kInterfaceName));
}

PlaybackControlsView::PlaybackControlsView() = default;
PlaybackControlsView::~PlaybackControlsView() = default;

// Needs the outlets in place. The duration is set before the position because the position text
// prints both, giving "0:00:00 / 0:00:00". The idle state then disables the controls and leaves
// the play/pause selection alone.
void PlaybackControlsView::AwakeFromInterface() {
  ui::View::AwakeFromInterface();
  // The bar and its slider take touches of their own.
  if (PlaybackSlider) PlaybackSlider->SetUserInteractionEnabled(true);
  SetUserInteractionEnabled(true);
  SetDuration(0);
  SetPosition(0);
  SetPlaybackState(playback_bar_state::kIdle, true);
}

void PlaybackControlsView::LayoutSubviews() {
  ui::View::LayoutSubviews();
  // The bar always spans the whole width of its superview.
  if (const ui::View* super = Superview()) {
    const ui::Rect f = Frame();
    SetFrame({0, f.Y(), super->Bounds().Width(), f.Height()});
  }
  const ui::Rect b = Bounds();
  const double y = (b.Height() - kControlHeight) / 2;
  double x = kGap;
  if (PlaybackControlButton) PlaybackControlButton->SetFrame({x, y, kPlayPauseWidth, kControlHeight});
  x += kPlayPauseWidth + kGap;
  if (PositionDisplay) PositionDisplay->SetFrame({x, y, kPositionWidth, kControlHeight});
  x += kPositionWidth + kGap;
  // In a bar 480 wide, x is 264 here and the speed control sits at 480 - 8 - 96 = 376, leaving the
  // slider 376 - 8 - 264 = 104. Below a width of 368 the speed control stays at 264 and runs past
  // the right margin, and the slider's width is held at 0 instead of going negative.
  const double speedX = std::max(x, b.Width() - kGap - kSpeedWidth);
  if (PlaybackSlider) PlaybackSlider->SetFrame({x, y, std::max(0.0, speedX - kGap - x), kControlHeight});
  if (PlaybackSpeedButton) PlaybackSpeedButton->SetFrame({speedX, y, kSpeedWidth, kControlHeight});
}

// Each control leaves the view tree before its pointer is dropped, since the tree holds a
// reference too. The bar can still be called afterwards: the setters and actions check each outlet
// for null.
void PlaybackControlsView::ReleaseOutlets() {
  if (PlaybackSlider) PlaybackSlider->RemoveFromSuperview();
  PlaybackSlider.reset();
  if (PlaybackSpeedButton) PlaybackSpeedButton->RemoveFromSuperview();
  PlaybackSpeedButton.reset();
  if (PlaybackControlButton) PlaybackControlButton->RemoveFromSuperview();
  PlaybackControlButton.reset();
  if (PositionDisplay) PositionDisplay->RemoveFromSuperview();
  PositionDisplay.reset();
}

// Does not redraw the text; a new duration appears there with the next position shown or the next
// slider move.
void PlaybackControlsView::SetDuration(double seconds) {
  if (!std::isfinite(seconds)) {
    FrontendLog().Warning("playback duration {0} ignored", seconds);
    return;
  }
  duration_ = std::max(0.0, seconds);
  if (PlaybackSlider) PlaybackSlider->SetMaximum(SliderValue(duration_));
}

void PlaybackControlsView::SetPosition(double seconds) {
  if (!std::isfinite(seconds)) {
    FrontendLog().Warning("playback position {0} ignored", seconds);
    return;
  }
  std::lock_guard lock(mutex_);
  // An update that arrives during a drag is dropped, not queued. The bar catches up with the first
  // SetPosition after the drag.
  if (dragging_) return;
  if (PositionDisplay) PositionDisplay->SetText(PositionText(seconds, duration_));
  if (PlaybackSlider) PlaybackSlider->SetValue(SliderValue(std::max(0.0, seconds)));
}

// Takes the same lock as SetPosition, so the text and the value are not read from two different
// updates. A released outlet leaves its field empty or zero.
PlaybackControlsView::ShownPosition PlaybackControlsView::Shown() const {
  std::lock_guard lock(mutex_);
  ShownPosition shown;
  if (PositionDisplay) shown.text = PositionDisplay->Text();
  if (PlaybackSlider) shown.seconds = PlaybackSlider->Value();
  return shown;
}

// Locks mutex_ itself, so code that already holds it must read dragging_ directly, as SetPosition
// does.
bool PlaybackControlsView::Dragging() const {
  std::lock_guard lock(mutex_);
  return dragging_;
}

void PlaybackControlsView::SetPlaybackState(int32_t state, bool force) {
  // Both fields change before the early returns, so unknown states are recorded too. Setting the
  // same state twice makes the previous state equal to the current one.
  previousState_ = state_;
  state_ = state;
  // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, which is above
  // the last index just as 6 is.
  if (static_cast<uint32_t>(state) >= static_cast<uint32_t>(playback_bar_state::kCount)) return;
  if (state == playback_bar_state::kDragging && !force) return;
  const PlaybackBarConfiguration& config = kPlaybackBarConfigurations[static_cast<std::size_t>(state)];
  // A slider disabled under the finger would never report the touch's end,
  // and the bar would ignore positions for good: it stays usable until then.
  if (PlaybackSlider) PlaybackSlider->SetEnabled(config.sliderEnabled || Dragging());
  if (PlaybackSpeedButton) PlaybackSpeedButton->SetEnabled(config.speedEnabled);
  if (PlaybackControlButton) {
    PlaybackControlButton->SetEnabled(config.playPauseEnabled);
    // Selecting a segment from code raises no play or pause event; only the user's choice does.
    // Otherwise showing a state would send a command back to the host.
    if (config.playPauseSegment) PlaybackControlButton->SetSelectedIndex(*config.playPauseSegment);
  }
}

void PlaybackControlsView::PlaybackControlChangeAction(ui::Control&) {
  if (!PlaybackControlButton) return;
  switch (PlaybackControlButton->SelectedIndex()) {
    case playback_segment::kPlay:
      ControlSegmentZeroChosen.Raise({});
      break;
    case playback_segment::kPause:
      ControlSegmentOneChosen.Raise({});
      break;
    default:
      break;
  }
}

void PlaybackControlsView::PlaybackSliderTouchDownAction(ui::Control&) {
  {
    // The inner scope releases the lock before SetPlaybackState runs, because that calls
    // Dragging(), which locks the same mutex.
    std::lock_guard lock(mutex_);
    dragging_ = true;
  }
  // The rest runs at once, on the main thread where the touch arrived: were it
  // deferred, a quick touch could report its seek before the drag began.
  ShowDragging(true);
  FrontendLog().Debug(kFrontendModule, "playback slider touched at {0} s", SliderSeconds());
  SetPlaybackState(playback_bar_state::kDragging, true);
  // Has to follow SetPlaybackState, which has just moved the state before the touch into
  // previousState_. From playing, state_ goes from 3 to 4 and previousState_ becomes 3, so
  // WasPlaying is true.
  SeekDragStarted.Raise({previousState_ == playback_bar_state::kPlaying});
}

void PlaybackControlsView::PlaybackSliderTouchUpInsideAction(ui::Control&) {
  EndDrag();
  FrontendLog().Debug(kFrontendModule, "playback slider let go at {0} s", SliderSeconds());
  ShowDragging(false);
  SeekRequested.Raise({SliderSeconds()});
}

// A finger often slides off the narrow track, so letting go outside it seeks just as letting go
// inside does.
void PlaybackControlsView::PlaybackSliderTouchUpOutsideAction(ui::Control& control) {
  PlaybackSliderTouchUpInsideAction(control);
}

// Raises no seek and does not move the slider back; the dragged position stays on show until the
// next SetPosition.
void PlaybackControlsView::PlaybackSliderTouchCancelAction(ui::Control&) {
  FrontendLog().Debug(kFrontendModule, "playback slider touch cancelled");
  EndDrag();
  ShowDragging(false);
  SeekDragCancelled.Raise({});
}

void PlaybackControlsView::PositionSliderChangedAction(ui::Control&) {
  // The text drops fractions, so without rounding 42.6 would read as 42 seconds instead of 43.
  // Only the display is rounded; the slider keeps its value.
  const double seconds = std::round(SliderSeconds());
  FrontendLog().Debug(kFrontendModule, "playback slider moved to {0} s", seconds);
  if (PositionDisplay) PositionDisplay->SetText(PositionText(seconds, duration_));
}

void PlaybackControlsView::PlaybackSpeedChangedAction(ui::Control&) {
  if (!PlaybackSpeedButton) return;
  const int index = PlaybackSpeedButton->SelectedIndex();
  // No selection, or a segment added beyond the known choices, is reported as choice 0, so
  // subscribers always get 0 to 2.
  const int32_t choice = index >= 0 && index < kPlaybackSpeedChoices ? index : 0;
  SpeedChosen.Raise({choice});
}

void PlaybackControlsView::ShowDragging(bool dragging) {
  if (PositionDisplay)
    PositionDisplay->SetFont(dragging ? ui::Font::BoldSystem(kPositionFontSize) : ui::Font::System(kPositionFontSize));
}

// Clears the flag and nothing else. state_ stays at kDragging, and a slider kept usable during the
// drag stays enabled, until SetPlaybackState is called again.
void PlaybackControlsView::EndDrag() {
  std::lock_guard lock(mutex_);
  dragging_ = false;
}

double PlaybackControlsView::SliderSeconds() const {
  const double value = PlaybackSlider ? static_cast<double>(PlaybackSlider->Value()) : 0.0;
  return std::isfinite(value) ? value : 0.0;
}

}  // namespace korvi
