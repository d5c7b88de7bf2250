// What the remote-control screen shows around the remote view, as plain
// values a native view draws: the toolbar's commands with their titles,
// whether each works and, for the toggles, whether it is on; whether the bar
// is folded away; the status line; the busy overlay; the recording's
// playback bar. The commands go to the screen's own actions and the playback
// bar's own controls, exactly as the stand-in views' taps would, so the
// screen's rules stay the one source of its behaviour.
//
// Main thread only. The screen is held weakly: a look at a gone screen is
// empty and commands to it do nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvi {

class RemoteControlScreen;

// The toolbar's commands, in the bar's order.
enum class ScreenCommand {
  Back,
  Disconnect,
  Keyboard,
  InputControl,
  PointerMode,
  Help,
  VisualEffects,
  SuppressInput,
  BlankScreen,
  Minimize,
};

struct ToolbarEntry {
  ScreenCommand command = ScreenCommand::Back;
  std::string title;
  // A toggle shows whether it is on (`active`); the others act once.
  bool toggle = false;
  bool enabled = false;
  bool active = false;
  bool operator==(const ToolbarEntry&) const = default;
};

struct PlaybackLook {
  bool shown = false;
  // The play and pause choices' titles.
  std::string playTitle;
  std::string pauseTitle;
  bool playEnabled = false;
  // The play segment is the chosen one (else pause).
  bool playing = false;
  bool sliderEnabled = false;
  bool speedEnabled = false;
  int speed = 0;
  // The speed choices' titles, in index order.
  std::vector<std::string> speedTitles;
  double position = 0;
  double duration = 0;
  std::string positionText;
  bool operator==(const PlaybackLook&) const = default;
};

struct RemoteScreenLook {
  std::vector<ToolbarEntry> toolbar;
  // The user folded the toolbar away; the restore button brings it back.
  bool toolbarFolded = false;
  // The status line over the screen; empty while none is shown.
  std::string inputStatus;
  // The busy overlay is up (its panel shows what is going on).
  bool busy = false;
  PlaybackLook playback;
  bool operator==(const RemoteScreenLook&) const = default;
};

class RemoteScreenPresenter {
 public:
  explicit RemoteScreenPresenter(std::weak_ptr<RemoteControlScreen> screen) : screen_(std::move(screen)) {}

  RemoteScreenLook Look() const;
  // The user's command from the toolbar; false when it did not act (the
  // button does not work now, or the screen is gone).
  bool Run(ScreenCommand command);
  // The restore button: the toolbar comes back.
  void RestoreToolbar();

  // The playback bar: play or pause, a speed by its index, and the slider:
  // pressed, moved while held, let go, or a whole move (keys, a click).
  void Play();
  void Pause();
  void ChooseSpeed(int index);
  void SliderPressed();
  void SliderMoved(double seconds);
  void SliderReleased();
  void SliderSet(double seconds);

  std::shared_ptr<RemoteControlScreen> Screen() const { return screen_.lock(); }

 private:
  std::weak_ptr<RemoteControlScreen> screen_;
};

}  // namespace korvi
