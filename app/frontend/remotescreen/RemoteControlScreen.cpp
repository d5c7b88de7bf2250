/*
 * Runs one host or recording on screen, from loading the view to leaving it. Loading wires the
 * remote view, toolbar, frame buffer and busy overlay, then prompts or starts a session. Each
 * start drops what belonged to the previous session, builds a new one, subscribes to it and
 * connects. Going to the background disconnects but keeps the screen for a reconnect, steered by
 * closed_for_background_, reconnect_pending_ and background_task_. Size changes of the remote
 * picture or the window are fitted by ApplyFitZoom and placed by CenterContent.
 */
#include "app/frontend/remotescreen/RemoteControlScreen.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/frontend/keyboard/DataDrivenKeyboardView.h"
#include "app/frontend/keys/KeyStrokeSender.h"
#include "app/frontend/keys/KeyboardIntercepter.h"
#include "app/frontend/remotescreen/DefaultWebSignIn.h"
#include "app/frontend/remotescreen/RemoteScreenTexts.h"
#include "app/frontend/remotescreen/SessionFailures.h"
#include "app/frontend/remoteview/RemoteControlView.h"
#include "app/frontend/FrontendLog.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"
#include "app/shell/settings/AppSettings.h"
#include "foundation/clienterrors/ClientException.h"
#include "client/signin/NegotiationSecurity.h"
#include "CommonControls/alert/KorviAlertView.h"
#include "CommonControls/busy/BusyViewController.h"
#include "foundation/platform/PlatformFacts.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Notifications.h"
#include "remotecontrol/session/RemoteSession.h"
#include "transports/security/SecureChannelHandshake.h"

