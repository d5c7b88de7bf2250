/*
 * Keeps host sessions in a map by key and, when a store key is given, in step with a list in the
 * settings store. A change runs as a step of RaisingAfter: it takes the lock, opens a store
 * update, merges the stored list through Load, alters the map and queues its events, which go out
 * once the lock is free. A key change in a followed session reaches OnKeyChanged, which moves the
 * entry. persisted_ remembers which keys the store held last, and lets Load tell an entry removed
 * elsewhere from one added here.
 */
#include "app/shell/sessions/SessionList.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <functional>

#include "app/shell/launch/ShellTexts.h"
#include "app/shell/ShellLog.h"
#include "app/shell/settings/AppSettings.h"
#include "foundation/core/KorviError.h"
#include "foundation/logging/LogModules.h"
#include "foundation/settings/ConfigStore.h"
#include "foundation/settings/ConfigUpdateScope.h"

namespace korvi {

namespace {

namespace text = shell_text;

// The reference points into entry and lives no longer than it does; a missing name throws, which
// makes LoadLocked skip that entry alone.
const std::string& Required(const ConfigMap& entry, std::string_view name) {
  const auto it = entry.find(std::string(name));
  if (it == entry.end()) throw FormatError("stored host entry lacks '" + std::string(name) + "'");
  return it->second;
}

const std::string* Optional(const ConfigMap& entry, std::string_view name) {
  const auto it = entry.find(std::string(name));
  return it == entry.end() ? nullptr : &it->second;
}

std::string FormatLastUse(HostSession::TimePoint when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  // UTC here and timegm in ParseLastUse make a matching pair, so a change of time zone does not
  // shift stored times. to_time_t above has already dropped fractions of a second.
  gmtime_r(&seconds, &parts);
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, text::kLastUseFormat, &parts);
  return std::string(buffer, n);
}

HostSession::TimePoint ParseLastUse(const std::string& value) {
  std::tm parts{};
  const char* end = strptime(value.c_str(), text::kLastUseFormat, &parts);
  if (end == nullptr || *end != '\0') throw FormatError("stored last use is not a date");
  const std::time_t seconds = timegm(&parts);
  return std::chrono::system_clock::from_time_t(seconds);
}

}  // namespace

std::optional<int32_t> ParseInt32(std::string_view text) {
  int32_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars takes a '-' but no '+', so a leading plus is stepped over: "+5" gives 5, while "",
  // "+", "12a" and "2147483648" give nothing.
  if (first != last && *first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last || first == last) return std::nullopt;
  return value;
}

SessionList::SessionList(std::optional<std::string> storeKey, AppSettings* settings)
    : store_key_(std::move(storeKey)), settings_(settings) {
  Load();
}

SessionList::~SessionList() {
  // The handlers made by Follow hold a bare pointer to this list, so they are dropped before the
  // members go.
  std::lock_guard lock(lock_);
  key_followers_.clear();
}

std::map<std::string, std::shared_ptr<HostSession>> SessionList::Items() const {
  std::lock_guard lock(lock_);
  return items_;
}

void SessionList::Follow(const std::shared_ptr<HostSession>& session) {
  key_followers_[session.get()] = session->KeyChanged.Subscribe(
      [this](const HostSession::KeyChangedArgs& args) { OnKeyChanged(*args.session, args.oldKey); });
}

void SessionList::Unfollow(const HostSession* session) { key_followers_.erase(session); }

std::shared_ptr<HostSession> SessionList::GetOrAdd(const std::string& protocol, const std::string& host, int32_t port,
                                                   HostSessionKind kind, const std::string& target,
                                                   const std::string& userName, const std::string& password,
                                                   const std::string& displayName, std::string_view launchOption,
                                                   const std::string& launchText) {
  std::shared_ptr<HostSession> result;
  RaisingAfter([&] {
    Locked lock(*this);
    // Declared after the lock, the update ends before the lock is released, and both are gone when
    // RaisingAfter raises the events.
    const ConfigUpdateScope update(store_key_.has_value());
    Load();
    const std::string key = HostSession::MakeKey(protocol, host, port, target, userName);
    if (auto found = Find(key)) {
      // The stored list keeps no password, so a host known from an earlier
      // run has none: the link's own password is the one it signs in with.
      if (!password.empty()) found->SetPassword(password);
      // Like SetPassword above, this raises KeyChanged: OnKeyChanged runs at once, inside the lock
      // held here, finds the key unchanged and saves.
      if (!launchText.empty()) found->SetLaunchText(launchText);
      result = std::move(found);
      return;
    }
    auto session = std::make_shared<HostSession>(protocol, host, port, kind, target, userName, password, displayName,
                                                 launchText);
    // "7" is taken as 7; "0", an empty text or "abc" leaves the default of 12.
    if (const auto option = ParseInt32(launchOption); option && *option != 0) session->SetLaunchOption(*option);
    Follow(session);
    items_[key] = session;
    Queue(ItemsAdded, {session});
    result = std::move(session);
  });
  return result;
}

