#include "app/program/SessionsEnd.h"

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "app/frontend/remotescreen/RemoteControlScreen.h"
#include "app/shell/sessions/HostSession.h"
#include "app/shell/sessions/SessionManager.h"
#include "remotecontrol/session/RemoteSession.h"
#include "app/shell/ShellLog.h"
#include "foundation/logging/LogModules.h"

namespace korvi {

namespace {

// Every host session that holds a screen: the running ones, and those whose
// screen has not started a session yet (a password prompt is up).
std::vector<std::shared_ptr<HostSession>> WithScreens(SessionManager& sessions) {
  std::vector<std::shared_ptr<HostSession>> found;
  std::set<const HostSession*> seen;
  for (SessionList* list : {&sessions.Running(), &sessions.Recent()}) {
    for (const auto& key : list->GetKeys()) {
      auto session = list->Find(key);
      if (session && session->Screen() && seen.insert(session.get()).second) found.push_back(std::move(session));
    }
  }
  return found;
}

// The remote-control session of the screen while it connects or is
// connected; a failed connect (refused sign-in) has nothing left to close.
RemoteSession* Open(const HostSession& session) {
  auto screen = RemoteControlScreen::Of(session);
  RemoteSession* remote = screen ? screen->Session() : nullptr;
  if (!remote) return nullptr;
  const RemoteSessionState state = remote->State();
  return state == RemoteSessionState::Connecting || state == RemoteSessionState::Connected ? remote : nullptr;
}

// The session asked to close has: the screen let go of it, or it is idle.
bool Closed(const HostSession& session, const RemoteSession* closing) {
  auto screen = RemoteControlScreen::Of(session);
  return !screen || screen->Session() != closing || closing->State() == RemoteSessionState::Idle;
}

}  // namespace

SessionsEnded EndAllSessions(ui::MainLoop& loop, SessionManager& sessions, std::chrono::milliseconds limit) {
  const auto held = WithScreens(sessions);
  std::vector<std::pair<std::shared_ptr<HostSession>, const RemoteSession*>> closing;
  for (const auto& session : held) {
    RemoteSession* remote = Open(*session);
    if (!remote) continue;
    ShellLog().Info(log_module::kApp, "ending the session of {0}", session->ToString());
    closing.emplace_back(session, remote);
    RemoteControlScreen::Of(*session)->DisconnectAction();
  }
  const auto allClosed = [&] {
    for (const auto& [session, remote] : closing)
      if (!Closed(*session, remote)) return false;
    return true;
  };
  const bool closed = loop.RunUntil(allClosed, limit);
  // What did not close in time, and screens that never connected, go now.
  for (const auto& session : held)
    if (session->Screen()) session->Stop();
  loop.RunUntilIdle();
  return {closing.size(), closed};
}

}  // namespace korvi
