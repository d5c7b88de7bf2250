// A keyed collection of host sessions that can keep itself, as a list of
// string dictionaries, in the settings store (never with a password). The app
// keeps two: the running sessions (not kept) and the recent hosts and
// recordings (kept under one settings key).
//
// Threads: changes take the list's re-entrant lock, so a session's key change
// may move it while a locked call runs. Events are queued under that lock and
// raised in order once the outermost locked call has let go of it and of the
// settings store's update, on the calling thread (the main thread in the
// app): a subscriber may use this list and the other list freely.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/sessions/HostSession.h"
#include "foundation/core/Event.h"
#include "foundation/settings/ConfigBackend.h"
#include "foundation/settings/ConfigUpdateScope.h"

namespace korvi {

class AppSettings;

// A whole decimal 32-bit number (an optional '+' or '-' sign), else nothing.
std::optional<int32_t> ParseInt32(std::string_view text);

class SessionList {
 public:
  struct ChangeArgs {
    SessionList* list;
    std::vector<std::shared_ptr<HostSession>> sessions;
  };

  // A list kept under storeKey (none: not kept), loaded at once. settings
  // gives MaxSize; null means AppSettings::Instance().
  explicit SessionList(std::optional<std::string> storeKey, AppSettings* settings = nullptr);
  ~SessionList();
  SessionList(const SessionList&) = delete;
  SessionList& operator=(const SessionList&) = delete;

  Event<ChangeArgs> ItemsAdded;
  Event<ChangeArgs> ItemsRemoved;

  // A copy of the entries by key.
  std::map<std::string, std::shared_ptr<HostSession>> Items() const;
  const std::optional<std::string>& StoreKey() const { return store_key_; }

  // The session with these fields' key, made and added when missing (its
  // launch option set when launchOption is a non-zero integer). A session
  // already there keeps its fields, except that a non-empty password or
  // launch text replaces its own. Does not save.
  std::shared_ptr<HostSession> GetOrAdd(const std::string& protocol, const std::string& host, int32_t port,
                                        HostSessionKind kind, const std::string& target, const std::string& userName,
                                        const std::string& password, const std::string& displayName,
                                        std::string_view launchOption, const std::string& launchText);
  // Every change below, and Save and Load, is one locked update of the
  // settings store that reads the stored list again first (other instances
  // of the app may have changed it), so no instance's entry is lost.

  // Adds the session under its key and saves, unless the key is there.
  void AddIfAbsent(const std::shared_ptr<HostSession>& session);
  std::shared_ptr<HostSession> Find(const std::string& key) const;
  // Removes the entry (it stops following the session's key changes), then
  // saves in every case.
  void Remove(const std::string& key);
  // Keys, most recent LastUse first (sessions never used last).
  std::vector<std::string> GetKeys() const;
  // Reads the stored list again (Load), then writes the merged list.
  void Save();
  // Reads the stored list: stored sessions not in the list are added; entries
  // the store held at the last save or load and no longer holds are removed
  // and announced; bad dictionaries are logged and skipped.
  void Load();
  int32_t MaxSize() const;

  // Reads a launch link into a session of this list.
  std::shared_ptr<HostSession> ParseLaunchUrl(std::string_view url);

  // One stored dictionary of a session, and the session back (throws FormatError).
  static ConfigMap ToStoredEntry(const HostSession& session);
  static std::shared_ptr<HostSession> FromStoredEntry(const ConfigMap& entry);

 private:
  void Follow(const std::shared_ptr<HostSession>& session);
  void Unfollow(const HostSession* session);
  void OnKeyChanged(HostSession& session, const std::string& oldKey);
  // Writes the list as it is, without reading the store first.
  void Write();
  void LoadLocked();

  // Holds the list's lock and counts how deep this thread holds it.
  class Locked {
   public:
    explicit Locked(const SessionList& list) : list_(list), lock_(list.lock_) { ++list_.depth_; }
    ~Locked() { --list_.depth_; }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

   private:
    const SessionList& list_;
    std::lock_guard<std::recursive_mutex> lock_;
  };
  struct QueuedEvent {
    const Event<ChangeArgs>* event;
    ChangeArgs args;
  };
  // With the lock held: an event to raise once the lock is let go.
  void Queue(const Event<ChangeArgs>& event, std::vector<std::shared_ptr<HostSession>> sessions);
  // Raises what was queued, unless this thread still holds the lock further out.
  void RaiseQueued();
  // Runs step, then raises what it queued (also when it throws).
  void RaisingAfter(const std::function<void()>& step);

  const std::optional<std::string> store_key_;
  AppSettings* const settings_;
  mutable std::recursive_mutex lock_;  // guards the five below
  std::map<std::string, std::shared_ptr<HostSession>> items_;
  std::map<const HostSession*, Subscription> key_followers_;
  std::set<std::string> persisted_;  // keys the store held at the last save or load
  mutable int depth_ = 0;             // how deep the holding thread holds lock_
  std::vector<QueuedEvent> queued_;
};

}  // namespace korvi
