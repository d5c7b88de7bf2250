// The screen's handlers of its session's events. They run on the session's
// threads: each reads its argument and posts what touches the screen to the
// main loop; the few that act at once touch only atomic fields and the session.
#include <fmt/format.h>

#include "app/frontend/remotescreen/RemoteControlScreen.h"
#include "app/frontend/remotescreen/RemoteScreenTexts.h"
#include "app/frontend/remotescreen/SessionFailures.h"
#include "app/frontend/remoteview/RemoteControlView.h"
#include "app/frontend/FrontendLog.h"
#include "app/shell/settings/AppSettings.h"
#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/StatusTextTable.h"
#include "CommonControls/alert/KorviAlertView.h"
#include "platform/ui/MainLoop.h"
#include "remotecontrol/session/RemoteSession.h"
#include "remotecontrol/session/SessionTexts.h"

namespace korvi {

namespace text = remote_screen_text;

namespace {

const Logger& Log() { return FrontendLog(); }

// A screen reached from a session thread is let go on the main loop, so that
// its views never die on another thread.
void LetGoOnMain(std::shared_ptr<RemoteControlScreen>& screen) {
  if (!screen) return;
  // The posted closure does nothing but own the reference. If it is the last one, the screen is
  // destroyed when the loop drops the closure. On the main thread, or with no loop, the reference
  // is released right here.
  if (ui::MainLoop* loop = ui::MainLoop::Current(); loop && !loop->IsMainThread()) {
    loop->Post([keep = std::move(screen)] {});
  }
  screen.reset();
}

}  // namespace

// Handlers that use now run on the session's thread before the event returns; those that use post
// run later on the main loop. The choice matters for order: what now writes is already visible to
// work posted by a later event.
void RemoteControlScreen::SubscribeSession(RemoteSession& session) {
  auto weak = weak_from_this();
  // Each new session raises the number, which makes work still queued for the one before stale.
  // Work posted under 1 is skipped once a second session has made it 2.
  const uint64_t gen = ++session_generation_;
  RemoteSession* s = &session;
  auto& subs = session_subscriptions_;
  // Runs fn with the screen on the calling thread, if it is still there.
  auto now = [weak](auto&& fn) {
    // The lock keeps the screen alive while fn runs. It may turn out to be the last reference,
    // hence the hand-over to LetGoOnMain.
    auto screen = weak.lock();
    if (screen) fn(*screen);
    LetGoOnMain(screen);
  };
  // Posts work for the screen to the main loop; the screen is reached there weakly.
  auto post = [weak, gen](std::function<void(RemoteControlScreen&)> work) {
    if (ui::MainLoop* loop = ui::MainLoop::Current()) {
      loop->Post([weak, gen, work = std::move(work)] {
        auto screen = weak.lock();
        // Compared when the work runs, not when it is posted, so a session replaced in between can
        // no longer change the screen.
        if (screen && screen->session_generation_.load() == gen) work(*screen);
      });
    }
  };

  subs.push_back(session.Connected.Subscribe([post](const SessionEmptyEventArgs&) {
    post([](RemoteControlScreen& screen) { screen.OnConnected(); });
  }));
  // The lambda may capture the event's arguments by reference because now finishes before the
  // handler returns. OnClosing copies whatever it posts.
  subs.push_back(session.Closing.Subscribe([now, gen](const SessionErrorEventArgs& a) {
    const bool web = a.IsSignInRefused();
    now([&](RemoteControlScreen& screen) { screen.OnClosing(gen, a.Failure, web, a.Detail); });
  }));
  // Run at once so that last_result_code_ is recorded before a later Disconnected event is handled
  // on the main loop.
  subs.push_back(session.Error.Subscribe([now, gen](const SessionErrorEventArgs& a) {
    now([&](RemoteControlScreen& screen) { screen.OnSessionError(gen, a.Failure); });
  }));
  subs.push_back(session.StatusChanged.Subscribe([post](const SessionIntEventArgs& a) {
    Log().Info(kFrontendModule, "status {0}", a.Value);
    // Copied out because the arguments are only a reference here, and the posted work runs after
    // the handler has returned.
    const int32_t code = a.Value;
    post([code](RemoteControlScreen& screen) {
      const std::string subheader =
          screen.host_.DisplayName().empty() ? screen.host_.HostDisplay() : screen.host_.DisplayName();
      screen.ShowStatus(std::string(text::kConnecting), subheader, StatusTextTable::StatusText(code));
    });
  }));
  subs.push_back(session.Disconnected.Subscribe([post](const SessionIntEventArgs& a) {
    const int32_t reason = a.Value;
    post([reason](RemoteControlScreen& screen) { screen.OnDisconnected(reason); });
  }));
  subs.push_back(session.InputControlChanged.Subscribe([post](const SessionErrorEventArgs&) {
    post([](RemoteControlScreen& screen) { screen.OnInputControlChanged(); });
  }));
  subs.push_back(session.HostNotice.Subscribe([post](const HostNoticeEventArgs& a) {
    post([a](RemoteControlScreen& screen) {
      screen.ShowHostNotice(std::string(text::kHostNoticeTitle), a.Flag1, a.Flag2, a.Flag3, a.Text);
    });
  }));
  subs.push_back(session.PositionChanged.Subscribe([post](const SessionDoubleEventArgs& a) {
    const double seconds = a.Value;
    post([seconds](RemoteControlScreen& screen) {
      if (screen.rc_view_) screen.rc_view_->SetPosition(seconds);
      // Remembered even without a view, since OnConnected seeks to this position when a playback
      // is resumed.
      screen.playback_position_ = seconds;
    });
  }));
  subs.push_back(session.PlaybackStateChanged.Subscribe([post](const SessionIntEventArgs& a) {
    const int32_t state = a.Value;
    post([state](RemoteControlScreen& screen) { screen.OnPlaybackState(state); });
  }));
  subs.push_back(session.SessionReset.Subscribe([post, now](const NoArgs&) {
    post([](RemoteControlScreen& screen) { screen.HideStatus(); });
    now([](RemoteControlScreen& screen) {
      if (screen.rc_view_) screen.rc_view_->HandleSessionReset(screen.closed_for_background_.load());
      // Cleared only after the view has been given the old value.
      screen.closed_for_background_ = false;
    });
  }));
  subs.push_back(session.HostMessage.Subscribe([post](const HostMessageEventArgs& a) {
    post([a](RemoteControlScreen& screen) { screen.ShowHostMessage(a.Value, a.Number); });
  }));
  subs.push_back(session.Warning.Subscribe([now, gen](const SessionErrorEventArgs& a) {
    now([&](RemoteControlScreen& screen) { screen.OnSessionWarning(gen, a.Failure); });
  }));
  // The bits are recorded each time, but the settings are sent once per connection, and only when
  // the state is already kConnected. The first sending uses the app's settings. After it
  // use_screen_flags_ is on, so a later connection sends the screen's own values instead.
  subs.push_back(session.HostOption40.Subscribe([now, gen](const SessionIntEventArgs& a) {
    now([&](RemoteControlScreen& screen) {
      screen.SetHostCapabilities(gen, a.Value);
      if (screen.screen_state_.load() == screen_state::kConnected && !screen.host_settings_applied_.load()) {
        screen.ApplyHostSettings(a.Value);
        screen.host_settings_applied_ = true;
        screen.use_screen_flags_ = true;
      }
    });
  }));
  subs.push_back(session.HostOption5.Subscribe([now, s, gen](const SessionBoolEventArgs& a) {
    const bool value = a.Value;
    now([&](RemoteControlScreen& screen) {
      // While this viewer has control and the settings are still to be applied, the host's value
      // is ignored. It would otherwise overwrite blank_host_screen_, which ApplyHostSettings sends
      // after a reconnect. A viewer without control takes the host's value straight away.
      if (!screen.host_settings_applied_.load() && s->HasInputControl()) return;
      screen.PostFor(gen, [value](RemoteControlScreen& sc) {
        sc.blank_host_screen_ = value;
        sc.UpdateToolbarButtons();
      });
    });
  }));
  subs.push_back(session.HostOption7.Subscribe([now, s, gen](const SessionBoolEventArgs& a) {
    const bool value = a.Value;
    now([&](RemoteControlScreen& screen) {
      // The same guard as for blank_host_screen_, here keeping suppress_host_input_ until
      // ApplyHostSettings has sent it.
      if (!screen.host_settings_applied_.load() && s->HasInputControl()) return;
      screen.PostFor(gen, [value](RemoteControlScreen& sc) {
        sc.suppress_host_input_ = value;
        sc.UpdateToolbarButtons();
      });
    });
  }));
  subs.push_back(session.HostVisualEffectsLevel.Subscribe([post](const SessionIntEventArgs& a) {
    // Only zero or not matters here: level 0 turns the flag off, and level 2 turns it on just as
    // level 1 does.
    const bool on = a.Value != 0;
    post([on](RemoteControlScreen& screen) {
      screen.manage_visual_effects_ = on;
      screen.UpdateToolbarButtons();
    });
  }));
  subs.push_back(session.HostObject.Subscribe([post](const SessionObjectEventArgs& a) {
    // Kept for the keyboard's layouts, which are built on the main loop.
    post([value = a.Value](RemoteControlScreen& screen) { screen.host_object_value_ = value; });
  }));
}

void RemoteControlScreen::SetHostCapabilities(uint64_t generation, int32_t bits) {
  PostFor(generation, [bits](RemoteControlScreen& screen) {
    screen.host_capabilities_ = bits;
    // Kept apart from the bits because 0 is a possible answer and must differ from no answer yet.
    screen.host_capabilities_known_ = true;
    screen.UpdateToolbarButtons();
  });
}

// A setting whose capability bit is missing is not sent at all. For the others, use_screen_flags_
// chooses between the value held by this screen and the stored app setting.
void RemoteControlScreen::ApplyHostSettings(int32_t bits) {
  RemoteSession* session = session_.get();
  if (!session) return;
  const bool flags = use_screen_flags_.load();
  if (bits & host_capability::kBlankScreen) {
    session->SetBlankHostScreen(flags ? blank_host_screen_.load() : Settings().BlankHostScreen());
  }
  if (bits & host_capability::kSuppressInput) {
    session->SetSuppressHostInput(flags ? suppress_host_input_.load() : Settings().SuppressHostInput());
  }
}

void RemoteControlScreen::OnSessionError(uint64_t generation, const FailureRecord& failure) {
  // Written on the calling thread, ahead of the posted alert. OnDisconnected reads it to tell
  // whether an error already explained the ending. A failure without a code leaves the earlier
  // value standing.
  if (failure.ResultCode) last_result_code_ = *failure.ResultCode;
  PostFor(generation, [failure](RemoteControlScreen& screen) { screen.ReportError(failure, false); });
}

void RemoteControlScreen::OnSessionWarning(uint64_t generation, const FailureRecord& failure) {
  // This case goes through ShowErrorAlert directly, so reported_failure_ stays empty, while other
  // warnings are kept there by ReportError. Neither closes the screen by itself, and neither
  // touches last_result_code_.
  if (failure.RefusalValue == 1u) {
    std::string message =
        fmt::format(fmt::runtime(text::kWarningFormat), text::kWarningAppText, ErrorTextOf(failure));
    PostFor(generation,
            [message = std::move(message)](RemoteControlScreen& screen) { screen.ShowErrorAlert(message, false); });
    return;
  }
  PostFor(generation, [failure](RemoteControlScreen& screen) { screen.ReportError(failure, false); });
}

void RemoteControlScreen::OnConnected() {
  SetScreenState(screen_state::kConnected);
  session_connected_ = true;
  HideStatus();
  // A notice or prompt left from the connecting is taken down without acting on it.
  if (credential_alert_shown_ && current_alert_) WithdrawAlert();
  if (save_password_after_sign_in_) {
    // Cleared before saving, so one typed password leads to one save.
    save_password_after_sign_in_ = false;
    credentials_->SavePassword(host_);
  }
  if (rc_view_ && rc_view_->PlaybackControlsShown() && session_) {
    const uint32_t length_ms = static_cast<uint32_t>(session_->RecordingLength());
    // Integer division drops the part of a second: 90500 ms becomes 90.0 seconds.
    const double length = static_cast<double>(length_ms / 1000u);
    rc_view_->SetDuration(length);
    if (resume_playback_) {
      Log().Info(kFrontendModule, "resuming the playback at {0} of {1}", playback_position_, length);
      // A position at or past the end is pulled back to it: 95 in a recording of 90 becomes 90.
      // NaN also fails the first comparison, so the second test is what leaves it unchanged for
      // Seek.
      if (!(playback_position_ < length) && !std::isnan(playback_position_)) playback_position_ = length;
      try {
        session_->Seek(playback_position_);
      } catch (...) {
        // A failed seek is reported without closing, so the connection stays usable.
        ReportError(FailureRecord::Of(std::current_exception()), false);
      }
    }
  }
  // Cleared whether or not a seek took place, so the request does not carry over to a later
  // connection.
  resume_playback_ = false;
}

// Called on the session's thread, so the steps that touch the screen are posted. The failure picks
// one of three answers: signing in again, asking about the certificate, or an error that closes
// the screen.
void RemoteControlScreen::OnClosing(uint64_t generation, const FailureRecord& failure, bool webSignInCause,
                                    Reference detail) {
  PostFor(generation, [](RemoteControlScreen& screen) {
    screen.SetScreenState(screen_state::kIdle);
    screen.HideStatus();
  });
  if (failure.Kind == FailureKind::SignInRefused) {
    PostFor(generation, [webSignInCause, detail = std::move(detail)](RemoteControlScreen& screen) {
      // The pointer form of any_cast gives null instead of throwing when detail holds another type
      // or nothing, and the refusal then falls through to the credential prompt.
      const auto* parameters = std::any_cast<std::map<std::string, std::string>>(&detail);
      if (webSignInCause && parameters && !screen.host_.LaunchText().empty()) {
        screen.StartWebSignIn(*parameters);
        return;
      }
      // The refused launch text is dropped, so a further refusal leads to the credential prompt
      // and not to web sign-in.
      if (!screen.host_.LaunchText().empty()) screen.host_.SetLaunchText("");
      screen.ShowCredentialPrompt(true);
    });
  } else if (failure.Certificate) {
    PostFor(generation, [certificate = *failure.Certificate](RemoteControlScreen& screen) {
      // Stored before the prompt goes up, because accepting it copies this certificate.
      screen.rejected_certificate_ = certificate;
      screen.ShowCertificatePrompt();
    });
  } else {
    PostFor(generation, [failure](RemoteControlScreen& screen) {
      screen.ReportError(failure, true);
      screen.resume_playback_ = false;
    });
  }
  // Posted without the generation, unlike the steps above, so it is not tied to this session.
  Post([](RemoteControlScreen& screen) { screen.EndBackgroundTask(); });
}

void RemoteControlScreen::OnDisconnected(int32_t reason) {
  // The cast shows a negative reason as its 32-bit pattern: -1 is logged as 0xffffffff.
  Log().Info(kFrontendModule, "disconnected with reason {0:#x}", static_cast<uint32_t>(reason));
  HideKeyboard();
  resume_playback_ = false;
  // Lets the next connection send the settings again. use_screen_flags_ is left alone, so the
  // values chosen on this screen are the ones sent.
  host_settings_applied_ = false;
  // The view and the keys let go of the session's input before the session goes.
  if (rc_view_) {
    rc_view_->SetInputController(nullptr);
    rc_view_->SetKeyStrokeSender(nullptr);
    rc_view_->SetViewOnly(true);
  }
  // The handlers go before the session they listen to, as two of them hold a plain pointer to it.
  // The Disconnected handler posts this method, so the session is not destroyed inside its own
  // event.
  session_subscriptions_.clear();
  session_.reset();
  SetScreenState(screen_state::kIdle);
  // The order of these cases matters. An error that is up stays readable and closes the screen
  // when dismissed, even if a reconnect is pending. A reason is reported only when no error code
  // was recorded: a non-zero reason after a recorded one, with its alert already dismissed, just
  // closes the screen.
  if (current_alert_ && alert_kind_ == alert_kind::kError) {
    close_after_alert_ = true;
  } else if (reconnect_pending_) {
    Log().Info(kFrontendModule, "reconnecting after the background");
    closed_for_background_ = false;
    StartRemoteSession();
  } else if (reason != 0 && last_result_code_.load() == 0) {
    // session_connected_ tells an ending after a successful connection from one that came before
    // it.
    last_self_ended_ = SelfEnded{reason, session_connected_};
    ReportError(FailureRecord::OfResultCode(reason), true);
  } else {
    CloseScreen();
  }
  EndBackgroundTask();
}

void RemoteControlScreen::OnPlaybackState(int32_t state) {
  namespace playback = session_codes::playback_state;
  if (rc_view_) rc_view_->SetPlaybackState(state);
  switch (state) {
    case playback::kSeeking:
      ShowStatus(std::string(text::kSeeking), "", "");
      // Marks that a playback note was put up, so playing or pausing does not hide a status when
      // no such note has been shown.
      playback_status_shown_ = true;
      break;
    case playback::kFinished:
      ShowStatus(std::string(text::kPlaybackEnded), "", "");
      playback_status_shown_ = true;
      break;
    case playback::kPlaying:
    case playback::kPaused:
      // Playing again after the end, or a seek that landed: the note goes.
      if (playback_status_shown_) HideStatus();
      break;
    default:
      break;
  }
}

void RemoteControlScreen::OnInputControlChanged() {
  // OnDisconnected drops the session without raising the generation, so work posted earlier can
  // still arrive here with none.
  if (!session_) return;
  // The view changes only when the launch option carries the permission bit and no recording is
  // being played. Losing control then makes the view view-only and hides the keyboard; gaining it
  // lifts view-only but does not bring the keyboard back.
  if ((host_.LaunchOption() & kHostCommandPermissionBit) != 0 && rc_view_ && !rc_view_->PlaybackControlsShown()) {
    const bool has = session_->HasInputControl();
    // An announcement that does not name this viewer names another one.
    input_held_elsewhere_ = !has;
    rc_view_->SetViewOnly(!has);
    if (!has) HideKeyboard();
  }
  // Refreshed even when the block above was skipped, as long as there is a session.
  UpdateToolbarButtons();
  UpdateInputStatus();
}

}  // namespace korvi
