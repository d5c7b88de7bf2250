// The toolbar of the remote-control screen: its eleven actions, the state
// rules applied to its buttons, folding it away behind the restore button.
#include "app/frontend/remotescreen/RemoteControlScreen.h"
#include "app/frontend/remotescreen/RemoteScreenTexts.h"
#include "app/frontend/remoteview/RemoteControlView.h"
#include "app/frontend/FrontendLog.h"
#include "app/shell/settings/HelpScreen.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "remotecontrol/session/RemoteSession.h"

namespace korvi {

namespace text = remote_screen_text;

namespace {

// Applies the state rules to the toolbar's buttons, carries out the user's actions and keeps the
// fold state. SetScreenState is the entry for a state change: it stores the state, sets the
// buttons, then refreshes the status line. While connected, the host commands take their look from
// the session and the screen's flags through UpdateToolbarButtons. The restore button's visibility
// doubles as the record of whether the bar is folded, so the fold actions change both together.
const Logger& Log() { return FrontendLog(); }

// With tinted false, the tint and selection stay untouched and look.active is ignored. The pointer
// button relies on this, since ToggleMousePointerModeAction sets its look.
void Apply(ui::BarButtonItem* button, const ButtonLook& look, bool tinted) {
  if (!button) return;
  button->SetEnabled(look.enabled);
  if (tinted) {
    button->SetTint(look.active ? text::ActiveTint() : text::NormalTint());
    button->SetSelected(look.active);
  }
}

void Enable(ui::BarButtonItem* button, bool enabled) {
  if (button) button->SetEnabled(enabled);
}

}  // namespace

void RemoteControlScreen::SetScreenState(int32_t state) {
  // Stored first, because UpdateToolbarButtons and UpdateInputStatus read it back.
  screen_state_ = state;
  const auto buttons = ButtonsForScreenState(state, IsRecording());
  // A state without rules leaves the buttons and the status line as they were.
  if (!buttons) return;
  Enable(disconnect_button_.get(), buttons->disconnect);
  Enable(help_button_.get(), buttons->help);
  // A value here switches all six host commands together; no value means that they follow the
  // session one by one.
  if (buttons->hostCommands) {
    const bool on = *buttons->hostCommands;
    for (auto* button : {toggle_input_control_button_.get(), display_keyboard_button_.get(),
                         toggle_mouse_pointer_mode_button_.get(), toggle_manage_visual_effects_button_.get(),
                         suppress_host_input_button_.get(), toggle_blank_screen_button_.get()}) {
      Enable(button, on);
    }
  } else {
    UpdateToolbarButtons();
  }
  UpdateInputStatus();
}

void RemoteControlScreen::UpdateInputStatus() {
  if (!input_status_label_) return;
  // A missing remote view counts as not view-only, so the line is hidden. Recordings and visible
  // playback controls hide it too, as input is not expected there.
  const bool viewOnly = screen_state_.load() == screen_state::kConnected && !IsRecording() && rc_view_ &&
                        rc_view_->ViewOnly() && !rc_view_->PlaybackControlsShown();
  if (viewOnly) {
    // The hint only where the user may take control.
    const bool mayTakeControl = (host_.LaunchOption() & kHostCommandPermissionBit) != 0;
    // The permission is tested first: without it the plain status shows even when another viewer
    // holds the input. With it, the holder's text wins over the hint to press the button.
    const std::string_view status = !mayTakeControl        ? text::kInputOffStatus
                                    : input_held_elsewhere_ ? text::kInputHeldElsewhere
                                                            : text::kInputOffHint;
    input_status_label_->SetText(std::string(status));
    GetView().BringSubviewToFront(*input_status_label_);
  }
  // Runs in both cases, so the line also goes away when input comes back; the text is already set
  // by the time it appears.
  input_status_label_->SetHidden(!viewOnly);
}

void RemoteControlScreen::UpdateToolbarButtons() {
  // The host commands follow the session only while a host is connected; in
  // every other state the state rules hold them.
  if (screen_state_.load() != screen_state::kConnected || IsRecording()) return;
  try {
    // All inputs are gathered before the first button changes, so a failure while reading them
    // leaves the bar as it was and goes to ReportError.
    HostCommandInputs in;
    in.recording = IsRecording();
    in.permissionBits = host_.LaunchOption();
    // Without a session this is false.
    in.hasInputControl = session_ && session_->HasInputControl();
    in.capabilities = HostCapabilities();
    in.manageVisualEffects = manage_visual_effects_.load();
    in.suppressHostInput = suppress_host_input_.load();
    in.blankHostScreen = blank_host_screen_.load();
    const HostCommandButtons out = ComputeHostCommandButtons(in);
    Apply(display_keyboard_button_.get(), out.keyboard, false);
    Apply(toggle_mouse_pointer_mode_button_.get(), out.pointerMode, false);
    Apply(toggle_input_control_button_.get(), out.inputControl, true);
    Apply(toggle_manage_visual_effects_button_.get(), out.visualEffects, true);
    Apply(suppress_host_input_button_.get(), out.suppressInput, true);
    Apply(toggle_blank_screen_button_.get(), out.blankScreen, true);
  } catch (...) {
    ReportError(FailureRecord::Of(std::current_exception()), false);
  }
}

void RemoteControlScreen::UpdateToolbarVisibility() {
  try {
    ui::NavigationController* nav = GetNavigationController();
    if (!nav || !restore_button_) return;
    // A visible restore button means folded. If the navigation controller shows its bar while the
    // restore button is visible, the two differ and the bar is hidden again; when they agree,
    // nothing is called.
    const bool folded = !restore_button_->Hidden();
    if (nav->ToolbarHidden() != folded) nav->SetToolbarHidden(folded, false);
  } catch (...) {
    ReportError(FailureRecord::Of(std::current_exception()), false);
  }
}

void RemoteControlScreen::LayoutRestoreButton() {
  if (!restore_button_) return;
  ui::Window* window = GetView().GetWindow();
  const ui::InterfaceOrientation orientation = window ? window->Orientation() : ui::InterfaceOrientation::Portrait;
  // Placed once per orientation, so a position the user dragged it to survives later calls until
  // the screen turns.
  if (restore_orientation_ == orientation) return;
  const ui::Rect bounds = GetView().Bounds();
  const double size = text::kRestoreButtonSize;
  const double margin = text::kRestoreButtonMargin;
  // In a 400 x 800 view the origin is 400 - 44 - 10 = 346 and 800 - 44 - 10 = 746. A view narrower
  // than 54 would give a negative origin, so it stops at 0.
  restore_button_->SetFrame({std::max(0.0, bounds.Width() - size - margin), std::max(0.0, bounds.Height() - size - margin),
                             size, size});
  restore_orientation_ = orientation;
}

void RemoteControlScreen::DragRestoreButton(ui::GestureRecognizer& pan) {
  if (!restore_button_) return;
  // Measured in the screen's view, not in the button, whose own movement would shift the reading.
  const ui::Point location = pan.LocationInView(&GetView());
  switch (pan.State()) {
    case ui::GestureState::Began:
      restore_drag_start_ = location.x;
      restore_drag_translation_ = 0;
      break;
    case ui::GestureState::Changed:
    case ui::GestureState::Ended: {
      const double translation = location.x - restore_drag_start_;
      ui::Rect frame = restore_button_->Frame();
      // Only the x origin changes, and only by what is new since the last event. From a start at
      // 300, a move to 310 shifts the button by 10; a further move to 325 makes the translation 25
      // and shifts it by 25 - 10 = 15.
      frame.origin.x += translation - restore_drag_translation_;
      restore_button_->SetFrame(frame);
      restore_drag_translation_ = translation;
      break;
    }
    default:
      break;
  }
}

// ---- Actions

void RemoteControlScreen::BackButtonAction() {
  ui::NavigationController* nav = GetNavigationController();
  // The flag makes a second tap do nothing while the screen is leaving. It is set only once a
  // navigation controller is found, so an early tap does not block a later one.
  if (!nav || leaving_screen_) return;
  Log().Info(kFrontendModule, "leaving the remote-control screen (leaving {0})", leaving_screen_);
  leaving_screen_ = true;
  SetBarProperties(false);
  // Popping while another screen is on top would remove that one instead.
  if (nav->Top() == this) nav->Pop(true);
}

void RemoteControlScreen::DisconnectAction() {
  Log().Info(kFrontendModule, "the user disconnects");
  ShowStatus(std::string(text::kDisconnecting), "", "");
  // The closing state comes before the close itself, so the buttons already follow its rules when
  // the session starts to end.
  SetScreenState(screen_state::kClosing);
  CloseSession(true);
}

void RemoteControlScreen::HelpButtonAction() {
  PausePlaybackIfShown();
  auto help = std::make_shared<HelpScreen>();
  help->Closed = [](HelpScreen&) { Log().Info(kFrontendModule, "help closed"); };
  Present(help, true);
}

void RemoteControlScreen::MinimizeToolbarAction() {
  ui::NavigationController* nav = GetNavigationController();
  if (!nav) return;
  nav->SetToolbarHidden(true, false);
  // Placed before it is shown, so it does not appear at its old spot and then jump.
  LayoutRestoreButton();
  restore_button_->SetHidden(false);
  CenterContent();
  GetView().BringSubviewToFront(*restore_button_);
}

void RemoteControlScreen::RestoreToolBarAction() {
  ui::NavigationController* nav = GetNavigationController();
  if (!nav) return;
  nav->SetToolbarHidden(false, false);
  // The frame is kept, so the next fold in the same orientation shows the button where the user
  // left it.
  restore_button_->SetHidden(true);
  CenterContent();
}

void RemoteControlScreen::ShowKeyboardAction() { ShowKeyboard(); }

// Asks the session for the opposite of the current flag and leaves the flag and the button alone.
// The blank-screen and visual-effects actions work the same way; the latter sends level 0 to
// switch off and 255 to switch on.
void RemoteControlScreen::SuppressHostInputAction() {
  if (session_) session_->SetSuppressHostInput(!suppress_host_input_.load());
}

void RemoteControlScreen::ToggleBlankScreenAction() {
  if (session_) session_->SetBlankHostScreen(!blank_host_screen_.load());
}

void RemoteControlScreen::ToggleInputControlAction() {
  if (!session_) return;
  if (session_->HasInputControl()) {
    session_->ReleaseInputControl();
  } else {
    session_->RequestInputControl(true);
  }
}

void RemoteControlScreen::ToggleManageVisualEffectsAction() {
  if (session_) session_->SetVisualEffectsLevel(manage_visual_effects_.load() ? 0 : 255, false);
}

// The pointer mode belongs to the remote view, so this needs no session and sets the button's look
// itself: active for Mouse, normal for Direct. The mode changes even when the button is missing.
void RemoteControlScreen::ToggleMousePointerModeAction() {
  if (!rc_view_) return;
  if (rc_view_->GetPointerMode() == PointerMode::Direct) {
    if (toggle_mouse_pointer_mode_button_) {
      toggle_mouse_pointer_mode_button_->SetTint(text::ActiveTint());
      toggle_mouse_pointer_mode_button_->SetSelected(true);
    }
    rc_view_->SetPointerMode(PointerMode::Mouse);
  } else {
    if (toggle_mouse_pointer_mode_button_) {
      toggle_mouse_pointer_mode_button_->SetTint(text::NormalTint());
      toggle_mouse_pointer_mode_button_->SetSelected(false);
    }
    rc_view_->SetPointerMode(PointerMode::Direct);
  }
}

void RemoteControlScreen::ReleaseOutlets() {
  back_button_.reset();
  disconnect_button_.reset();
  display_keyboard_button_.reset();
  help_button_.reset();
  minimize_toolbar_button_.reset();
  mouse_tool_toolbar_button_.reset();
  // The view tree may still hold the remote view after this reset, so its links are cut first;
  // otherwise it could call into objects that are going away.
  if (rc_view_) {
    rc_view_->SetDelegate(nullptr);
    rc_view_->SetInputController(nullptr);
    rc_view_->SetKeyStrokeSender(nullptr);
    rc_view_->SetFrameBuffer(nullptr);
  }
  rc_view_.reset();
  restore_button_.reset();
  input_status_label_.reset();
  right_click_toolbar_button_.reset();
  suppress_host_input_button_.reset();
  toggle_blank_screen_button_.reset();
  toggle_input_control_button_.reset();
  toggle_manage_visual_effects_button_.reset();
  toggle_mouse_pointer_mode_button_.reset();
  toolbar_.reset();
}

}  // namespace korvi
