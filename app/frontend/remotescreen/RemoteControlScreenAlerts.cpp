// The screen's alerts: at most one is up at a time. An error replaces the one
// that is up (which is taken down without acting on it); every other kind
// waits its turn by not showing while another is up.
#include <fmt/format.h>

#include "app/frontend/remotescreen/RemoteControlScreen.h"
#include "app/frontend/remotescreen/RemoteScreenTexts.h"
#include "app/frontend/remotescreen/SessionFailures.h"
#include "app/frontend/FrontendLog.h"
#include "CommonControls/alert/KorviAlertView.h"
#include "foundation/errors/ResultCodes.h"

namespace korvi {

namespace text = remote_screen_text;

namespace {
const Logger& Log() { return FrontendLog(); }
}  // namespace

// The kind is stored in the handler, so a dismissal is judged by the alert it belongs to. Callers
// set credential_alert_shown_ after this returns, because WithdrawAlert clears it.
void RemoteControlScreen::PresentAlert(std::shared_ptr<KorviAlertView> alert, int32_t kind) {
  WithdrawAlert();
  current_alert_ = std::move(alert);
  alert_kind_ = kind;
  auto weak = weak_from_this();
  // Subscribed before Show, so no dismissal can come before there is a handler for it. The screen
  // is captured weakly because it holds the alert itself, and a strong capture could keep both
  // alive.
  alert_subscription_ = current_alert_->Dismissed.Subscribe([weak, kind](const int32_t& index) {
    if (auto s = weak.lock()) s->AlertDismissed(kind, index);
  });
  current_alert_->Show();
}

void RemoteControlScreen::WithdrawAlert() {
  // Closed before the dismissal below. Otherwise that call could reach AlertDismissed, where
  // button 1 on a credential prompt starts a session.
  alert_subscription_.Close();
  if (auto alert = std::move(current_alert_)) alert->DismissWithButtonIndex(1);
  credential_alert_shown_ = false;
}

void RemoteControlScreen::ReportError(const FailureRecord& failure, bool close) {
  if (failure.ResultCode == result_code::kConnectionEnded) {
    // The host ended the session in order: said as the end it is, with no code.
    ShowErrorAlert(std::string(text::kHostEndedMessage), close, text::kSessionEndedTitle);
  } else {
    ShowErrorAlert(ErrorTextOf(failure), close);
  }
  // Set last, because ShowErrorAlert empties reported_failure_ on entry.
  reported_failure_ = failure;
}

void RemoteControlScreen::ShowErrorAlert(const std::string& message, bool close, std::string_view title) {
  reported_failure_ = {};
  // An error alert that is replaced keeps its promise to close the screen.
  const bool closePending = current_alert_ && alert_kind_ == alert_kind::kError && close_after_alert_;
  auto alert = std::make_shared<KorviAlertView>(std::string(title), message, std::string(text::kOk),
                                                std::nullopt, kAlertStylePlain, this);
  PresentAlert(std::move(alert), alert_kind::kError);
  credential_alert_shown_ = false;
  // An error with close false that replaces one with close true still ends up true here.
  // closePending has to be read before PresentAlert, which takes the old alert down and overwrites
  // alert_kind_.
  close_after_alert_ = close || closePending;
}

// A notice that arrives while an alert is up is dropped, not queued. Here flag2 picks the button's
// label, and the two unnamed flags are ignored.
void RemoteControlScreen::ShowHostNotice(const std::string& title, bool, bool flag2, bool,
                                         const std::string& noticeText) {
  if (current_alert_) return;
  auto alert = std::make_shared<KorviAlertView>(
      title, noticeText, std::string(flag2 ? text::kDisconnectNotice : text::kDismissNotice), std::nullopt,
      kAlertStylePlain, this);
  PresentAlert(std::move(alert), alert_kind::kHostNotice);
  // OnConnected takes down an alert marked this way, so a notice shown while connecting does not
  // stay over the connected screen.
  credential_alert_shown_ = true;
}

void RemoteControlScreen::ShowHostMessage(const Reference& value, int32_t flag) {
  // The flag is set only past this check, so a message dropped because another alert was up does
  // not use up the one showing.
  if (host_message_shown_ || current_alert_) return;
  host_message_shown_ = true;
  const std::string message =
      fmt::format(fmt::runtime(text::kHostMessageFormat), flag != 0 ? text::kHostMessageUrgent : text::kHostMessageNormal,
                  ReferenceText(value));
  auto alert = std::make_shared<KorviAlertView>(std::string(text::kHostMessageTitle), message, std::string(text::kOk),
                                                std::nullopt, kAlertStylePlain, this);
  PresentAlert(std::move(alert), alert_kind::kHostMessage);
  credential_alert_shown_ = false;
}

// With refused set, the host is wrapped in the refusal text; otherwise it is the whole message.
// There is no check for an alert that is up, so PresentAlert withdraws it. The fields start from
// what host_ holds, so the user can correct the last entry.
void RemoteControlScreen::ShowCredentialPrompt(bool refused) {
  std::string message = refused ? fmt::format(fmt::runtime(text::kCredentialRefusedFormat), host_.Host()) : host_.Host();
  auto alert = std::make_shared<KorviAlertView>(std::string(text::kCredentialTitle), std::move(message),
                                                std::string(text::kCancel),
                                                std::vector<std::string>{std::string(text::kCredentialOk)},
                                                kAlertStyleCredentials, this);
  alert->SetUserName(host_.UserName());
  alert->SetPassword(host_.Password());
  PresentAlert(std::move(alert), alert_kind::kCredentialPrompt);
  credential_alert_shown_ = true;
}

// The caller sets rejected_certificate_ first, because AlertDismissed takes the certificate to
// accept from there.
void RemoteControlScreen::ShowCertificatePrompt() {
  if (current_alert_) return;
  std::string message(text::kCertificateMessage);
  auto alert = std::make_shared<KorviAlertView>(std::string(text::kCertificateTitle), std::move(message),
                                                std::string(text::kCancel),
                                                std::vector<std::string>{std::string(text::kCertificateAccept)},
                                                kAlertStylePlain, this);
  PresentAlert(std::move(alert), alert_kind::kCertificateQuestion);
  credential_alert_shown_ = false;
}

// Both arguments are copies, so they stay usable after the subscription that delivered them is
// closed. For the credential and certificate prompts index 0 means cancel, and another index means
// go on.
void RemoteControlScreen::AlertDismissed(int32_t kind, int32_t buttonIndex) {
  // The alert is gone before its answer is acted on, so that the answer may
  // put up the next one.
  std::shared_ptr<KorviAlertView> alert = std::move(current_alert_);
  alert_subscription_.Close();
  credential_alert_shown_ = false;
  switch (kind) {
    case alert_kind::kCredentialPrompt:
      if (buttonIndex == 0) {
        CloseScreen();
      } else if (alert) {
        // The local alert keeps the typed fields readable although current_alert_ is already
        // empty. They go into host_ before the session is started again.
        host_.SetUserName(alert->UserName());
        host_.SetPassword(alert->Password());
        // A mistyped password is never kept: it is saved once the host has
        // accepted it (the connected step).
        save_password_after_sign_in_ = true;
        StartRemoteSession();
      }
      break;
    case alert_kind::kHostNotice:
      if (buttonIndex == 0) CloseSession(true);
      break;
    case alert_kind::kError:
      // This may have been turned on while the alert was up: OnDisconnected sets it when it finds
      // an error showing.
      if (close_after_alert_) CloseScreen();
      break;
    case alert_kind::kCertificateQuestion:
      if (buttonIndex == 0) {
        CloseScreen();
      } else if (rejected_certificate_) {
        Log().Info(kFrontendModule, "the user trusts the certificate of {0}", rejected_certificate_->DisplayName);
        // Stored before the restart, so the new attempt begins with the user's choice in place.
        accepted_certificate_ = rejected_certificate_;
        StartRemoteSession();
      } else {
        CloseScreen();
      }
      break;
    default:
      break;
  }
}

// ---- Web sign-in

bool RemoteControlScreen::StartWebSignIn(const std::map<std::string, std::string>& parameters) {
  WebSignInParse parsed = ReadWebSignInParameters(parameters);
  // This exit returns false without an alert, while the refusals below put up an error that closes
  // the screen once dismissed.
  if (!parsed.request) {
    Log().Info(kFrontendModule, "web sign-in without its parameter {0}", parsed.missingKey);
    return false;
  }
  // The addresses come from the peer: only pages of the gateway itself, over https.
  for (const std::string* address : {&parsed.request->signInPage, &parsed.request->completionAddress}) {
    // Both addresses have to pass before a page is opened, and the first that fails ends the
    // sign-in.
    if (!IsGatewaySignInAddress(*address, host_.Host())) {
      Log().Warning("web sign-in address refused: not an https page of {0}", host_.Host());
      ShowErrorAlert(fmt::format(fmt::runtime(text::kWebSignInRefused), *address), true);
      return false;
    }
  }
  if (!options_.webSignIn) {
    Log().Warning("web sign-in asked for, but the app has no web view for it");
    ShowErrorAlert(fmt::format(fmt::runtime(text::kWebSignInRefused), parsed.request->signInPage), true);
    return false;
  }
  auto weak = weak_from_this();
  // The request is moved out here, so the checks that read it come first. The callback holds the
  // screen weakly, as the page may finish after the screen is gone.
  WebSignInPage page{std::move(*parsed.request), [weak](std::string captured) {
                       if (auto s = weak.lock()) s->WebSignInFinished(captured);
                     }};
  options_.webSignIn(*this, std::move(page));
  return true;
}

// A captured value becomes the launch text for a new attempt. If the host refuses that one too,
// OnClosing decides between another web sign-in and the credential prompt. An empty value closes
// the screen.
void RemoteControlScreen::WebSignInFinished(const std::string& capturedValue) {
  if (!capturedValue.empty()) {
    host_.SetLaunchText(capturedValue);
    StartRemoteSession();
  } else {
    CloseScreen();
  }
}

}  // namespace korvi
