// The zoomable view that shows the remote screen and works the remote
// pointer. It holds the content view that zooming scales (the screen layer
// draws into it in remote pixels), turns taps, holds and pans into pointer
// messages through the session's InputController, with the modifiers latched
// anywhere held around each click, offers two pointer modes, flashes a marker
// where a click lands, and hosts the playback bar of a recording, whose
// requests it passes on as its own four events.
//
// Threads: everything runs on the main thread except HandleSessionReset,
// which the screen calls on the session's event thread; it reads only the
// atomic resume flag and reaches the bar through a closure posted to the
// main loop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/frontend/playback/PlaybackControlsView.h"
#include "app/frontend/remoteview/TouchIndicatorView.h"
#include "app/frontend/screen/RCLayer.h"
#include "foundation/core/Event.h"
#include "platform/graphics/Image.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "remotecontrol/input/PointerPosition.h"
#include "remotecontrol/playback/WallClock.h"

namespace korvi {

class InputController;
class KeyCodeMap;
class KeyStrokeSender;
class RemoteFrameBuffer;

// How the finger works the pointer.
enum class PointerMode : int32_t {
  // The finger moves the pointer like a touchpad; clicks land at the pointer.
  Mouse = 0,
  // The pointer goes where the finger is.
  Direct = 1,
};

// The button a running drag holds down.
namespace drag_button {
constexpr int32_t kNone = 0;
constexpr int32_t kLeft = 1;
constexpr int32_t kRight = 2;
}  // namespace drag_button

namespace remote_view {
// A second tap this soon after the last one, and this close to it in both
// directions, clicks where the last one did, so that a double tap reaches the
// host as a double click on one pixel. Seconds: a window counted in
// milliseconds would be shorter than any two taps a finger can make.
constexpr std::chrono::seconds kDoubleTapWindow{20};
constexpr double kDoubleTapDistance = 10;
// The last tap's place on entering direct touch: no tap is near it.
constexpr ui::Point kNoTapLocation{-10, -10};
// A finger held this long (seconds) and then moved drags with the button down.
constexpr double kDragPressSeconds = 0.1;
constexpr double kMaximumZoomScale = 10;
// The screen layer's size in points before the first remote screen arrives.
constexpr double kInitialLayerSize = 100;
// The playback bar sits this far above the view's bottom edge.
constexpr double kPlaybackBarBottomMargin = 20;
// A tap while the bar is shown fades it between hidden and this alpha.
constexpr double kPlaybackBarShownAlpha = 0.75;
constexpr double kPlaybackBarFadeSeconds = 0.5;
// One notch of a wheel, as the host counts it.
constexpr int32_t kWheelNotch = 120;
// The image shown behind the remote screen.
constexpr const char* kBackgroundImageName = "RemoteViewBackground";
// A snapshot is the layer's bitmap, rows top down: the platform's image of it
// is mirrored downwards.
constexpr int32_t kSnapshotOrientationDownMirrored = 5;
}  // namespace remote_view

// A desktop mouse's buttons, as the host's pointer messages name them.
enum class PointerButton { Left, Right, Middle, Extra1, Extra2 };

// The picture Snapshot gives: the layer's pixels with the scale at which they
// show at the asked width.
struct RemoteViewSnapshot {
  graphics::Image Pixels;
  double Scale = 1;
  int32_t Orientation = remote_view::kSnapshotOrientationDownMirrored;
};

class RemoteControlView final : public ui::ScrollView, public ui::IGestureRecognizerDelegate {
 public:
  // Tap times are read from `clock` (the monotonic system clock when null).
  explicit RemoteControlView(std::shared_ptr<IWallClock> clock = nullptr);
  explicit RemoteControlView(ui::Rect frame, std::shared_ptr<IWallClock> clock = nullptr);
  ~RemoteControlView() override;

  // The bar's requests.
  Event<NoArgs> PlayRequested;
  Event<NoArgs> PauseRequested;
  Event<PlaybackSpeedArgs> SpeedChanged;
  Event<PlaybackSeekArgs> SeekRequested;

  // The session's objects, shared with the screen that sets them; each may
  // be null (nothing is sent, the pointer is taken to be at the corner).
  const std::shared_ptr<InputController>& GetInputController() const { return input_; }
  void SetInputController(std::shared_ptr<InputController> input) { input_ = std::move(input); }
  const std::shared_ptr<KeyStrokeSender>& GetKeyStrokeSender() const { return strokes_; }
  void SetKeyStrokeSender(std::shared_ptr<KeyStrokeSender> sender) { strokes_ = std::move(sender); }
  const std::shared_ptr<RemoteFrameBuffer>& GetFrameBuffer() const { return frameBuffer_; }
  // Also makes the screen layer the frame buffer's layer and listener (and
  // no longer the old one's).
  void SetFrameBuffer(std::shared_ptr<RemoteFrameBuffer> frameBuffer);
  // The screen's key tables; not owned: whoever sets them clears them first.
  const KeyCodeMap* GetKeyCodeMap() const { return keyMap_; }
  void SetKeyCodeMap(const KeyCodeMap* map) { keyMap_ = map; }

  RCLayer& ScreenLayer() { return *layer_; }
  // The layer, for a window that draws it and may outlive this view.
  const std::shared_ptr<RCLayer>& SharedScreenLayer() const { return layer_; }
  const std::shared_ptr<ui::View>& ContentView() const { return content_; }
  const std::shared_ptr<TouchIndicatorView>& TouchIndicator() const { return indicator_; }
  const std::shared_ptr<PlaybackControlsView>& PlaybackControls() const { return controls_; }