namespace korvi {

namespace text = remote_screen_text;

namespace {

const Logger& Log() { return FrontendLog(); }

// The platform facts' text that names this client, or the fixed default.
std::string ClientNameText() {
  try {
    if (auto facts = PlatformFacts::Current()) {
      std::string name = facts->DeviceText();
      if (!name.empty()) return name;
    }
  } catch (...) {
    // No facts installed: the default below.
  }
  return std::string(text::kDefaultClientName);
}

}  // namespace

void RegisterRemoteControlScreenInterface();

// ---- Construction

RemoteControlScreen::RemoteControlScreen(HostSession& host, Options options)
    : ViewController(std::string(text::kInterfaceName)), host_(host), options_(std::move(options)) {
  RegisterRemoteControlScreenInterface();
  Log().Info(kFrontendModule, "remote-control screen for {0}", host_.ToString());
  SetHidesBottomBarWhenPushed(true);
  if (!options_.webSignIn) options_.webSignIn = DefaultWebSignInPresenter();
  credentials_ = options_.credentials ? std::make_unique<KeychainCredentials>(*options_.credentials)
                                      : std::make_unique<KeychainCredentials>();
}

std::shared_ptr<RemoteControlScreen> RemoteControlScreen::Create(HostSession& host, Options options) {
  // The constructor is private, which rules out make_shared; the shared_ptr built here is what
  // makes weak_from_this work.
  return std::shared_ptr<RemoteControlScreen>(new RemoteControlScreen(host, std::move(options)));
}

std::shared_ptr<RemoteControlScreen> RemoteControlScreen::Of(const HostSession& host) {
  // Null when the host has no screen or has one of another class, so callers must check.
  return std::dynamic_pointer_cast<RemoteControlScreen>(host.Screen());
}

RemoteControlScreen::~RemoteControlScreen() {
  session_subscriptions_.clear();
  alert_subscription_.Close();
  // The view is shared and may outlive the screen. Its delegate and key map are bare pointers to
  // this object and a member of it, so they are taken back before the members go.
  if (rc_view_) {
    rc_view_->SetDelegate(nullptr);
    rc_view_->SetInputController(nullptr);
    rc_view_->SetKeyStrokeSender(nullptr);
    rc_view_->SetKeyCodeMap(nullptr);
    rc_view_->SetFrameBuffer(nullptr);
  }
  if (keyboard_text_view_) keyboard_text_view_->SetDelegate(nullptr);
  // The session's engine calls the frame buffer: it goes before the buffer.
  session_.reset();
}

std::shared_ptr<ISessionScreen> RemoteControlScreenFactory::CreateScreen(HostSession& session) {
  return RemoteControlScreen::Create(session, options_);
}

AppSettings& RemoteControlScreen::Settings() const {
  return options_.settings ? *options_.settings : AppSettings::Instance();
}

void RemoteControlScreen::Post(std::function<void(RemoteControlScreen&)> work) {
  // Without a main loop the work is dropped. With one, the strong pointer taken when the work runs
  // keeps the screen alive until it returns.
  ui::MainLoop* loop = ui::MainLoop::Current();
  if (!loop) return;
  loop->Post([weak = weak_from_this(), work = std::move(work)] {
    if (auto screen = weak.lock()) work(*screen);
  });
}

void RemoteControlScreen::PostFor(uint64_t generation, std::function<void(RemoteControlScreen&)> work) {
  Post([generation, work = std::move(work)](RemoteControlScreen& screen) {
    // The comparison is made when the work runs, not when it is posted. Work queued for generation
    // 3 is dropped if generation 4 has started by the time the loop reaches it.
    if (screen.session_generation_.load() == generation) work(screen);
  });
}

bool RemoteControlScreen::IsRecording() const { return host_.Kind() == HostSessionKind::Recording; }

// With on set the navigation bar is hidden; CloseStep passes false to give it back to the screen
// underneath. The network indicator is switched off in both cases.
void RemoteControlScreen::SetBarProperties(bool on) {
  if (ui::NavigationController* nav = GetNavigationController()) nav->SetNavigationBarHidden(on, false);
  ui::Application::Shared().SetNetworkActivityIndicatorVisible(false);
}

// ---- Lifecycle

void RemoteControlScreen::ViewDidLoad() {
  rc_view_->SetDelegate(this);
  rc_view_->SetKeyCodeMap(&key_map_);

  auto& center = ui::NotificationCenter::Default();
  // Every handler registered here captures this weak pointer. The screen stores the subscriptions,
  // so a strong capture would make it keep itself alive.
  auto weak = weak_from_this();
  background_observer_ = center.AddObserver(ui::notification::kDidEnterBackground, [weak](const ui::Notification&) {
    if (auto s = weak.lock()) s->EnterBackground();
  });
  foreground_observer_ = center.AddObserver(ui::notification::kWillEnterForeground, [weak](const ui::Notification&) {
    if (auto s = weak.lock()) s->EnterForeground();
  });

  SetScreenState(screen_state::kIdle);

  restore_pan_recognizer_ = std::make_shared<ui::PanGestureRecognizer>();
  restore_pan_recognizer_->AddAction([weak](ui::GestureRecognizer& pan) {
    if (auto s = weak.lock()) s->DragRestoreButton(pan);
  });
  restore_button_->AddGestureRecognizer(restore_pan_recognizer_);

  view_subscriptions_.push_back(rc_view_->PlayRequested.Subscribe([weak](const NoArgs&) {
    if (auto s = weak.lock()) s->OnPlay();
  }));
  view_subscriptions_.push_back(rc_view_->PauseRequested.Subscribe([weak](const NoArgs&) {
    if (auto s = weak.lock()) s->OnPause();
  }));
  view_subscriptions_.push_back(rc_view_->SpeedChanged.Subscribe([weak](const PlaybackSpeedArgs& a) {
    if (auto s = weak.lock()) s->OnSpeed(a.Choice);
  }));
  view_subscriptions_.push_back(rc_view_->SeekRequested.Subscribe([weak](const PlaybackSeekArgs& a) {
    if (auto s = weak.lock()) s->OnSeek(a.Seconds);
  }));

  SetBarProperties(true);

  // The toolbar: the ten buttons with a flexible space between neighbours.
  const std::shared_ptr<ui::BarButtonItem> order[] = {
      back_button_, disconnect_button_, display_keyboard_button_, toggle_input_control_button_,
      toggle_mouse_pointer_mode_button_, help_button_, toggle_manage_visual_effects_button_,
      suppress_host_input_button_, toggle_blank_screen_button_, minimize_toolbar_button_};
  ui::BarItems items;
  for (const auto& item : order) {
    // A space goes in front of each button but the first, so ten buttons give nineteen items.
    if (!items.empty()) items.push_back(std::make_shared<ui::BarButtonItem>(ui::BarSystemItem::FlexibleSpace));
    items.push_back(item);
  }
  SetToolbarItems(std::move(items), false);

  // The buffer gets the screen as a bare owner pointer, so work it queues for the main loop is
  // skipped once the screen is gone.
  frame_buffer_ = std::make_shared<RemoteFrameBuffer>(this, [weak](std::function<void()> work) {
    if (ui::MainLoop* loop = ui::MainLoop::Current()) {
      loop->Post([weak, work = std::move(work)] {
        if (weak.lock()) work();
      });
    }
  });
  frame_buffer_->SetBackgroundColor(graphics::Color{0, 0, 0, 1});
  rc_view_->SetFrameBuffer(frame_buffer_);

  restore_button_->SetHidden(true);
  rc_view_->SetPointerMode(PointerMode::Direct);

  // The overlay and the frame buffer must both exist before the start below: StartRemoteSession
  // shows its connecting text on the one and hands the other to the session.
  status_overlay_ = std::make_shared<BusyViewController>();
  AddChild(status_overlay_);
  GetView().AddSubview(status_overlay_->ViewPtr());

  // Launch text replaces both user name and password, so with it neither the stored password nor
  // the prompt is needed. Without it, an empty user name or an empty password after loading brings
  // up the prompt instead of a session.
  if (host_.LaunchText().empty()) {
    credentials_->LoadPassword(host_);
    if (host_.Password().empty() || host_.UserName().empty()) {
      ShowCredentialPrompt();
    } else {
      StartRemoteSession();
    }
  } else {
    StartRemoteSession();
  }

  keyboard_observers_.push_back(center.AddObserver(ui::notification::kKeyboardWillShow, [weak](const ui::Notification& n) {
    if (auto s = weak.lock()) s->KeyboardWillShow(n);
  }));
  keyboard_observers_.push_back(center.AddObserver(ui::notification::kKeyboardWillHide, [weak](const ui::Notification&) {
    if (auto s = weak.lock()) s->KeyboardWillHide();
  }));
}

void RemoteControlScreen::ViewDidAppear(bool animated) {
  Log().Info(kFrontendModule, "remote-control screen appeared");
  // A screen that comes into view again may be closed again; left set, the flag would make
  // CloseStep skip the pop.
  leaving_screen_ = false;
  ViewController::ViewDidAppear(animated);
  if (GetNavigationController()) {
    SetBarProperties(true);
    UpdateToolbarVisibility();
  } else {
    Log().Info(kFrontendModule, "remote-control screen without navigation");
  }
}

void RemoteControlScreen::ViewDidDisappear(bool animated) {
  ViewController::ViewDidDisappear(animated);
  PausePlaybackIfShown();
}

void RemoteControlScreen::DidRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
  ViewController::DidRotateFromInterfaceOrientation(from);
  if (remote_size_.width > 0 && remote_size_.height > 0) {
    const ui::Size visible = VisibleSize();
    ApplyFitZoom(std::min(visible.width / remote_size_.width, visible.height / remote_size_.height));
  }
  CenterContent();
  LayoutRestoreButton();
}