void SessionList::AddIfAbsent(const std::shared_ptr<HostSession>& session) {
  RaisingAfter([&] {
    Locked lock(*this);
    const ConfigUpdateScope update(store_key_.has_value());
    Load();
    const std::string key = session->Key();
    if (items_.count(key) != 0) return;
    items_[key] = session;
    Queue(ItemsAdded, {session});
    Follow(session);
    Write();
  });
}

std::shared_ptr<HostSession> SessionList::Find(const std::string& key) const {
  std::lock_guard lock(lock_);
  const auto it = items_.find(key);
  return it == items_.end() ? nullptr : it->second;
}

void SessionList::Remove(const std::string& key) {
  RaisingAfter([&] {
    Locked lock(*this);
    const ConfigUpdateScope update(store_key_.has_value());
    // What others stored since joins first, so the write below keeps it.
    Load();
    // The local pointer keeps the session alive after the map drops it. Load may already have
    // removed the entry and queued its event; then nothing is found here.
    if (auto session = Find(key)) {
      items_.erase(key);
      // Every list lets go of a removed session's key changes, so a session
      // that left (a stopped one leaving the running list) cannot come back.
      Unfollow(session.get());
      Queue(ItemsRemoved, {session});
    }
    Write();
  });
}

void SessionList::OnKeyChanged(HostSession& session, const std::string& oldKey) {
  RaisingAfter([&] {
    Locked lock(*this);
    const ConfigUpdateScope update(store_key_.has_value());
    if (session.Key() != oldKey) {
      // Remove may drop the last shared pointer to the session, so this one holds it until it is
      // added under its new key. If another session has that key, this one stays out of the list.
      auto keep = session.shared_from_this();
      Remove(oldKey);
      AddIfAbsent(keep);
    }
    Save();
  });
}

void SessionList::Queue(const Event<ChangeArgs>& event, std::vector<std::shared_ptr<HostSession>> sessions) {
  queued_.push_back(QueuedEvent{&event, ChangeArgs{this, std::move(sessions)}});
}

void SessionList::RaiseQueued() {
  std::vector<QueuedEvent> events;
  {
    std::lock_guard lock(lock_);
    // An outer locked call of this same thread raises them when it lets go.
    if (depth_ != 0) return;
    // Swapping the queue out lets a subscriber change the list while these events are raised: its
    // own events go into a fresh queue.
    events.swap(queued_);
  }
  for (const auto& queued : events) queued.event->Raise(queued.args);
}

// The step must release its Locked before it returns, or RaiseQueued finds depth_ above zero and
// leaves the events queued.
void SessionList::RaisingAfter(const std::function<void()>& step) {
  try {
    step();
  } catch (...) {
    // What the step queued before it failed did happen, so it is announced before the exception
    // goes on.
    RaiseQueued();
    throw;
  }
  RaiseQueued();
}

std::vector<std::string> SessionList::GetKeys() const {
  std::vector<std::pair<std::string, std::optional<HostSession::TimePoint>>> entries;
  {
    std::lock_guard lock(lock_);
    for (const auto& [key, session] : items_) entries.emplace_back(key, session->LastUse());
  }
  // An empty optional compares less than a time, so with last uses 10:00, none and 12:00 the order
  // is 12:00, 10:00, none. Ties stay in map order, by key.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (auto& e : entries) keys.push_back(std::move(e.first));
  return keys;
}

ConfigMap SessionList::ToStoredEntry(const HostSession& s) {
  ConfigMap entry;
  entry[std::string(text::kProtocolEntry)] = s.Protocol();
  entry[std::string(text::kHostEntry)] = s.Host();
  entry[std::string(text::kPortEntry)] = std::to_string(s.Port());
  entry[std::string(text::kKindEntry)] =
      std::string(s.Kind() == HostSessionKind::Host ? text::kHostKindText : text::kRecordingKindText);
  entry[std::string(text::kTargetEntry)] = s.Target();
  entry[std::string(text::kUserEntry)] = s.UserName();
  entry[std::string(text::kDisplayEntry)] = s.DisplayName();
  entry[std::string(text::kKeyEntry)] = s.Key();
  // The launch text is a sign-in secret: it is kept as an empty entry.
  entry[std::string(text::kLaunchTextEntry)] = "";
  if (const auto last = s.LastUse()) entry[std::string(text::kLastUseEntry)] = FormatLastUse(*last);
  entry[std::string(text::kLaunchOptionEntry)] = std::to_string(s.LaunchOption());
  return entry;
}

