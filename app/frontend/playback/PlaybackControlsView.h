// The playback bar of a recorded session: a play/pause control, a position
// slider, a speed control and a position text. It shows the duration and
// position it is given and a playback state that decides which controls
// work, and turns the user's touches into six events. It talks to neither
// the session nor the clock; the remote view hosts it and passes its events
// on. Built from its interface file.
//
// Threads: everything runs on the main thread, except SetPosition, which any
// thread may call; `mutex_` guards `dragging_` and the position update, so an
// update never lands while the user's finger is on the slider.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/Event.h"
#include "platform/ui/Label.h"
#include "platform/ui/ValueControls.h"
#include "platform/ui/View.h"

namespace korvi {

struct SeekDragStartedArgs {
  // The bar was in its playing state when the finger came down.
  bool WasPlaying = false;
};
struct PlaybackSeekArgs {
  double Seconds = 0;
};
struct PlaybackSpeedArgs {
  int32_t Choice = 0;
};

// The speed control's choices.
constexpr int32_t kPlaybackSpeedChoices = 3;

class PlaybackControlsView final : public ui::View {
 public:
  static constexpr const char* kInterfaceName = "PlaybackControlsView";
  // The bar's height in points.
  static constexpr double kHeight = 44;

  // Builds the bar from its interface file.
  static std::shared_ptr<PlaybackControlsView> Load();

  PlaybackControlsView();
  ~PlaybackControlsView() override;

  // Events, raised on the main thread.
  Event<NoArgs> ControlSegmentZeroChosen;
  Event<NoArgs> ControlSegmentOneChosen;
  Event<SeekDragStartedArgs> SeekDragStarted;
  Event<PlaybackSeekArgs> SeekRequested;
  Event<NoArgs> SeekDragCancelled;
  Event<PlaybackSpeedArgs> SpeedChosen;

  // Outlets, set by the interface file.
  std::shared_ptr<ui::SegmentedControl> PlaybackControlButton;
  std::shared_ptr<ui::Slider> PlaybackSlider;
  std::shared_ptr<ui::SegmentedControl> PlaybackSpeedButton;
  std::shared_ptr<ui::Label> PositionDisplay;

  // The slider's maximum. A duration that is not a finite number is ignored;
  // a negative one counts as zero.
  void SetDuration(double seconds);
  double Duration() const { return duration_; }
  // Shows the position unless the user is dragging; any thread. A position
  // that is not a finite number is ignored.
  void SetPosition(double seconds);
  bool Dragging() const;
  // The position text and the slider's value as shown; any thread (the
  // position comes from the clock's thread).
  struct ShownPosition {
    std::string text;
    double seconds = 0;
  };
  ShownPosition Shown() const;

  int32_t PlaybackState() const { return state_; }
  int32_t PreviousPlaybackState() const { return previousState_; }
  void SetPlaybackState(int32_t state) { SetPlaybackState(state, false); }
  // Records the state and applies its configuration. An unforced switch to
  // the dragging state only records it; states from 6 on change no control.
  void SetPlaybackState(int32_t state, bool force);

  // Actions, wired by the interface file.
  void PlaybackControlChangeAction(ui::Control&);
  void PlaybackSliderTouchDownAction(ui::Control&);
  void PlaybackSliderTouchUpInsideAction(ui::Control&);
  void PlaybackSliderTouchUpOutsideAction(ui::Control&);
  void PlaybackSliderTouchCancelAction(ui::Control&);
  void PositionSliderChangedAction(ui::Control&);
  void PlaybackSpeedChangedAction(ui::Control&);

  void AwakeFromInterface() override;
  void LayoutSubviews() override;
  // Lets go of the outlets: slider, speed control, play/pause control, label.
  void ReleaseOutlets();

 private:
  void ShowDragging(bool dragging);
  void EndDrag();
  double SliderSeconds() const;

  mutable std::mutex mutex_;
  bool dragging_ = false;  // guarded by mutex_

  int32_t state_ = 0;
  int32_t previousState_ = 0;
  double duration_ = 0;
};

}  // namespace korvi
