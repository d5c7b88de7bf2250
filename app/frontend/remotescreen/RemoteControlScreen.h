// The screen that shows one host or one recording: it builds a remote-control
// session for every connection attempt, gives it the frame buffer as its
// screen, turns the session's events into work on the main loop (busy texts,
// toolbar, alerts, reconnects, closing), asks for and keeps the password,
// closes the session under a background task when the app leaves the
// foreground and reconnects when it comes back, and fits the remote view's
// zoom to the remote screen. Its toolbar (eleven commands) and their state
// rules live here too, the rules themselves in ToolbarRules.
//
// Headless use (no toolkit behind the UI layer): install a
// RemoteControlScreenFactory with HostSession::SetScreenFactory, call
// HostSession::Start, take the screen with RemoteControlScreen::Of and push it
// on a navigation controller (or load its view with GetView()); the screen
// then prompts or connects at once. The remote screen is FrameBuffer()'s
// bitmap; RCView()->ScreenLayer() draws it with the cursor (Snapshot,
// SaveSnapshotPng). ScreenClosed tells when the screen has ended.
//
// Threads: everything runs on the main loop, except the session's event
// handlers, which run on the session's threads, read only their argument and
// the few atomic fields below, and post the rest to the main loop holding the
// screen weakly. No lock is taken by the screen.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/frontend/keys/KeyCodeMap.h"
#include "app/frontend/remotescreen/RemoteScreenTexts.h"
#include "app/frontend/remotescreen/ToolbarRules.h"
#include "app/frontend/remotescreen/WebSignInAddress.h"
#include "app/frontend/screen/FrameBufferOwner.h"
#include "app/shell/credentials/KeychainCredentials.h"
#include "app/shell/sessions/HostSession.h"
#include "app/shell/sessions/SessionScreen.h"
#include "client/events/Reference.h"
#include "foundation/clienterrors/FailureRecord.h"
#include "foundation/core/Event.h"
#include "foundation/records/CertificateRecords.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"