void RemoteControlScreen::ViewDidLayoutSubviews() {
  ViewController::ViewDidLayoutSubviews();
  RefitToVisibleSize();
}

// ---- Zoom

void RemoteControlScreen::RefitToVisibleSize() {
  if (!rc_view_ || remote_size_.width <= 0 || remote_size_.height <= 0) return;
  const ui::Size visible = VisibleSize();
  if (visible.width <= 0 || visible.height <= 0) return;
  if (visible.width == fitted_visible_.width && visible.height == fitted_visible_.height) return;
  const double fit = std::min(visible.width / remote_size_.width, visible.height / remote_size_.height);
  // The user who saw the whole screen keeps seeing it whole; a zoom of their
  // own choosing stays where the new size allows it.
  if (zoom_chosen_ && std::abs(rc_view_->ZoomScale() - rc_view_->MinimumZoomScale()) < 1e-9) saved_zoom_ = fit;
  fitted_visible_ = visible;
  ApplyFitZoom(fit);
  CenterContent();
}

ui::View* RemoteControlScreen::ViewForZooming(ui::ScrollView&) { return rc_view_ ? rc_view_->ContentView().get() : nullptr; }

void RemoteControlScreen::DidZoom(ui::ScrollView& view) {
  CenterContent();
  // Zoom changes made by the code arrive here too. Only those during a user's gesture may count as
  // the user's choice, or the first automatic fit would stop later ones from showing the whole
  // screen.
  if (view.Zooming()) {
    saved_zoom_ = view.ZoomScale();
    zoom_chosen_ = true;
  }
}

