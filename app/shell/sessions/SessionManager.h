// The app-wide owner of host sessions: the running sessions (not kept) and
// the recent hosts and recordings (kept in the settings). Opens launch links,
// finds sessions for the list screens, keeps each session's running state in
// step with the running list, trims the recent list per kind, and announces
// changes of the running list.
//
// Threads: main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/sessions/SessionList.h"

namespace korvi {

class SessionManager {
 public:
  // The one instance, made on first use, flushing the app's log files.
  static SessionManager& Instance();
  // settings gives the list size (null: AppSettings::Instance()); flushLog
  // writes the log buffer out when a session stops (empty: the installed
  // log files, when there are any).
  explicit SessionManager(AppSettings* settings = nullptr, std::function<void()> flushLog = {});
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  Event<NoArgs> Changed;
  SessionList& Running() { return *running_; }
  SessionList& Recent() { return *recent_; }

  // Reads the link into a recent session, starts it, and keeps the lists.
  // Every failure reaches the caller; a bad link changes nothing, and a
  // session this call started is stopped again when a later step fails.
  std::shared_ptr<HostSession> OpenLaunchUrl(std::string_view url);
  std::shared_ptr<HostSession> FindSession(const std::string& key) const;
  std::vector<std::string> GetRunningKeys() const { return running_->GetKeys(); }
  std::vector<std::string> GetHostKeys() const { return GetKeysByKind(HostSessionKind::Host); }
  std::vector<std::string> GetRecordingKeys() const { return GetKeysByKind(HostSessionKind::Recording); }
  std::vector<std::string> GetKeysByKind(HostSessionKind kind) const;
  void RemoveRecent(const std::string& key) { recent_->Remove(key); }
  int32_t MaxSize() const { return recent_->MaxSize(); }
  // Keeps at most MaxSize entries of each kind, the most recent ones.
  void TrimRecent();
  // Empties the password held in memory by every known session: the recent
  // hosts and recordings and the running sessions, trimmed ones included.
  void ClearPasswords();

 private:
  void FollowState(const std::shared_ptr<HostSession>& session);
  void OnHostStateChanged(HostSession& session, int32_t state);
  // Stops following a session that neither list holds any more.
  void UnfollowUnlisted(const std::shared_ptr<HostSession>& session);

  std::function<void()> flush_log_;
  std::unique_ptr<SessionList> running_;
  std::unique_ptr<SessionList> recent_;
  std::vector<Subscription> list_subscriptions_;
  std::map<const HostSession*, Subscription> state_followers_;
};

}  // namespace korvi