  bool ViewOnly() const { return viewOnly_; }
  // Also makes the screen layer follow the host's pointer while set.
  void SetViewOnly(bool viewOnly);
  bool PlaybackControlsShown() const { return playbackShown_; }
  // Shows or hides the bar; showing it also makes the view view-only.
  void SetPlaybackControlsShown(bool shown);
  PointerMode GetPointerMode() const { return mode_; }
  void SetPointerMode(PointerMode mode);
  // A desktop's pointer hovers and has a wheel where a finger has neither.
  // The pointer goes to `location` (in this view's coordinates); the wheel
  // turns by `notches` at the pointer (positive: away from the user). Nothing
  // is sent while the view only shows or the playback bar is up; true when
  // something was sent.
  bool HoverPointerTo(ui::Point location);
  bool TurnWheel(double notches);
  // A desktop mouse's button goes down or up at `location` (this view's
  // coordinates): the pointer goes there and the button to the host as it
  // is, so the host sees double clicks and drags with their real timing.
  // Modifiers latched on the on-screen keys are held from the first button
  // down to the last button up. Nothing is sent while the view only shows
  // or the playback bar is up; true when something was sent.
  bool PressMouseButton(PointerButton button, bool down, ui::Point location);

  int32_t ButtonState() const { return buttonState_; }
  ui::Point LastPanLocation() const { return lastPan_; }
  ui::Point LastTapLocation() const { return lastTap_; }
  bool ResumeAfterSeek() const { return resumeAfterSeek_.load(); }

  // The recognizers of the current mode; null when the mode has none.
  const std::shared_ptr<ui::TapGestureRecognizer>& TapRecognizer() const { return tap_; }
  const std::shared_ptr<ui::TapGestureRecognizer>& TwoFingerTapRecognizer() const { return twoTap_; }
  const std::shared_ptr<ui::TapGestureRecognizer>& ThreeFingerTapRecognizer() const { return threeTap_; }
  const std::shared_ptr<ui::LongPressGestureRecognizer>& DragRecognizer() const { return drag_; }
  const std::shared_ptr<ui::PanGestureRecognizer>& PointerPanRecognizer() const { return pointerPan_; }
  const std::shared_ptr<ui::LongPressGestureRecognizer>& RightClickRecognizer() const { return rightClick_; }

  // Playback display, passed to the bar; nothing happens without one.
  void SetDuration(double seconds);
  void SetPosition(double seconds);
  // Shows session playback state 0..4 on the bar; other values are ignored.
  void SetPlaybackState(int32_t sessionState);
  // After the session reset the screen: resume at once (on the calling
  // thread) when a seek asked for it and the app did not close the session
  // for the background; otherwise the bar, on the main thread, goes ready.
  void HandleSessionReset(bool closedForBackground);

  // The screen as drawn, for a picture `widthInPoints` wide; nothing when the
  // layer has no size or the width is not a positive number.
  std::optional<RemoteViewSnapshot> Snapshot(double widthInPoints) const;

  void LayoutSubviews() override;
  bool ShouldReceiveTouch(ui::GestureRecognizer& recognizer, ui::Point location) override;

 private:
  void SetUp();
  void InstallMode(PointerMode mode);
  void RemoveModeRecognizers();
  template <class R>
  std::shared_ptr<R> Install(std::shared_ptr<R> recognizer, void (RemoteControlView::*handler)(ui::GestureRecognizer&));

  void OnTap(ui::GestureRecognizer& recognizer);
  void OnPointerPan(ui::GestureRecognizer& recognizer);
  void OnDrag(ui::GestureRecognizer& recognizer);
  void OnRightClick(ui::GestureRecognizer& recognizer);

  // The touch in content coordinates, which are remote pixels.
  ui::Point Location(const ui::GestureRecognizer& recognizer) const;
  ui::Size ScreenSize() const;
  // The pointer as the screen layer shows it (where this view last moved it
  // while the layer shows none), held on the screen.
  PointerPosition Pointer() const;
  void MovePointerTo(const ui::GestureRecognizer& recognizer);
  void MovePointerBy(const ui::GestureRecognizer& recognizer);
  void MovePointer(ui::Point remote);
  void Click(bool right);
  void PressModifiers(bool release);
  void ReleaseLatches();
  void FlashMarker();
  void FadePlaybackControls();

  const std::shared_ptr<IWallClock> clock_;
  std::shared_ptr<InputController> input_;
  const KeyCodeMap* keyMap_ = nullptr;
  std::shared_ptr<KeyStrokeSender> strokes_;
  std::shared_ptr<RemoteFrameBuffer> frameBuffer_;

  std::shared_ptr<RCLayer> layer_;
  // Mouse buttons down now (PressMouseButton), for the latches around them.
  int mouseButtonsDown_ = 0;
  std::shared_ptr<ui::View> content_;
  std::shared_ptr<ui::ImageView> background_;
  std::shared_ptr<TouchIndicatorView> indicator_;
  std::shared_ptr<PlaybackControlsView> controls_;
  std::vector<Subscription> controlsSubscriptions_;

  std::shared_ptr<ui::TapGestureRecognizer> tap_, twoTap_, threeTap_;
  std::shared_ptr<ui::LongPressGestureRecognizer> drag_, rightClick_;
  std::shared_ptr<ui::PanGestureRecognizer> pointerPan_;

  PointerMode mode_ = PointerMode::Mouse;
  int32_t buttonState_ = drag_button::kNone;
  PointerPosition lastMove_;
  ui::Point lastPan_;
  ui::Point lastTap_ = remote_view::kNoTapLocation;
  std::optional<TimeSpan> lastTapTime_;
  bool viewOnly_ = true;
  bool playbackShown_ = false;
  // Written on the main thread, read by HandleSessionReset on the session's.
  std::atomic<bool> resumeAfterSeek_{false};
};

}  // namespace korvi