ui::Size RemoteControlScreen::VisibleSize() {
  // The navigation controller lays this screen out below its bar, so the
  // remote view's own size is what is visible.
  return rc_view_ ? rc_view_->Bounds().size : ui::Size{};
}

void RemoteControlScreen::FitZoom(int32_t width, int32_t height) {
  if (!rc_view_ || width <= 0 || height <= 0) return;
  // A repeated size leaves the zoom and scroll position alone.
  if (remote_size_.width == width && remote_size_.height == height) return;
  remote_size_ = {static_cast<double>(width), static_cast<double>(height)};
  const double zoom = rc_view_->ZoomScale();
  // The content view is sized in zoomed units and the layer in remote pixels: at zoom 0.5 a 1600 x
  // 900 screen has an 800 x 450 content view and a 1600 x 900 layer.
  rc_view_->SetContentSize({width * zoom, height * zoom});
  auto& content = *rc_view_->ContentView();
  content.SetFrame({content.Frame().origin, {width * zoom, height * zoom}});
  rc_view_->ScreenLayer().SetFrame({0, 0, static_cast<double>(width), static_cast<double>(height)});
  const ui::Size visible = VisibleSize();
  Log().Info(kFrontendModule, "fit {0} x {1} into {2} x {3}", width, height, visible.width, visible.height);
  // Before the first layout there is nothing to fit into. The remote size is already stored, so
  // the next layout pass does the fit through RefitToVisibleSize.
  if (visible.width <= 0 || visible.height <= 0) return;
  // Recorded so that the layout requested at the end does not fit the same size a second time.
  fitted_visible_ = visible;
  ApplyFitZoom(std::min(visible.width / width, visible.height / height));
  CenterContent();
  rc_view_->SetNeedsLayout();
}

void RemoteControlScreen::ApplyFitZoom(double fit) {
  // The minimum is set first, since the branch for a chosen zoom reads it back as its lower limit.
  // With a fit of 0.5, a saved zoom of 1.2 stays and one of 0.4 is raised to 0.5. saved_zoom_
  // keeps the user's value even when the limit overrides it.
  rc_view_->SetMinimumZoomScale(fit);
  if (first_fit_ || !zoom_chosen_) {
    rc_view_->SetZoomScale(fit);
    saved_zoom_ = rc_view_->ZoomScale();
    first_fit_ = false;
  } else {
    rc_view_->SetZoomScale(std::max(rc_view_->MinimumZoomScale(), saved_zoom_));
  }
}

// Centres the picture on each axis where it is smaller than the space above the keyboard, and pins
// it to 0 where it is not. In a view 800 high with a 300 keyboard, 500 remain: a 400 high picture
// sits at y = 50, while a 600 high one sits at 0.
void RemoteControlScreen::CenterContent() {
  if (!rc_view_) return;
  const ui::Size visible0 = VisibleSize();
  double visible_w = visible0.width;
  double visible_h = visible0.height;
  if (keyboard_height_ > 0) visible_h -= keyboard_height_;
  auto& content = *rc_view_->ContentView();
  const ui::Rect frame = content.Frame();
  double x = 0;
  double y = 0;
  if (frame.Width() < visible_w) x = (visible_w - frame.Width()) / 2;
  if (frame.Height() < visible_h) {
    y = (visible_h - frame.Height()) / 2;
  } else {
    ui::EdgeInsets insets = rc_view_->ContentInset();
    // The covered height becomes a bottom inset, so the user can scroll the part behind the
    // keyboard into view. In the case of 800 and 300 it is 800 - 500 = 300; with no keyboard it is
    // 0.
    insets.bottom = visible0.height - visible_h;
    rc_view_->SetContentInset(insets);
    Log().Debug(kFrontendModule, "bottom inset {0}", insets.bottom);
  }
  content.SetFrame({{x, y}, frame.size});
}

