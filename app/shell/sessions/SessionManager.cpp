/*
 * Ties two lists of host sessions together through events: a session that enters either list has
 * its state followed, and the state it reports then moves it into or out of the running list. A
 * launch link is read by the recent list, its session is started, joins the running list and gets
 * a use time, and then the recent list is trimmed and saved. The handlers of both lists share one
 * map of state subscriptions, so an entry is dropped only once neither list returns that session.
 */
#include "app/shell/sessions/SessionManager.h"

#include "app/shell/launch/ShellTexts.h"
#include "foundation/logging/Logger.h"
#include "foundation/logging/RollingFileSink.h"

namespace korvi {

namespace {

void FlushInstalledLogFiles() {
  // The sink is asked for at each call, so one installed after the manager was made is flushed
  // too; with another kind of sink the cast gives null and nothing happens.
  if (auto files = std::dynamic_pointer_cast<RollingFileSink>(Logger::Sink())) files->FlushToFile();
}

}  // namespace

SessionManager& SessionManager::Instance() {
  static SessionManager instance;
  return instance;
}

SessionManager::SessionManager(AppSettings* settings, std::function<void()> flushLog)
    : flush_log_(flushLog ? std::move(flushLog) : std::function<void()>(&FlushInstalledLogFiles)) {
  // A session's state is followed while either list holds it: a running
  // host trimmed from the recent list must still leave the running list
  // (and lose its launch flag) when it stops.
  running_ = std::make_unique<SessionList>(std::nullopt, settings);
  list_subscriptions_.push_back(running_->ItemsAdded.Subscribe([this](const SessionList::ChangeArgs& args) {
    for (const auto& session : args.sessions) FollowState(session);
    Changed.Raise(NoArgs{});
  }));
  list_subscriptions_.push_back(running_->ItemsRemoved.Subscribe([this](const SessionList::ChangeArgs& args) {
    for (const auto& session : args.sessions) UnfollowUnlisted(session);
    Changed.Raise(NoArgs{});
  }));

  recent_ = std::make_unique<SessionList>(std::string(shell_text::kRecentListKey), settings);
  list_subscriptions_.push_back(recent_->ItemsAdded.Subscribe([this](const SessionList::ChangeArgs& args) {
    for (const auto& session : args.sessions) FollowState(session);
  }));
  list_subscriptions_.push_back(recent_->ItemsRemoved.Subscribe([this](const SessionList::ChangeArgs& args) {
    for (const auto& session : args.sessions) UnfollowUnlisted(session);
  }));
  // Entries already in the list when the handlers above were subscribed raised no event to them,
  // so they are followed here.
  for (const auto& key : recent_->GetKeys())
    if (auto session = recent_->Find(key)) FollowState(session);
}

void SessionManager::FollowState(const std::shared_ptr<HostSession>& session) {
  // The map goes by the object's address, so a session entering its second list keeps the
  // subscription it has, while two objects with equal keys are followed separately.
  if (state_followers_.count(session.get()) != 0) return;
  state_followers_[session.get()] = session->StateChanged.Subscribe(
      [this](const HostSession::StateChangedArgs& args) { OnHostStateChanged(*args.session, args.state); });
}

void SessionManager::UnfollowUnlisted(const std::shared_ptr<HostSession>& session) {
  const std::string key = session->Key();
  // Find goes by key, hence the pointer comparison: another object under the same key does not
  // keep this one followed. The null tests matter because the running list's handlers are
  // subscribed before recent_ is set.
  if (recent_ && recent_->Find(key) == session) return;
  if (running_ && running_->Find(key) == session) return;
  state_followers_.erase(session.get());
}

void SessionManager::OnHostStateChanged(HostSession& session, int32_t state) {
  if (state == 0) {
    running_->Remove(session.Key());
    session.SetLaunchFlag(false);
    flush_log_();
  } else if (state == 1) {
    running_->AddIfAbsent(session.shared_from_this());
  }
}

std::shared_ptr<HostSession> SessionManager::OpenLaunchUrl(std::string_view url) {
  auto session = recent_->ParseLaunchUrl(url);
  // Taken before Start, which makes the screen: a session that already had one was open before
  // this link, so a later failure must not stop it.
  const bool shownBefore = session->Screen() != nullptr;
  session->Start();
  try {
    running_->AddIfAbsent(session);
    // The use time has to be set before the trim. A never used session sorts last and would be the
    // first one cut from a full list.
    session->SetLastUse(HostSession::Now());
    TrimRecent();
    recent_->Save();
  } catch (...) {
    // The link's failure is reported to the user; a session it started is
    // not left running unseen behind that report.
    if (!shownBefore) session->Stop();
    throw;
  }
  return session;
}

void SessionManager::ClearPasswords() {
  std::vector<std::shared_ptr<HostSession>> sessions;
  for (const SessionList* list : {recent_.get(), running_.get()})
    for (const auto& [key, session] : list->Items()) sessions.push_back(session);
  // The sessions are gathered before any is changed, because SetPassword raises KeyChanged and the
  // recent list saves in answer. A session in both lists is simply emptied twice.
  for (const auto& session : sessions) session->SetPassword("");
}

std::shared_ptr<HostSession> SessionManager::FindSession(const std::string& key) const {
  if (auto session = recent_->Find(key)) return session;
  return running_->Find(key);
}

std::vector<std::string> SessionManager::GetKeysByKind(HostSessionKind kind) const {
  std::vector<std::string> keys;
  for (auto& key : recent_->GetKeys()) {
    if (auto session = recent_->Find(key); session && session->Kind() == kind) keys.push_back(std::move(key));
  }
  return keys;
}

void SessionManager::TrimRecent() {
  const int32_t max = MaxSize();
  int32_t hosts = 0;
  int32_t recordings = 0;
  std::vector<std::string> collected;
  // Keys come latest use first, so whatever is counted past the maximum is the oldest of its kind.
  // With a maximum of 1 and the order host B, recording R, host A, the counts reach hosts 1,
  // recordings 1, hosts 2, and only A is collected.
  for (const auto& key : recent_->GetKeys()) {
    const auto session = recent_->Find(key);
    if (!session) continue;
    if (session->Kind() == HostSessionKind::Host) {
      if (++hosts > max) collected.push_back(key);
    } else if (session->Kind() == HostSessionKind::Recording) {
      if (++recordings > max) collected.push_back(key);
    }
  }
  for (const auto& key : collected) recent_->Remove(key);
}

}  // namespace korvi