namespace korvi {

class AppSettings;
class BusyViewController;
class DataDrivenKeyboardView;
class KeyboardIntercepter;
class KeyStrokeSender;
class KorviAlertView;
class RemoteControlView;
class RemoteFrameBuffer;
class RemoteSession;
class TransportRegistry;
class InputController;

// Which alert the screen shows.
namespace alert_kind {
constexpr int32_t kCredentialPrompt = 0;
constexpr int32_t kHostNotice = 1;
constexpr int32_t kError = 2;
constexpr int32_t kCertificateQuestion = 3;
constexpr int32_t kHostMessage = 4;
}  // namespace alert_kind

// Opens the web sign-in page for the user and calls done with the captured
// sign-in text (empty when the user gave up or nothing was captured).
struct WebSignInPage {
  WebSignInRequest request;
  std::function<void(std::string capturedValue)> done;
};
using WebSignInPresenter = std::function<void(ui::ViewController& over, WebSignInPage page)>;

// What a screen takes from its surroundings; unset fields take the app's.
struct RemoteControlScreenOptions {
  TransportRegistry* registry = nullptr;     // the default transport registry
  CredentialStorage* credentials = nullptr;  // the shared credential storage
  AppSettings* settings = nullptr;           // AppSettings::Instance()
  WebSignInPresenter webSignIn;              // the web-console view (DefaultWebSignInPresenter)
};

class RemoteControlScreen final : public ui::ViewController,
                                  public ui::IScrollViewDelegate,
                                  public ISessionScreen,
                                  public IFrameBufferOwner,
                                  public std::enable_shared_from_this<RemoteControlScreen> {
 public:
  using Options = RemoteControlScreenOptions;

  // A screen for host; host must outlive it (the host session holds its screen).
  static std::shared_ptr<RemoteControlScreen> Create(HostSession& host, Options options = {});
  // The screen of a host session that has one of ours.
  static std::shared_ptr<RemoteControlScreen> Of(const HostSession& host);
  ~RemoteControlScreen() override;

  // ---- ISessionScreen
  Event<NoArgs>& SessionStarted() override { return session_started_; }
  Event<NoArgs>& Closed() override { return screen_closed_; }
  Event<NoArgs>& ScreenClosed() { return screen_closed_; }

  // ---- Lifecycle
  void ViewDidLoad() override;
  void ViewDidAppear(bool animated) override;
  void ViewDidDisappear(bool animated) override;
  void DidRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
  // A desktop window changes size at any time: the zoom is fitted again.
  void ViewDidLayoutSubviews() override;
  static constexpr bool PrefersStatusBarHidden() { return true; }

  // ---- Zoom (the remote view's delegate)
  ui::View* ViewForZooming(ui::ScrollView&) override;
  void DidZoom(ui::ScrollView&) override;

  // ---- IFrameBufferOwner: the remote screen's new size (main loop).
  void FitZoom(int32_t width, int32_t height) override;

  // ---- Operations
  void StartRemoteSession();
  void CloseScreen();
  void CloseSession(bool force);
  void ShowStatus(const std::string& text, const std::string& subheader, const std::string& extra);
  void HideStatus();
  void ReportError(const FailureRecord& failure, bool close);
  void ShowErrorAlert(const std::string& message, bool close,
                      std::string_view title = remote_screen_text::kErrorTitle);
  void ShowHostNotice(const std::string& title, bool flag1, bool flag2, bool flag3, const std::string& text);
  void ShowHostMessage(const Reference& value, int32_t flag);
  // refused: the host turned down the last sign-in, and the prompt says so.
  void ShowCredentialPrompt(bool refused = false);
  void ShowCertificatePrompt();
  void SetScreenState(int32_t state);
  void UpdateToolbarButtons();
  // Shows the status line while a connected host's screen only shows, and
  // hides it otherwise.
  void UpdateInputStatus();
  void UpdateToolbarVisibility();
  void LayoutRestoreButton();
  void SetupKeyboard();
  void ShowKeyboard();
  void HideKeyboard();
  void EnterBackground();
  void EnterForeground();
  bool StartWebSignIn(const std::map<std::string, std::string>& parameters);
  // The remote view's snapshot width ratio in state 2, else 0.
  double ZoomForWidth(double width);

  // ---- Toolbar actions
  void BackButtonAction();
  void DisconnectAction();
  void HelpButtonAction();
  void MinimizeToolbarAction();
  void RestoreToolBarAction();
  void ShowKeyboardAction();
  void SuppressHostInputAction();
  void ToggleBlankScreenAction();
  void ToggleInputControlAction();
  void ToggleManageVisualEffectsAction();
  void ToggleMousePointerModeAction();
  void DragRestoreButton(ui::GestureRecognizer& pan);

  // ---- State, for the app and for checks
  HostSession& Host() const { return host_; }
  RemoteSession* Session() const { return session_.get(); }
  const std::shared_ptr<RemoteFrameBuffer>& FrameBuffer() const { return frame_buffer_; }
  RemoteControlView* RCView() const { return rc_view_.get(); }
  BusyViewController* StatusOverlay() const { return status_overlay_.get(); }
  KorviAlertView* CurrentAlert() const { return current_alert_.get(); }
  int32_t AlertKind() const { return alert_kind_; }
  int32_t ScreenState() const { return screen_state_.load(); }
  bool CredentialAlertShown() const { return credential_alert_shown_; }
  bool CloseAfterAlert() const { return close_after_alert_; }
  const std::optional<CertificateDetails>& AcceptedCertificate() const { return accepted_certificate_; }
  ui::BackgroundTaskId BackgroundTask() const { return background_task_; }
  bool ClosedForBackground() const { return closed_for_background_.load(); }
  bool ReconnectPending() const { return reconnect_pending_; }
  bool LeavingScreen() const { return leaving_screen_; }
  bool ResumePlayback() const { return resume_playback_; }
  double PlaybackPosition() const { return playback_position_; }
  int32_t HostCapabilities() const { return host_capabilities_known_ ? host_capabilities_ : 0; }
  bool ManageVisualEffectsFlag() const { return manage_visual_effects_.load(); }
  bool SuppressHostInputFlag() const { return suppress_host_input_.load(); }
  bool BlankHostScreenFlag() const { return blank_host_screen_.load(); }
  bool UseScreenFlags() const { return use_screen_flags_.load(); }
  int32_t LastResultCode() const { return last_result_code_.load(); }
  // How the last session ended when its connection ended by itself with no
  // failure reported before (the error alert then shows its reason): the
  // reason, and whether the session had been connected. Nothing after any
  // other ending, and from the start of the next session.
  struct SelfEnded {
    int32_t reason = 0;
    bool wasConnected = false;
  };
  const std::optional<SelfEnded>& LastSelfEnded() const { return last_self_ended_; }
  // The failure behind the error alert that is up, when ReportError put it up.
  const FailureRecord& ReportedFailure() const { return reported_failure_; }
  double SavedZoom() const { return saved_zoom_; }
  double KeyboardHeight() const { return keyboard_height_; }
  ui::Size RemoteSize() const { return remote_size_; }
  ui::TextView* KeyboardTextView() const { return keyboard_text_view_.get(); }
  DataDrivenKeyboardView* AccessoryKeyboard() const { return accessory_keyboard_.get(); }
  KeyStrokeSender* StrokeSender() const { return stroke_sender_.get(); }
  const KeyCodeMap& KeyMap() const { return key_map_; }
  const Reference& HostObjectValue() const { return host_object_value_; }

  // ---- Outlets (the screen's interface file sets them)
  ui::BarButtonItem* BackButton() const { return back_button_.get(); }
  ui::BarButtonItem* DisconnectButton() const { return disconnect_button_.get(); }
  ui::BarButtonItem* DisplayKeyboardButton() const { return display_keyboard_button_.get(); }
  ui::BarButtonItem* HelpButton() const { return help_button_.get(); }
  ui::BarButtonItem* MinimizeToolbarButton() const { return minimize_toolbar_button_.get(); }
  ui::BarButtonItem* MouseToolToolbarButton() const { return mouse_tool_toolbar_button_.get(); }
  ui::BarButtonItem* RightClickToolbarButton() const { return right_click_toolbar_button_.get(); }
  ui::BarButtonItem* SuppressHostInputButton() const { return suppress_host_input_button_.get(); }
  ui::BarButtonItem* ToggleBlankScreenButton() const { return toggle_blank_screen_button_.get(); }
  ui::BarButtonItem* ToggleInputControlButton() const { return toggle_input_control_button_.get(); }
  ui::BarButtonItem* ToggleManageVisualEffectsButton() const { return toggle_manage_visual_effects_button_.get(); }
  ui::BarButtonItem* ToggleMousePointerModeButton() const { return toggle_mouse_pointer_mode_button_.get(); }
  ui::Button* RestoreButton() const { return restore_button_.get(); }
  ui::Label* InputStatusLabel() const { return input_status_label_.get(); }
  ui::Toolbar* ToolbarOutlet() const { return toolbar_.get(); }
  // Lets go of every outlet that is set.
  void ReleaseOutlets();

 private:
  friend struct RemoteControlScreenInterface;
  RemoteControlScreen(HostSession& host, Options options);

  // Runs work on the main loop with the screen, if it is still there.
  void Post(std::function<void(RemoteControlScreen&)> work);
  // The same for work of the session of generation `generation`: dropped when
  // a newer session has started meanwhile, so that what an old session queued
  // never acts on its successor.
  void PostFor(uint64_t generation, std::function<void(RemoteControlScreen&)> work);
  void SubscribeSession(RemoteSession& session);
  void OnConnected();
  void OnClosing(uint64_t generation, const FailureRecord& failure, bool webSignInCause, Reference detail);
  void OnDisconnected(int32_t reason);
  void OnInputControlChanged();
  // A playback state of the session: the bar shows it; a seek and the end of
  // the recording are told on the busy overlay.
  void OnPlaybackState(int32_t state);
  void OnSessionError(uint64_t generation, const FailureRecord& failure);
  void OnSessionWarning(uint64_t generation, const FailureRecord& failure);
  void SetHostCapabilities(uint64_t generation, int32_t bits);
  void ApplyHostSettings(int32_t bits);
  void EndBackgroundTask();
  void CloseStep();
  void AlertDismissed(int32_t kind, int32_t buttonIndex);
  // Puts alert up as the one alert of the screen.
  void PresentAlert(std::shared_ptr<KorviAlertView> alert, int32_t kind);
  // Takes the current alert down without acting on it.
  void WithdrawAlert();
  void WebSignInFinished(const std::string& capturedValue);
  void PausePlaybackIfShown();
  void OnPlay();
  void OnPause();
  void OnSpeed(int32_t index);
  void OnSeek(double seconds);
  void CenterContent();
  // The whole screen fits at `fit`: it becomes the smallest zoom; the first fit
  // zooms to it, later ones keep the user's zoom where it is still allowed.
  void ApplyFitZoom(double fit);
  // Fits the zoom to a new visible size; a screen shown whole stays whole.
  void RefitToVisibleSize();
  ui::Size VisibleSize();
  void KeyboardWillShow(const ui::Notification& n);
  void KeyboardWillHide();
  bool IsRecording() const;
  AppSettings& Settings() const;
  void SetBarProperties(bool on);

  HostSession& host_;
  Options options_;
  Event<NoArgs> session_started_;
  Event<NoArgs> screen_closed_;

  KeyCodeMap key_map_;
  std::unique_ptr<KeychainCredentials> credentials_;
  std::shared_ptr<RemoteFrameBuffer> frame_buffer_;
  std::shared_ptr<BusyViewController> status_overlay_;
  std::shared_ptr<RemoteSession> session_;
  std::vector<Subscription> session_subscriptions_;
  // Counts the sessions started; read by the session's handlers.
  std::atomic<uint64_t> session_generation_{0};
  // The session's input, held while the remote view and the stroke sender use it.
  std::shared_ptr<InputController> input_;
  std::shared_ptr<KeyStrokeSender> stroke_sender_;
  std::shared_ptr<ui::TextView> keyboard_text_view_;
  std::shared_ptr<KeyboardIntercepter> keyboard_intercepter_;
  std::shared_ptr<DataDrivenKeyboardView> accessory_keyboard_;
  // The keyboards by segment index of the accessory keyboard; null: the system keyboard.
  std::optional<std::map<int, std::shared_ptr<DataDrivenKeyboardView>>> keyboard_helper_;
  std::vector<Subscription> keyboard_subscriptions_;

  std::shared_ptr<KorviAlertView> current_alert_;
  Subscription alert_subscription_;
  int32_t alert_kind_ = -1;
  bool credential_alert_shown_ = false;
  // The host's last word on its input named another viewer as the holder.
  bool input_held_elsewhere_ = false;
  bool close_after_alert_ = false;
  // The certificate the last failed connection rejected, offered in the question.
  std::optional<CertificateDetails> rejected_certificate_;
  std::optional<CertificateDetails> accepted_certificate_;
  bool host_message_shown_ = false;

  Subscription background_observer_;
  Subscription foreground_observer_;
  std::vector<Subscription> keyboard_observers_;
  std::vector<Subscription> view_subscriptions_;
  std::shared_ptr<ui::PanGestureRecognizer> restore_pan_recognizer_;

  // Read by the session's handlers too.
  std::atomic<int32_t> screen_state_{screen_state::kIdle};
  double keyboard_height_ = 0;
  ui::BackgroundTaskId background_task_ = -1;
  std::atomic<bool> closed_for_background_{false};
  double playback_position_ = 0;
  // The busy overlay shows a playback text (seeking, end of the recording).
  bool playback_status_shown_ = false;
  double restore_drag_translation_ = 0;
  double restore_drag_start_ = 0;
  std::optional<ui::InterfaceOrientation> restore_orientation_;
  std::atomic<bool> host_settings_applied_{false};
  std::atomic<bool> use_screen_flags_{false};
  // The host's reported state of its three features; read by the session's handlers too.
  std::atomic<bool> manage_visual_effects_{false};
  std::atomic<bool> suppress_host_input_{false};
  std::atomic<bool> blank_host_screen_{false};
  int32_t host_capabilities_ = 0;
  bool host_capabilities_known_ = false;
  ui::Size remote_size_{0, 0};
  // The visible size the zoom was last fitted to.
  ui::Size fitted_visible_{0, 0};
  double saved_zoom_ = 1;
  bool first_fit_ = true;
  // The user zoomed: later fits keep their zoom where allowed. Until then
  // every new screen size (text mode, then the desktop) is fitted whole.
  bool zoom_chosen_ = false;
  // The password typed in the prompt is kept once a sign-in with it succeeds.
  bool save_password_after_sign_in_ = false;
  bool leaving_screen_ = false;
  bool resume_playback_ = false;
  bool reconnect_pending_ = false;
  std::atomic<int32_t> last_result_code_{0};
  bool session_connected_ = false;             // main loop: the current session has been connected
  std::optional<SelfEnded> last_self_ended_;   // main loop
  FailureRecord reported_failure_;             // main loop
  Reference host_object_value_;

  // Outlets.
  std::shared_ptr<ui::BarButtonItem> back_button_;
  std::shared_ptr<ui::BarButtonItem> disconnect_button_;
  std::shared_ptr<ui::BarButtonItem> display_keyboard_button_;
  std::shared_ptr<ui::BarButtonItem> help_button_;
  std::shared_ptr<ui::BarButtonItem> minimize_toolbar_button_;
  std::shared_ptr<ui::BarButtonItem> mouse_tool_toolbar_button_;
  std::shared_ptr<ui::BarButtonItem> right_click_toolbar_button_;
  std::shared_ptr<ui::BarButtonItem> suppress_host_input_button_;
  std::shared_ptr<ui::BarButtonItem> toggle_blank_screen_button_;
  std::shared_ptr<ui::BarButtonItem> toggle_input_control_button_;
  std::shared_ptr<ui::BarButtonItem> toggle_manage_visual_effects_button_;
  std::shared_ptr<ui::BarButtonItem> toggle_mouse_pointer_mode_button_;
  std::shared_ptr<RemoteControlView> rc_view_;
  std::shared_ptr<ui::Button> restore_button_;
  std::shared_ptr<ui::Label> input_status_label_;
  std::shared_ptr<ui::Toolbar> toolbar_;
};

// The factory host sessions ask for their screens: ours.
class RemoteControlScreenFactory final : public ISessionScreenFactory {
 public:
  explicit RemoteControlScreenFactory(RemoteControlScreen::Options options = {}) : options_(std::move(options)) {}
  std::shared_ptr<ISessionScreen> CreateScreen(HostSession& session) override;

 private:
  RemoteControlScreen::Options options_;
};

}  // namespace korvi