void RemoteControlScreen::KeyboardWillShow(const ui::Notification& n) {
  const auto end = n.Info<ui::Rect>(ui::notification::kKeyboardFrameEndKey);
  if (!end) return;
  const double before = keyboard_height_;
  // The notification's frame is not in this view's coordinates; it is converted first, and only
  // its height is used.
  keyboard_height_ = GetView().ConvertRectFrom(*end, nullptr).Height();
  CenterContent();
  // Only the change from no keyboard to a keyboard scrolls. A later change of its height keeps the
  // place the user has scrolled to.
  if (before == 0 && rc_view_) {
    const ui::Rect content = rc_view_->ContentView()->Frame();
    rc_view_->ScrollRectToVisible({content.MinX(), content.Height() * text::kKeyboardScrollFraction, 1, 1}, true);
  }
}

void RemoteControlScreen::KeyboardWillHide() {
  keyboard_height_ = 0;
  // CenterContent touches the inset only when the picture fills the height, so the inset is
  // cleared here for a picture that fits again without the keyboard.
  if (rc_view_) rc_view_->SetContentInset({});
  CenterContent();
}

double RemoteControlScreen::ZoomForWidth(double width) {
  if (screen_state_ != screen_state::kConnected || !rc_view_) return 0;
  const auto snapshot = rc_view_->Snapshot(width);
  return snapshot ? snapshot->Scale : 0;
}

// ---- Starting, connecting and closing