std::shared_ptr<HostSession> SessionList::FromStoredEntry(const ConfigMap& entry) {
  const std::string& protocol = Required(entry, text::kProtocolEntry);
  const std::string& host = Required(entry, text::kHostEntry);
  const auto port = ParseInt32(Required(entry, text::kPortEntry));
  if (!port) throw FormatError("stored port is not a 32-bit number");
  const HostSessionKind kind =
      Required(entry, text::kKindEntry) == text::kHostKindText ? HostSessionKind::Host : HostSessionKind::Recording;
  const std::string& target = Required(entry, text::kTargetEntry);
  const std::string& user = Required(entry, text::kUserEntry);
  const std::string& display = Required(entry, text::kDisplayEntry);
  // Just the presence is checked here; the session works out its key from its fields.
  Required(entry, text::kKeyEntry);
  auto session = std::make_shared<HostSession>(protocol, host, *port, kind, target, user, "", display, "");
  // Nothing follows the new session yet, so the KeyChanged raised here starts no save.
  if (const std::string* launch = Optional(entry, text::kLaunchTextEntry)) session->SetLaunchText(*launch);
  if (const std::string* last = Optional(entry, text::kLastUseEntry)) session->SetLastUse(ParseLastUse(*last));
  if (const std::string* option = Optional(entry, text::kLaunchOptionEntry)) {
    if (const auto value = ParseInt32(*option); value && *value != 0) session->SetLaunchOption(*value);
  }
  return session;
}

void SessionList::Save() {
  if (!store_key_) return;
  RaisingAfter([&] {
    Locked lock(*this);
    // One locked step: the list on the disk is read again and merged in, then
    // written, so another instance's change between our read and our write
    // is never overwritten by a stale list.
    ConfigUpdateScope update;
    Load();
    Write();
  });
}

void SessionList::Write() {
  if (!store_key_) return;
  std::lock_guard lock(lock_);
  std::vector<ConfigMap> list;
  std::set<std::string> keys;
  list.reserve(items_.size());
  for (const auto& [key, session] : items_) {
    list.push_back(ToStoredEntry(*session));
    keys.insert(key);
  }
  ConfigStore::Store()->SetList(*store_key_, list);
  persisted_ = std::move(keys);
}

void SessionList::Load() {
  if (!store_key_) return;
  RaisingAfter([&] { LoadLocked(); });
}

void SessionList::LoadLocked() {
  Locked lock(*this);
  std::optional<std::vector<ConfigMap>> stored;
  try {
    // Inside the update bracket the store reads what is on the disk now.
    ConfigUpdateScope update;
    stored = update.Store().GetList(*store_key_);
  } catch (const KorviError& e) {
    ShellLog().Info(log_module::kApp, "Stored host list is unreadable: {0}", e.what());
    // An unreadable store is not an empty one: returning here leaves items_ and persisted_ alone,
    // where going on would remove the sessions saved before.
    return;
  }
  if (!stored) return;

  std::set<std::string> seen;
  std::vector<std::shared_ptr<HostSession>> added;
  for (const ConfigMap& entry : *stored) {
    try {
      const auto key_entry = entry.find(std::string(text::kKeyEntry));
      // The session in memory wins over its stored entry; marking the key as seen keeps it from
      // being removed below.
      if (key_entry != entry.end() && items_.count(key_entry->second) != 0) {
        seen.insert(key_entry->second);
        continue;
      }
      auto session = FromStoredEntry(entry);
      const std::string key = session->Key();
      // Reached when the entry's key text matches no held session but its fields give a key
      // already read. The catch below takes it, so just this entry is skipped.
      if (seen.count(key) != 0) throw FormatError("stored host entry repeats key " + key);
      seen.insert(key);
      if (items_.count(key) != 0) continue;  // a stale key entry for a session the list holds
      Follow(session);
      items_[key] = session;
      added.push_back(std::move(session));
    } catch (const KorviError& e) {
      ShellLog().Info(log_module::kApp, "Skipped a stored host entry: {0}", e.what());
    }
  }

  // Entries the store held before and no longer holds were removed by
  // someone else: they leave the list. Entries added since the last save are
  // not the store's to remove.
  std::vector<std::shared_ptr<HostSession>> removed;
  for (auto it = items_.begin(); it != items_.end();) {
    // With persisted_ {A, B}, items_ {A, B, C} and a store holding A and D, D has been added
    // above, B goes because it was stored and no longer is, and C stays because persisted_ lacks
    // it.
    if (seen.count(it->first) == 0 && persisted_.count(it->first) != 0) {
      Unfollow(it->second.get());
      removed.push_back(it->second);
      it = items_.erase(it);
    } else {
      ++it;
    }
  }
  persisted_ = std::move(seen);
  // Both go out even when empty, removals first, so subscribers must accept an event without
  // sessions.
  Queue(ItemsRemoved, std::move(removed));
  Queue(ItemsAdded, std::move(added));
}

int32_t SessionList::MaxSize() const {
  // The limit is reported, not applied: GetOrAdd and AddIfAbsent add past it.
  return (settings_ != nullptr ? *settings_ : AppSettings::Instance()).MaximumListSize();
}

}  // namespace korvi
