/*
 * Turns gestures, hovering and wheel turns into pointer messages for the host, and relays the
 * playback bar's requests as the view's own events. A gesture handler takes its place in content
 * coordinates; MovePointer clamps it to a pixel, keeps it in lastMove_, shows it on the local
 * cursor and sends it, and the button messages then read the position back through Pointer. Input
 * is gated by viewOnly_ and playbackShown_, and lastPan_ is the origin of the next relative move.
 * SetUp creates the layer, content and bar that the other methods use, so both constructors end up
 * running it.
 */
#include "app/frontend/remoteview/RemoteControlView.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/frontend/keys/KeyStrokeSender.h"
#include "app/frontend/playback/PlaybackControlStates.h"
#include "app/frontend/remoteview/PointerGeometry.h"
#include "app/frontend/FrontendLog.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"
#include "platform/ui/MainLoop.h"
#include "remotecontrol/input/InputController.h"
#include "remotecontrol/session/SessionTexts.h"

namespace korvi {

namespace {

// Every pointer operation carries this value for the input sinks; it is not sent.
constexpr int32_t kPointerExtra = 0;

const char* ModeName(PointerMode mode) { return mode == PointerMode::Direct ? "direct touch" : "mouse pointer"; }

}  // namespace

RemoteControlView::RemoteControlView(std::shared_ptr<IWallClock> clock)
    : RemoteControlView(ui::Rect{}, std::move(clock)) {}

// A null clock is replaced here, so OnTap reads clock_ without a check.
RemoteControlView::RemoteControlView(ui::Rect frame, std::shared_ptr<IWallClock> clock)
    : ui::ScrollView(frame), clock_(clock ? std::move(clock) : std::make_shared<SteadyWallClock>()) {
  SetUp();
}

RemoteControlView::~RemoteControlView() {
  // The frame buffer may outlive the view and must not call a layer that is gone.
  SetFrameBuffer(nullptr);
  // The bar is handed out as a shared pointer and may live on after the view; its handlers capture
  // this, so they are dropped here.
  controlsSubscriptions_.clear();
  RemoveModeRecognizers();
}

void RemoteControlView::SetUp() {
  FrontendLog().Info(kFrontendModule, "remote control view created");
  SetMaximumZoomScale(remote_view::kMaximumZoomScale);

  const double size = remote_view::kInitialLayerSize;
  content_ = std::make_shared<ui::View>(ui::Rect{0, 0, size, size});
  background_ = std::make_shared<ui::ImageView>(ui::Rect{0, 0, size, size});
  background_->SetImage(ui::Image{remote_view::kBackgroundImageName, {size, size}});
  content_->AddSubview(background_);
  // The callback holds the content view weakly, so a layer that outlives it drops the redraw.
  layer_ = std::make_shared<RCLayer>([weak = std::weak_ptr<ui::View>(content_)](std::span<const graphics::Rect> rects) {
    // Any thread: the content view's redisplay list has its own lock.
    if (auto content = weak.lock())
      for (const auto& r : rects) content->SetNeedsDisplayInRect({r.X, r.Y, r.Width, r.Height});
  });
  layer_->SetFrame({0, 0, size, size});
  AddSubview(content_);
  SetContentSize(content_->Frame().size);

  // Starts view-only: gestures send nothing until SetViewOnly(false).
  viewOnly_ = true;
  layer_->SetFollowHostPointer(true);
  playbackShown_ = false;
  resumeAfterSeek_.store(false);

  // Called directly because mode_ is already Mouse, and SetPointerMode would return early without
  // installing any recognizer.
  InstallMode(PointerMode::Mouse);

  indicator_ = std::make_shared<TouchIndicatorView>();
  // Placed inside the content, so the marker is positioned in remote pixels and scales with the
  // zoom.
  content_->AddSubview(indicator_);

  controls_ = PlaybackControlsView::Load();
  controlsSubscriptions_.push_back(controls_->ControlSegmentZeroChosen.Subscribe([this](const NoArgs&) {
    PlayRequested.Raise({});
  }));
  controlsSubscriptions_.push_back(controls_->ControlSegmentOneChosen.Subscribe([this](const NoArgs&) {
    PauseRequested.Raise({});
  }));
  // Pauses a playing recording for the drag and notes that it was playing, for SeekDragCancelled
  // and HandleSessionReset to read. A drag begun while paused stores false, so neither of them
  // starts playback.
  controlsSubscriptions_.push_back(controls_->SeekDragStarted.Subscribe([this](const SeekDragStartedArgs& a) {
    resumeAfterSeek_.store(a.WasPlaying);
    if (a.WasPlaying) PauseRequested.Raise({});
  }));
  controlsSubscriptions_.push_back(controls_->SeekRequested.Subscribe([this](const PlaybackSeekArgs& a) {
    // A seek must name a real position: nothing else reaches the session.
    if (std::isfinite(a.Seconds)) SeekRequested.Raise(a);
  }));
  // Undoes the pause made when the drag began.
  controlsSubscriptions_.push_back(controls_->SeekDragCancelled.Subscribe([this](const NoArgs&) {
    if (resumeAfterSeek_.load()) PlayRequested.Raise({});
  }));
  controlsSubscriptions_.push_back(controls_->SpeedChosen.Subscribe([this](const PlaybackSpeedArgs& a) {
    SpeedChanged.Raise(a);
  }));
  controls_->SetHidden(true);
  // Added to the view and not to the content, so zooming does not scale the bar.
  AddSubview(controls_);
}

// ---- Properties.

void RemoteControlView::SetFrameBuffer(std::shared_ptr<RemoteFrameBuffer> frameBuffer) {
  if (frameBuffer_ == frameBuffer) return;
  // The layer that shows a frame buffer is both its layer and its listener.
  if (frameBuffer_) {
    // Detach the old buffer before the move below, which may drop the last reference to it.
    frameBuffer_->SetListener(nullptr);
    frameBuffer_->SetLayer(nullptr);
  }
  frameBuffer_ = std::move(frameBuffer);
  if (frameBuffer_) {
    frameBuffer_->SetLayer(layer_.get());
    frameBuffer_->SetListener(layer_.get());
  }
}

void RemoteControlView::SetViewOnly(bool viewOnly) {
  viewOnly_ = viewOnly;
  layer_->SetFollowHostPointer(viewOnly);
}

void RemoteControlView::SetPlaybackControlsShown(bool shown) {
  playbackShown_ = shown;
  controls_->SetHidden(!shown);
  if (shown) {
    // A tap may have faded the bar to 0 the last time it was shown.
    controls_->SetAlpha(remote_view::kPlaybackBarShownAlpha);
    // Hiding the bar does not undo this; control comes back only through SetViewOnly(false).
    SetViewOnly(true);
  }
  SetNeedsLayout();
}

void RemoteControlView::SetPointerMode(PointerMode mode) {
  if (mode == mode_) return;
  FrontendLog().Info(kFrontendModule, "pointer mode {0}", ModeName(mode));
  // The old set has to go first: InstallMode overwrites the fields, and direct touch leaves
  // twoTap_ and pointerPan_ unset, so those two would otherwise stay attached.
  RemoveModeRecognizers();
  InstallMode(mode);
}

// ---- Modes.

template <class R>
std::shared_ptr<R> RemoteControlView::Install(std::shared_ptr<R> recognizer,
                                              void (RemoteControlView::*handler)(ui::GestureRecognizer&)) {
  // The action and the delegate both hold a plain pointer to this view, which is why the
  // destructor removes the recognizers.
  recognizer->AddAction([this, handler](ui::GestureRecognizer& r) { (this->*handler)(r); });
  recognizer->SetDelegate(this);
  AddGestureRecognizer(recognizer);
  return recognizer;
}

void RemoteControlView::InstallMode(PointerMode mode) {
  mode_ = mode;
  // The scroll view's own pan recognizer stays across mode changes, so each branch must set both
  // of its touch limits.
  const auto& scroll = PanRecognizer();
  auto drag = std::make_shared<ui::LongPressGestureRecognizer>();
  drag->SetMinimumPressDuration(remote_view::kDragPressSeconds);
  drag->SetTouchesRequired(1);

  if (mode == PointerMode::Mouse) {
    // One finger works the pointer in this mode, which leaves scrolling to two.
    scroll->SetMinimumTouches(2);
    scroll->SetMaximumTouches(2);
    drag_ = Install(drag, &RemoteControlView::OnDrag);
    auto pan = std::make_shared<ui::PanGestureRecognizer>();
    pan->SetMinimumTouches(1);
    pan->SetMaximumTouches(1);
    // Movement counts as a plain pointer move only after the 0.1 second hold has failed; otherwise
    // one finger would both drag and move the pointer.
    pan->RequireToFail(drag_);
    pointerPan_ = Install(pan, &RemoteControlView::OnPointerPan);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->RequireToFail(scroll);
    tap_ = Install(tap, &RemoteControlView::OnTap);
    auto twoTap = std::make_shared<ui::TapGestureRecognizer>();
    twoTap->SetTouchesRequired(2);
    twoTap_ = Install(twoTap, &RemoteControlView::OnTap);
  } else {
    auto rightClick = std::make_shared<ui::LongPressGestureRecognizer>();
    rightClick->SetTouchesRequired(1);
    rightClick_ = Install(rightClick, &RemoteControlView::OnRightClick);
    // One finger does everything in direct touch, so the recognizers wait in a chain: the drag for
    // the right click to fail, and scrolling for the drag to fail.
    drag->RequireToFail(rightClick_);
    drag_ = Install(drag, &RemoteControlView::OnDrag);
    scroll->SetMinimumTouches(1);
    scroll->SetMaximumTouches(1);
    scroll->RequireToFail(drag_);
    tap_ = Install(std::make_shared<ui::TapGestureRecognizer>(), &RemoteControlView::OnTap);
    // Even a tap at (0, 0) is 10 away from this place in both directions, which is not below the
    // limit of 10, so the first tap in this mode moves the pointer however recent lastTapTime_ is.
    lastTap_ = remote_view::kNoTapLocation;
  }
  auto threeTap = std::make_shared<ui::TapGestureRecognizer>();
  threeTap->SetTouchesRequired(3);
  threeTap_ = Install(threeTap, &RemoteControlView::OnTap);
}

void RemoteControlView::RemoveModeRecognizers() {
  // Generic because the fields have three recognizer types; a field the mode left null is skipped.
  const auto remove = [this](auto& recognizer) {
    if (!recognizer) return;
    recognizer->SetDelegate(nullptr);
    RemoveGestureRecognizer(*recognizer);
    recognizer.reset();
  };
  remove(tap_);
  remove(twoTap_);
  remove(threeTap_);
  remove(drag_);
  remove(pointerPan_);
  remove(rightClick_);
}

// ---- Gestures.

void RemoteControlView::OnTap(ui::GestureRecognizer& recognizer) {
  switch (recognizer.NumberOfTouches()) {
    case 1: {
      // Tested before viewOnly_, because showing the bar also sets view-only and the tap would be
      // lost.
      if (playbackShown_) {
        FadePlaybackControls();
        return;
      }
      if (viewOnly_) return;
      if (mode_ == PointerMode::Direct) {
        const ui::Point location = Location(recognizer);
        const TimeSpan now = clock_->Now();
        // Distances are in remote pixels and measured from the last tap, not from the pointer.
        // After a tap at (200, 150), one at (206, 157) soon afterwards differs by 6 and 7, so the
        // pointer stays and the click lands at (200, 150) again. A third tap is then compared with
        // (206, 157).
        const bool again = lastTapTime_ && now - *lastTapTime_ < remote_view::kDoubleTapWindow &&
                           std::fabs(location.x - lastTap_.x) < remote_view::kDoubleTapDistance &&
                           std::fabs(location.y - lastTap_.y) < remote_view::kDoubleTapDistance;
        if (again)
          FrontendLog().Debug(kFrontendModule, "tap near the last one: clicking at the same place");
        else
          MovePointerTo(recognizer);
        lastTap_ = location;
        lastTapTime_ = now;
      }
      Click(false);
      break;
    }
    case 2:
      if (!viewOnly_ && !playbackShown_) Click(true);
      break;
    default:
      break;
  }
}

void RemoteControlView::OnPointerPan(ui::GestureRecognizer& recognizer) {
  if (viewOnly_ || playbackShown_) return;
  switch (recognizer.State()) {
    case ui::GestureState::Began:
      // The start only sets the origin; the pointer stays put until the finger moves.
      lastPan_ = Location(recognizer);
      FrontendLog().Debug(kFrontendModule, "pointer pan from ({0}, {1})", lastPan_.x, lastPan_.y);
      break;
    case ui::GestureState::Changed:
    case ui::GestureState::Ended:
      MovePointerBy(recognizer);
      // Must follow the move. For a finger going from x = 50 to 58 to 61 the pointer moves by 8
      // and then 3; with the origin left at 50 the second step would be 11.
      lastPan_ = Location(recognizer);
      break;
    default:
      break;
  }
}

void RemoteControlView::OnDrag(ui::GestureRecognizer& recognizer) {
  if (viewOnly_ || playbackShown_) return;
  const ui::GestureState state = recognizer.State();
  const bool direct = mode_ == PointerMode::Direct;
  switch (state) {
    case ui::GestureState::Began: {
      // Moves before the press, so the button goes down under the finger.
      if (direct) MovePointerTo(recognizer);
      // Cleared first, so a drag that presses no button here also releases none at its end.
      buttonState_ = drag_button::kNone;
      const int touches = recognizer.NumberOfTouches();
      if (touches == 1) {
        // Latched modifiers go down ahead of the button, so the host sees the drag as modified
        // from its start.
        PressModifiers(false);
        FlashMarker();
        if (input_) input_->LeftButtonDown(kPointerExtra, Pointer());
        buttonState_ = drag_button::kLeft;
      } else if (touches == 2 && !direct) {
        PressModifiers(false);
        FlashMarker();
        if (input_) input_->RightButtonDown(kPointerExtra, Pointer());
        buttonState_ = drag_button::kRight;
      }
      const PointerPosition p = Pointer();
      FrontendLog().Debug(kFrontendModule, "drag begins at ({0}, {1}), button {2}", p.X, p.Y, buttonState_);
      break;
    }
    case ui::GestureState::Changed:
      // In direct touch the pointer is already under the finger; adding the
      // finger's movement again would run ahead of it.
      if (direct)
        MovePointerTo(recognizer);
      else
        MovePointerBy(recognizer);
      break;
    case ui::GestureState::Ended: {
      if (direct) MovePointerTo(recognizer);
      const PointerPosition p = Pointer();
      if (input_) {
        // The button noted at the start decides, not the number of fingers at the end.
        if (buttonState_ == drag_button::kLeft) input_->LeftButtonUp(kPointerExtra, p);
        if (buttonState_ == drag_button::kRight) input_->RightButtonUp(kPointerExtra, p);
      }
      // Comes after the button is up, so the modifiers cover the whole drag.
      ReleaseLatches();
      FrontendLog().Debug(kFrontendModule, "drag ends at ({0}, {1})", p.X, p.Y);
      break;
    }
    default:
      // A cancelled or failed drag sends nothing and keeps its button and latches.
      break;
  }
  // Runs for every state: after Began it gives the first relative move its origin, and after
  // Changed it keeps movement from being counted twice.
  lastPan_ = Location(recognizer);
}

void RemoteControlView::OnRightClick(ui::GestureRecognizer& recognizer) {
  // Acts while the finger is still down; ignoring the later states gives one click for each hold.
  if (recognizer.State() != ui::GestureState::Began) return;
  if (playbackShown_) {
    FadePlaybackControls();
    return;
  }
  if (viewOnly_) return;
  MovePointerTo(recognizer);
  if (recognizer.NumberOfTouches() == 1) Click(true);
}

bool RemoteControlView::ShouldReceiveTouch(ui::GestureRecognizer& recognizer, ui::Point location) {
  // The recognizers get this delegate before SetUp has loaded the bar, so controls_ can be null.
  if (!controls_ || controls_->Hidden()) return true;
  // The location is taken in the coordinates of the recognizer's view, or of this view when it has
  // none.
  const ui::View* from = recognizer.GetView() ? recognizer.GetView() : this;
  const ui::Point inBar = controls_->ConvertPointFrom(location, from);
  if (controls_->Bounds().Contains(inBar)) {
    FrontendLog().Debug(kFrontendModule, "touch on the playback bar left to the bar");
    return false;
  }
  return true;
}

// ---- Pointer.

ui::Point RemoteControlView::Location(const ui::GestureRecognizer& recognizer) const {
  return recognizer.LocationInView(content_.get());
}

ui::Size RemoteControlView::ScreenSize() const {
  const graphics::Rect frame = layer_->Frame();
  return {frame.Width, frame.Height};
}

// Clamps again on every read, because the screen may have shrunk since the last move: a stored
// (1800, 900) on a 1280 x 720 screen gives (1280, 720).
PointerPosition RemoteControlView::Pointer() const {
  if (!frameBuffer_) return ToRemotePixel({double(lastMove_.X), double(lastMove_.Y)}, ScreenSize());
  const ScreenPosition p = frameBuffer_->GetPointerPosition();
  // Until the host has placed a cursor the layer knows no position (a marker
  // far off the screen): the pointer is where this view last moved it.
  const bool unknown = !(p.X > kUnsetCoordinate / 2) || !(p.Y > kUnsetCoordinate / 2);
  // The negated comparisons above make a NaN coordinate count as unknown too.
  if (unknown) return ToRemotePixel({double(lastMove_.X), double(lastMove_.Y)}, ScreenSize());
  return ToRemotePixel({p.X, p.Y}, ScreenSize());
}

void RemoteControlView::MovePointerTo(const ui::GestureRecognizer& recognizer) {
  MovePointer(Location(recognizer));
}

// Adds the finger's travel since lastPan_ to the pointer: with the pointer at (300, 200), lastPan_
// at (50, 50) and the finger at (62, 45), it goes to (312, 195). The caller must then advance
// lastPan_.
void RemoteControlView::MovePointerBy(const ui::GestureRecognizer& recognizer) {
  const ui::Point location = Location(recognizer);
  const PointerPosition pointer = Pointer();
  MovePointer({pointer.X + (location.x - lastPan_.x), pointer.Y + (location.y - lastPan_.y)});
}

void RemoteControlView::MovePointer(ui::Point remote) {
  const PointerPosition p = ToRemotePixel(remote, ScreenSize());
  // Kept even without a frame buffer or controller, since Pointer falls back to it.
  lastMove_ = p;
  // The local cursor follows at once, before the host answers.
  if (frameBuffer_) frameBuffer_->SetPointer(p.X, p.Y, false);
  if (input_) input_->MovePointer(kPointerExtra, p);
  FrontendLog().Debug(kFrontendModule, "pointer to ({0}, {1})", p.X, p.Y);
}

bool RemoteControlView::HoverPointerTo(ui::Point location) {
  if (viewOnly_ || playbackShown_ || !input_) return false;
  // The conversion to content coordinates takes out scrolling and zoom.
  MovePointer(ConvertPointTo(location, content_.get()));
  return true;
}

bool RemoteControlView::TurnWheel(double notches) {
  // A NaN has to stop here, as clamping would not remove it before the integer cast.
  if (viewOnly_ || playbackShown_ || !input_ || !std::isfinite(notches)) return false;
  // The wheel field holds 16 bits; a larger turn goes as the most it can say.
  const double delta = std::clamp(std::round(notches * remote_view::kWheelNotch), double(INT16_MIN), double(INT16_MAX));
  // A quarter notch gives 30 and 300 notches are held at 32767, while 0.004 of a notch rounds to 0
  // and sends nothing.
  if (delta == 0) return false;
  input_->Wheel(kPointerExtra, Pointer(), int32_t(delta));
  return true;
}

// The order matters to the host: latched modifiers down, button down and up, then modifiers
// released. The marker flashes even without a controller.
void RemoteControlView::Click(bool right) {
  PressModifiers(false);
  FlashMarker();
  if (input_) {
    if (right) {
      input_->RightButtonDown(kPointerExtra, Pointer());
      input_->RightButtonUp(kPointerExtra, Pointer());
    } else {
      input_->LeftButtonDown(kPointerExtra, Pointer());
      input_->LeftButtonUp(kPointerExtra, Pointer());
    }
  }
  ReleaseLatches();
}

void RemoteControlView::PressModifiers(bool release) {
  if (strokes_) strokes_->PressModifiers(release, nullptr);
}

void RemoteControlView::ReleaseLatches() {
  PressModifiers(true);
  if (strokes_) strokes_->ResetSources();
}

void RemoteControlView::FlashMarker() {
  const PointerPosition p = Pointer();
  indicator_->Flash({static_cast<double>(p.X), static_cast<double>(p.Y)});
}

// Changes only the alpha, between 0 and 0.75. playbackShown_ stays true, so the next tap comes
// here again and brings the bar back instead of clicking.
void RemoteControlView::FadePlaybackControls() {
  // The model value changes at once; the fade is only how it is shown.
  controls_->SetAlpha(controls_->Alpha() > 0 ? 0.0 : remote_view::kPlaybackBarShownAlpha);
}

// ---- Playback.

void RemoteControlView::SetDuration(double seconds) {
  if (controls_) controls_->SetDuration(seconds);
}

void RemoteControlView::SetPosition(double seconds) {
  if (controls_) controls_->SetPosition(seconds);
}

// SetPlaybackState checks its index against the first count, so a state added on one side only
// stops the build.
static_assert(kSessionPlaybackStateCount == session_codes::playback_state::kCount,
              "the bar shows every playback state the session reports");

void RemoteControlView::SetPlaybackState(int32_t sessionState) {
  if (!controls_) return;
  // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295.
  if (static_cast<uint32_t>(sessionState) >= static_cast<uint32_t>(kSessionPlaybackStateCount)) return;
  controls_->SetPlaybackState(kBarStateForSessionState[static_cast<std::size_t>(sessionState)]);
}

void RemoteControlView::HandleSessionReset(bool closedForBackground) {
  // Raised on the calling thread, so handlers of PlayRequested must be ready to run off the main
  // thread.
  if (resumeAfterSeek_.load() && !closedForBackground) {
    PlayRequested.Raise({});
    return;
  }
  ui::MainLoop* loop = ui::MainLoop::Current();
  if (!loop) return;
  // The bar is only touched on the main loop, and held weakly in case it is gone when the closure
  // runs.
  loop->Post([weak = std::weak_ptr<PlaybackControlsView>(controls_)] {
    if (auto controls = weak.lock()) controls->SetPlaybackState(playback_bar_state::kReady);
  });
}

// ---- Pictures and layout.

std::optional<RemoteViewSnapshot> RemoteControlView::Snapshot(double widthInPoints) const {
  const graphics::Rect frame = layer_->Frame();
  // The negated comparisons turn away NaN sizes and widths as well; a frame of at least 1 also
  // keeps the division below meaningful.
  if (!(frame.Width >= 1 && frame.Height >= 1) || !(widthInPoints > 0) || !std::isfinite(widthInPoints))
    return std::nullopt;
  graphics::Image pixels = layer_->Snapshot();
  if (pixels.IsEmpty()) return std::nullopt;
  // A picture asked for at 320 points from a 1280 pixel wide layer gets the scale 0.25.
  return RemoteViewSnapshot{std::move(pixels), widthInPoints / frame.Width,
                            remote_view::kSnapshotOrientationDownMirrored};
}

void RemoteControlView::LayoutSubviews() {
  ui::ScrollView::LayoutSubviews();
  const ui::Rect b = Bounds();
  FrontendLog().Debug(kFrontendModule, "remote view laid out at ({0}, {1}) size {2} x {3}", Frame().X(), Frame().Y(),
                      b.Width(), b.Height());
  if (!controls_) return;
  // The bar spans the visible width at the bottom, clear of the bottom edge.
  const double height = controls_->Frame().Height();
  // With the visible bottom at 600 and a bar 44 high, the bar's top is at 600 - 20 - 44 = 536.
  controls_->SetFrame({0, b.MaxY() - remote_view::kPlaybackBarBottomMargin - height, b.Width(), height});
  // Lays out the bar's own contents for the new width in this same pass.
  controls_->LayoutIfNeeded();
}

}  // namespace korvi