void RemoteControlScreen::StartRemoteSession() {
  last_result_code_ = 0;
  input_held_elsewhere_ = false;
  session_connected_ = false;
  last_self_ended_.reset();
  // The text view's delegate was built on the old session's stroke sender, so the view goes with
  // it. Clearing keyboard_helper_ as well makes SetupKeyboard build the key bar anew for the next
  // sender.
  if (keyboard_text_view_) {
    keyboard_text_view_->ResignFirstResponder();
    keyboard_text_view_->RemoveFromSuperview();
    keyboard_text_view_->SetDelegate(nullptr);
  }
  keyboard_text_view_ = nullptr;
  keyboard_helper_.reset();
  reconnect_pending_ = false;
  try {
    UpdateToolbarVisibility();
    Log().Info(kFrontendModule, "starting a session for {0}", host_.ToString());
    ShowStatus(std::string(text::kConnecting), host_.DisplayName().empty() ? host_.HostDisplay() : host_.DisplayName(),
               "");

    // Dropped before the old session is destroyed, so that its ending is not taken for an event of
    // the new one.
    session_subscriptions_.clear();
    ConnectionOptions options{};
    auto security = std::make_shared<HandshakeNegotiationSecurity>(std::make_shared<SecureChannelHandshake>(nullptr));
    // The old session goes once the new one is set up; its handlers are gone already.
    std::shared_ptr<RemoteSession> old = std::move(session_);
    // The view lets go first, then the stroke sender, then the input, because the sender was built
    // on a reference to the input.
    if (rc_view_) {
      rc_view_->SetInputController(nullptr);
      rc_view_->SetKeyStrokeSender(nullptr);
    }
    stroke_sender_.reset();
    input_.reset();
    old.reset();
    session_ = std::make_shared<RemoteSession>(std::move(security), options, options_.registry);

    session_->SetClientInfo(Reference(std::string(text::kClientInfo)));
    session_->SetClientName(ClientNameText());
    // Once the screen has flags of its own they win over the app setting, so a reconnect keeps
    // what was in effect here.
    const bool effects = use_screen_flags_ ? manage_visual_effects_.load() : Settings().ManageVisualEffects();
    session_->SetVisualEffectsLevel(effects ? 255 : 0);
    // The accepted certificate is a member of the screen, not of the session, so a reconnect pins
    // the new session to it as well.
    if (accepted_certificate_) {
      session_->SetPinnedCertificate(PinnedCertificate{accepted_certificate_, 0, PinMode::MatchHash, true});
    }
    session_->SetScreen(frame_buffer_);
    session_->SetSkipInputControlRequest(host_.LaunchFlag());

    // Subscribed before either connect call, so that no early event of the connection is missed.
    SubscribeSession(*session_);

    std::string user = host_.UserName();
    std::string password = host_.Password();
    // Launch text serves as the password under a fixed user name, and whatever the host entry
    // holds for the two is ignored.
    if (!host_.LaunchText().empty()) {
      user = std::string(text::kLaunchTextUserName);
      password = host_.LaunchText();
    }

    input_ = session_->Input();
    // A session without input still connects; the view then has no controller or stroke sender,
    // and SetupKeyboard does nothing.
    if (input_) {
      rc_view_->SetInputController(input_);
      stroke_sender_ = std::make_shared<KeyStrokeSender>(*input_);
      rc_view_->SetKeyStrokeSender(stroke_sender_);
    }

    host_message_shown_ = false;
    // Listeners hear of the start before the connect call, so an exception from connecting reaches
    // them after this event, not instead of it.
    session_started_.Raise(NoArgs{});
    SetScreenState(screen_state::kConnecting);

    if (!IsRecording()) {
      session_->ConnectToHost(host_.Protocol(), host_.Host(), host_.Port(), host_.Target(), user, password);
    } else {
      rc_view_->SetPlaybackControlsShown(true);
      session_->ConnectRecording(host_.Protocol(), host_.Host(), host_.Port(), host_.Target(), user, password);
    }
  } catch (...) {
    // An exception from any step above ends here and is reported with close set.
    ReportError(FailureRecord::Of(std::current_exception()), true);
  }
}

void RemoteControlScreen::CloseSession(bool force) {
  if (session_) session_->Disconnect(force);
}

void RemoteControlScreen::CloseScreen() {
  // Posted rather than run in place, so the caller has returned before the pop; the posted task
  // owns the screen while it runs, so the pop cannot destroy it halfway.
  Post([](RemoteControlScreen& s) { s.CloseStep(); });
}

void RemoteControlScreen::CloseStep() {
  HideStatus();
  // A session closed for the background must not take its screen along: the screen stays up with a
  // status text, and ScreenClosed is not raised.
  if (closed_for_background_) {
    Log().Info(kFrontendModule, "screen kept for the return from the background");
    ShowStatus(std::string(text::kClosedForBackground), "", "");
    return;
  }
  if (ui::NavigationController* nav = GetNavigationController()) {
    // The flag stops a second close request from popping once more while the first pop is still
    // animating.
    if (!leaving_screen_) {
      Log().Info(kFrontendModule, "closing the remote-control screen");
      leaving_screen_ = true;
      SetBarProperties(false);
      // Pops only when this screen is on top; otherwise the pop would remove some other screen.
      if (nav->Top() == this) nav->Pop(true);
    } else {
      Log().Info(kFrontendModule, "the remote-control screen is already leaving");
    }
    // A screen that is leaving must no longer react to the app's changes, or a return to the
    // foreground could reconnect it.
    background_observer_.Close();
    foreground_observer_.Close();
  } else {
    Log().Info(kFrontendModule, "remote-control screen closed without navigation");
  }
  screen_closed_.Raise(NoArgs{});
}

void RemoteControlScreen::ShowStatus(const std::string& progress, const std::string& subheader,
                                     const std::string& extra) {
  // Whatever is shown now replaces a playback text, so the flag falls here and in HideStatus; code
  // that shows a playback text has to set it after this call.
  playback_status_shown_ = false;
  if (!status_overlay_) return;
  status_overlay_->SetProgressText(progress);
  status_overlay_->SetSubheader(subheader);
  status_overlay_->SetExtraInfo(extra);
  status_overlay_->ShowBusy();
  GetView().BringSubviewToFront(status_overlay_->GetView());
}

