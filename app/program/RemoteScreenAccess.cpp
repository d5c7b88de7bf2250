// AccessScreen over the remote-control screen.
#include "app/frontend/remotescreen/RemoteControlScreen.h"
#include "app/frontend/remoteview/RemoteControlView.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"
#include "app/program/HeadlessScreenAccess.h"
#include "app/program/SessionEnding.h"
#include "CommonControls/alert/KorviAlertView.h"

namespace korvi {

// Wraps the screen in callbacks that each lock a weak pointer first. Once the screen is gone they
// report nothing, an empty picture or false, and the two actions do nothing, so the caller may
// keep the access longer than the screen.
std::optional<HeadlessScreenAccess> AccessScreen(ui::ViewController& screen) {
  auto* remote = dynamic_cast<RemoteControlScreen*>(&screen);
  if (remote == nullptr) return std::nullopt;
  // The run holds the screen; the access does not keep it alive on its own.
  std::weak_ptr<RemoteControlScreen> weak = remote->shared_from_this();
  HeadlessScreenAccess access;
  // Before the host's first screen arrives the layer shows only its
  // placeholder, which must not count as the host's screen settling.
  access.changes = [weak]() -> std::optional<uint64_t> {
    auto alive = weak.lock();
    if (!alive || alive->RCView() == nullptr) return std::nullopt;
    const auto& frameBuffer = alive->RCView()->GetFrameBuffer();
    // The frame buffer may exist before it has a context; both are needed before a count is given.
    if (!frameBuffer || !frameBuffer->Context()) return std::nullopt;
    return frameBuffer->ChangeCount();
  };
  access.picture = [weak]() -> RCLayer::Picture {
    auto alive = weak.lock();
    if (!alive || alive->RCView() == nullptr) return {};
    const auto& frameBuffer = alive->RCView()->GetFrameBuffer();
    // The same test as in changes, so a picture is withheld exactly while no count is given.
    if (!frameBuffer || !frameBuffer->Context()) return {};
    return alive->RCView()->ScreenLayer().CurrentPicture();
  };
  access.disconnect = [weak] {
    if (auto alive = weak.lock()) alive->DisconnectAction();
  };
  access.shownAlert = [weak]() -> std::optional<std::string> {
    auto alive = weak.lock();
    KorviAlertView* alert = alive ? alive->CurrentAlert() : nullptr;
    if (alert == nullptr) return std::nullopt;
    // A missing part becomes empty but the separator stays: a message "Refused" without a title
    // reads ": Refused".
    return alert->Title().value_or("") + ": " + alert->Message().value_or("");
  };
  access.cancelAlert = [weak] {
    auto alive = weak.lock();
    // Index 0 is the cancel button, so alerts on this screen must keep it first.
    if (KorviAlertView* alert = alive ? alive->CurrentAlert() : nullptr) alert->DismissWithButtonIndex(0);
  };
  access.hostEnded = [weak] {
    auto alive = weak.lock();
    if (!alive) return false;
    const auto& ended = alive->LastSelfEnded();
    // The has_value test must come first, as it guards the two reads after it.
    return ended.has_value() && IsHostEnd(ended->reason, ended->wasConnected);
  };
  access.shownFailureCode = [weak]() -> std::optional<int32_t> {
    auto alive = weak.lock();
    if (!alive || !alive->ReportedFailure()) return std::nullopt;
    return alive->ReportedFailure().Code;
  };
  return access;
}

}  // namespace korvi