void RemoteControlScreen::HideStatus() {
  playback_status_shown_ = false;
  if (status_overlay_) status_overlay_->HideBusy();
}

// ---- Background and foreground

void RemoteControlScreen::EnterBackground() {
  Log().Info(kFrontendModule, "entering the background");
  try {
    // A task id other than -1 means the background is already being handled, so a repeated
    // notification does not begin a second task.
    if (background_task_ != -1 || !session_) return;
    auto weak = weak_from_this();
    // When the time runs out the session is ended for good and the task with it.
    background_task_ = ui::Application::Shared().BeginBackgroundTask(std::string(text::kBackgroundTaskName), [weak] {
      if (auto s = weak.lock()) {
        Log().Info(kFrontendModule, "background time ran out");
        s->CloseSession(true);
        s->EndBackgroundTask();
      }
    });
    Log().Info(kFrontendModule, "background task {0}", background_task_);
    PausePlaybackIfShown();
    // Set before the disconnect, since CloseStep reads it to decide between keeping the screen and
    // popping it. The task is begun earlier still, so that the disconnect runs under it.
    closed_for_background_ = true;
    CloseSession(true);
  } catch (const std::exception& e) {
    Log().Error("entering the background failed: {0}", e.what());
  }
}

void RemoteControlScreen::EnterForeground() {
  if (!closed_for_background_) return;
  // The old session is still ending, so the reconnect is only noted. closed_for_background_ stays
  // set meanwhile, which keeps CloseStep from popping the screen.
  if (session_) {
    Log().Info(kFrontendModule, "back from the background; reconnecting once the old session has ended");
    reconnect_pending_ = true;
    return;
  }
  Log().Info(kFrontendModule, "back from the background; reconnecting");
  closed_for_background_ = false;
  reconnect_pending_ = false;
  resume_playback_ = true;
  StartRemoteSession();
}

void RemoteControlScreen::EndBackgroundTask() {
  // The id doubles as the flag for a running task. Resetting it to -1 makes a second call harmless
  // and lets the next move to the background begin a new task.
  if (background_task_ == -1) return;
  Log().Info(kFrontendModule, "ending background task {0}", background_task_);
  ui::Application::Shared().EndBackgroundTask(background_task_);
  background_task_ = -1;
}

// ---- Playback

void RemoteControlScreen::PausePlaybackIfShown() {
  // Visible playback controls mark a recording here; for a live host this does nothing.
  if (rc_view_ && rc_view_->PlaybackControlsShown()) {
    Log().Info(kFrontendModule, "pausing the playback");
    OnPause();
  }
}

void RemoteControlScreen::OnPlay() {
  if (!session_) return;
  try {
    session_->StartPlayback();
  } catch (...) {
    ReportError(FailureRecord::Of(std::current_exception()), false);
  }
}

void RemoteControlScreen::OnPause() {
  if (!session_) return;
  try {
    session_->PausePlayback();
  } catch (...) {
    ReportError(FailureRecord::Of(std::current_exception()), false);
  }
}

void RemoteControlScreen::OnSpeed(int32_t index) {
  if (!session_) return;
  // The index comes from the view and selects from a fixed table, so a value outside the table is
  // ignored.
  if (index < 0 || index >= static_cast<int32_t>(std::size(text::kPlaybackSpeeds))) return;
  try {
    session_->SetPlaybackSpeed(text::kPlaybackSpeeds[index]);
  } catch (...) {
    ReportError(FailureRecord::Of(std::current_exception()), false);
  }
}

void RemoteControlScreen::OnSeek(double seconds) {
  if (!session_) return;
  try {
    // Stored before the call, so the position the user asked for is kept even when the seek
    // throws.
    playback_position_ = seconds;
    session_->Seek(seconds);
  } catch (...) {
    ReportError(FailureRecord::Of(std::current_exception()), false);
  }
}

// ---- The system keyboard

void RemoteControlScreen::SetupKeyboard() {
  // The intercepter and the key bars are built on the stroke sender, so there is no keyboard
  // before a session has input.
  if (!stroke_sender_) return;
  if (!keyboard_text_view_) {
    // Out of sight behind the remote view rather than hidden: the UI layer
    // types only into views the user can reach, and the system keyboard types
    // into this one.
    keyboard_text_view_ = std::make_shared<ui::TextView>(ui::Rect{0, 0, 1, 1});
    keyboard_intercepter_ = KeyboardIntercepter::Create(*stroke_sender_, key_map_);
    keyboard_text_view_->SetDelegate(keyboard_intercepter_.get());
    auto& traits = keyboard_text_view_->Traits();
    traits.autocapitalization = 0;
    traits.autocorrection = 1;
    traits.spell_checking = 1;
    traits.smart_quotes = 1;
    traits.smart_dashes = 1;
    traits.smart_insert_delete = 1;
    GetView().InsertSubview(keyboard_text_view_, 0);
  }
  if (keyboard_helper_) return;
  // Created before the layouts are loaded, so a failed build is not tried again on the next call;
  // only a new session resets it.
  keyboard_helper_.emplace();
  keyboard_subscriptions_.clear();
  const bool alt = host_object_value_.has_value();
  auto weak = weak_from_this();
  auto subscribe = [&](DataDrivenKeyboardView& keyboard) {
    keyboard_subscriptions_.push_back(keyboard.DismissRequested.Subscribe([weak](const DismissRequestedArgs&) {
      if (auto s = weak.lock()) s->HideKeyboard();
    }));
    keyboard_subscriptions_.push_back(keyboard.SegmentSelected.Subscribe([weak](const SegmentSelectedArgs& a) {
      auto s = weak.lock();
      if (!s || !s->keyboard_helper_ || !s->keyboard_text_view_) return;
      auto it = s->keyboard_helper_->find(a.index);
      if (it == s->keyboard_helper_->end()) return;
      // A null entry stands for the system keyboard, which the text view shows when it has no
      // input view of its own.
      s->keyboard_text_view_->SetInputView(it->second);
      if (s->accessory_keyboard_) s->accessory_keyboard_->SelectSegment(a.index);
    }));
  };
  try {
    accessory_keyboard_ = DataDrivenKeyboardView::Create(
        std::string(alt ? text::kAccessoryLayoutAlt : text::kAccessoryLayout), stroke_sender_.get(), true);
    keyboard_text_view_->SetInputAccessoryView(accessory_keyboard_);
    subscribe(*accessory_keyboard_);
    const int system = accessory_keyboard_->AddSegment(std::string(text::kSystemKeyboardSegment));
    (*keyboard_helper_)[system] = nullptr;
    accessory_keyboard_->SelectSegment(system);
    auto second = DataDrivenKeyboardView::Create(std::string(text::kSecondLayout), stroke_sender_.get(), false);
    subscribe(*second);
    (*keyboard_helper_)[accessory_keyboard_->AddSegment(std::string(text::kNavigationKeysSegment))] = second;
    auto third = DataDrivenKeyboardView::Create(std::string(alt ? text::kThirdLayoutAlt : text::kThirdLayout),
                                                stroke_sender_.get(), false);
    subscribe(*third);
    (*keyboard_helper_)[accessory_keyboard_->AddSegment(std::string(text::kFunctionKeysSegment))] = third;
  } catch (const std::exception& e) {
    // Without its layouts the keyboard bar is left out; typing still works.
    Log().Error("the keyboard bar could not be built: {0}", e.what());
  }
}

void RemoteControlScreen::ShowKeyboard() {
  // SetupKeyboard can leave the text view unset when there is no stroke sender, hence the second
  // test.
  if (!keyboard_text_view_) SetupKeyboard();
  if (keyboard_text_view_) keyboard_text_view_->BecomeFirstResponder();
}

void RemoteControlScreen::HideKeyboard() {
  if (keyboard_text_view_ && keyboard_text_view_->IsFirstResponder()) keyboard_text_view_->ResignFirstResponder();
}

}  // namespace korvi
