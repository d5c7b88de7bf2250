/*
 * Exercises the session list over the fixture's settings file: storing and loading, moving a
 * session to its new key, and merging with what another store wrote to the same file. A typical
 * test adds sessions through the Add helper and then compares the list, its events or the stored
 * dictionaries. The config store's backend is shared state, so tests that act as two programs set
 * it for the program whose turn it is and put the fixture's own back afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "app/shell/launch/ShellTexts.h"
#include "app/shell/sessions/SessionList.h"
#include "testsupport/ShellTestFixture.h"

namespace korvi {
namespace {

namespace text = shell_text;
using Keys = std::vector<std::string>;

class SessionListTest : public ::testing::Test {
 protected:
  // Of the fields that make up the key, only host and user vary here, so two calls with the same
  // host and user mean the same session whatever the password is.
  std::shared_ptr<HostSession> Add(SessionList& list, const std::string& host, const std::string& user = "ann",
                                   const std::string& password = "pw") {
    return list.GetOrAdd("wss", host, 443, HostSessionKind::Host, "pc", user, password, "PC " + host, "", "");
  }
  // A list that was never stored reads as an empty one, so tests can check its size directly.
  std::vector<ConfigMap> Stored() { return fx.backend->GetList(text::kRecentListKey).value_or(std::vector<ConfigMap>{}); }

  testing::ShellFixture fx;
};

// Keeps one list of keys per event, so one event with two sessions looks different from two events
// with one each. The handlers capture this, so a recorder must stay where it was built. The
// vectors are declared before the subscriptions and therefore are destroyed after them.
struct Recorder {
  explicit Recorder(SessionList& list)
      : added(list.ItemsAdded.Subscribe([this](const SessionList::ChangeArgs& a) { Take(a, adds); })),
        removed(list.ItemsRemoved.Subscribe([this](const SessionList::ChangeArgs& a) { Take(a, removes); })) {}
  static void Take(const SessionList::ChangeArgs& a, std::vector<Keys>& into) {
    Keys keys;
    for (const auto& s : a.sessions) keys.push_back(s->Key());
    into.push_back(keys);
  }
  std::vector<Keys> adds, removes;
  Subscription added, removed;
};

TEST_F(SessionListTest, RoundTripKeepsEverythingButPasswordAndLaunchText) {
  const auto when = std::chrono::system_clock::from_time_t(1700000123);
  {
    SessionList list(std::string(text::kRecentListKey), &fx.settings);
    auto s = list.GetOrAdd("ws", "gw", 2303, HostSessionKind::Recording, "rec-1", "ann", "top-secret", "Rec", "33",
                           "launch-secret");
    s->SetLastUse(when);
    list.Save();
  }
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  // The exact count makes this test fail as soon as the stored form gains or loses an entry.
  EXPECT_EQ(stored[0].size(), 11u);
  for (const auto& [name, value] : stored[0]) {
    EXPECT_EQ(value.find("top-secret"), std::string::npos) << name;
    EXPECT_EQ(value.find("launch-secret"), std::string::npos) << name;
  }
  // The raw file is searched as well, since it could hold text that the parsed list does not show.
  const std::string file = [&] {
    std::ifstream in(fx.defaults->File());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_EQ(file.find("top-secret"), std::string::npos);

  // A second list on the same key reads the entry while it is constructed; no Load call is needed.
  SessionList again(std::string(text::kRecentListKey), &fx.settings);
  auto s = again.Find(HostSession::MakeKey("ws", "gw", 2303, "rec-1", "ann"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Kind(), HostSessionKind::Recording);
  EXPECT_EQ(s->DisplayName(), "Rec");
  EXPECT_EQ(s->Password(), "");
  EXPECT_EQ(s->LaunchText(), "");
  // The option went in as the text "33" and comes back as a number.
  EXPECT_EQ(s->LaunchOption(), 33);
  EXPECT_EQ(s->LastUse(), when);
}

TEST_F(SessionListTest, SecondGetOrAddReturnsTheFirstSessionWithTheNewPasswordIfAny) {
  SessionList list(std::string(text::kRecentListKey), &fx.settings);
  auto first = Add(list, "gw", "ann", "one");
  auto second = Add(list, "gw", "ann", "two");
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->Password(), "two");
  // An empty password means that the caller has none to give, so the earlier one must stay.
  EXPECT_EQ(Add(list, "gw", "ann", ""), first);
  EXPECT_EQ(first->Password(), "two");
}

TEST_F(SessionListTest, UserNameChangeMovesTheKeyAndSaves) {
  SessionList list(std::string(text::kRecentListKey), &fx.settings);
  auto s = Add(list, "gw");
  list.Save();
  const std::string old_key = s->Key();
  s->SetUserName("bob");
  EXPECT_EQ(list.Find(old_key), nullptr);
  EXPECT_EQ(list.Find(s->Key()), s);
  EXPECT_EQ(list.Items().size(), 1u);
  // Nothing called Save after the name change, so the new name can be in the store only because
  // the list saved on the key change itself.
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].at(std::string(text::kUserEntry)), "bob");
}

TEST_F(SessionListTest, PasswordChangeKeepsTheKeyAndStillSaves) {
  SessionList list(std::string(text::kRecentListKey), &fx.settings);
  auto s = Add(list, "gw");
  // Adding a session writes nothing yet. The one entry found at the end was therefore written by
  // the password change, although the key stayed the same.
  EXPECT_TRUE(Stored().empty());
  const std::string key = s->Key();
  s->SetPassword("new");
  EXPECT_EQ(list.Find(key), s);
  EXPECT_EQ(Stored().size(), 1u);
}

TEST_F(SessionListTest, BadAndDuplicateDictionariesAreSkippedTheRestLoads) {
  SessionList writer(std::string(text::kRecentListKey), &fx.settings);
  const ConfigMap good = SessionList::ToStoredEntry(HostSession("ws", "good", 1, HostSessionKind::Host, "t", "u", "", "G", ""));
  // Host and key entry are made unique so that the result is not skipped merely as a duplicate of
  // another one. The erase comes last because the name to leave out may be the host or the key
  // entry itself.
  auto without = [&](std::string_view name) {
    ConfigMap m = good;
    m[std::string(text::kHostEntry)] = "other-" + std::string(name);
    m[std::string(text::kKeyEntry)] = "k-" + std::string(name);
    m.erase(std::string(name));
    return m;
  };
  // Each odd value gets a host of its own, so an entry that goes missing was refused for its value
  // and not as a duplicate.
  auto with = [&](std::string_view name, std::string value, std::string host) {
    ConfigMap m = good;
    m[std::string(name)] = std::move(value);
    m[std::string(text::kHostEntry)] = host;
    m[std::string(text::kKeyEntry)] = "k-" + host;
    return m;
  };
  std::vector<ConfigMap> list = {good};
  for (auto name : {text::kProtocolEntry, text::kHostEntry, text::kPortEntry, text::kKindEntry, text::kTargetEntry,
                    text::kUserEntry, text::kDisplayEntry, text::kKeyEntry})
    list.push_back(without(name));
  list.push_back(with(text::kPortEntry, "80x", "badport"));
  // All digits, but too large for 32 bits, so this tests the range where the entry before it tests
  // the format.
  list.push_back(with(text::kPortEntry, "99999999999", "bigport"));
  list.push_back(with(text::kLastUseEntry, "yesterday", "baddate"));
  // Only the stored key entry differs from the good dictionary. Protocol, host, port, target and
  // user are equal, and duplicates are recognised by these, not by the entry.
  ConfigMap duplicate = good;
  duplicate[std::string(text::kKeyEntry)] = "another key entry";
  list.push_back(duplicate);
  list.push_back(with(text::kKindEntry, "HOST", "kindtext"));
  list.push_back(with(text::kLaunchOptionEntry, "0", "zerooption"));
  fx.backend->SetList(text::kRecentListKey, list);

  SessionList reader(std::string(text::kRecentListKey), &fx.settings);
  const auto items = reader.Items();
  // Fifteen dictionaries go in: the good one, eight with an entry missing, three with an
  // unreadable value, one duplicate and two with odd but accepted values. The good one and the
  // last two remain.
  ASSERT_EQ(items.size(), 3u);
  auto kind_text = reader.Find(HostSession::MakeKey("ws", "kindtext", 1, "t", "u"));
  ASSERT_NE(kind_text, nullptr);
  // The kind text is compared exactly: "HOST" in capitals is not taken as a host and reads as a
  // recording.
  EXPECT_EQ(kind_text->Kind(), HostSessionKind::Recording);
  auto zero = reader.Find(HostSession::MakeKey("ws", "zerooption", 1, "t", "u"));
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->LaunchOption(), 12);
  EXPECT_NE(reader.Find(HostSession::MakeKey("ws", "good", 1, "t", "u")), nullptr);
}

TEST_F(SessionListTest, ListWithoutStoreKeyNeverTouchesTheStoreAndAnnouncesNothingOnLoad) {
  fx.backend->SetList(text::kRecentListKey, {SessionList::ToStoredEntry(
                                               HostSession("ws", "h", 1, HostSessionKind::Host, "t", "u", "", "", ""))});
  // The store already holds an entry under the recent list's key, so a list that read it by
  // mistake would announce an addition. That entry is also still the only one after the running
  // list has saved.
  SessionList running(std::nullopt, &fx.settings);
  Recorder events(running);
  running.Load();
  EXPECT_TRUE(events.adds.empty());
  EXPECT_TRUE(events.removes.empty());
  Add(running, "gw");
  running.Save();
  EXPECT_EQ(Stored().size(), 1u);
}

TEST_F(SessionListTest, RemovedSessionNoLongerFollowsTheListsKeyChanges) {
  // Both forms of the list are tried, with and without a store key. A list still subscribed after
  // the removal could put the session back under its new key.
  for (const bool stored : {false, true}) {
    SessionList list(stored ? std::optional<std::string>(text::kRecentListKey) : std::nullopt, &fx.settings);
    auto s = Add(list, stored ? "stored" : "running");
    list.Remove(s->Key());
    s->SetUserName("later");
    EXPECT_TRUE(list.Items().empty()) << stored;
  }
}

TEST_F(SessionListTest, EntriesAnotherInstanceRemovedLeaveItemsAndAreAnnounced) {
  SessionList mine(std::string(text::kRecentListKey), &fx.settings);
  auto kept = Add(mine, "kept");
  auto gone = Add(mine, "gone");
  mine.Save();
  auto unsaved = Add(mine, "unsaved");  // added since the last save: not the store's to remove

  {
    // While the other backend is set, the inner list acts as a second program on the same settings
    // file. The first backend must be back before mine is used again.
    ConfigStore::SetBackend(fx.SecondBackend());
    SessionList theirs(std::string(text::kRecentListKey), &fx.settings);
    ASSERT_EQ(theirs.Items().size(), 2u);
    theirs.Remove(gone->Key());
    ConfigStore::SetBackend(fx.backend);
  }
  fx.defaults->BeginExclusive();  // reads the file again
  fx.defaults->EndExclusive();

  Recorder events(mine);
  mine.Load();
  EXPECT_EQ(mine.Find(gone->Key()), nullptr);
  EXPECT_EQ(mine.Find(kept->Key()), kept);
  EXPECT_EQ(mine.Find(unsaved->Key()), unsaved);
  // Only gone is announced. The entry unsaved is absent from the store too, but it was never
  // saved, so its absence there does not count as a removal.
  ASSERT_EQ(events.removes.size(), 1u);
  EXPECT_EQ(events.removes[0], Keys{gone->Key()});
  // It no longer follows the session either.
  gone->SetUserName("x");
  EXPECT_EQ(mine.Items().size(), 2u);
}

TEST_F(SessionListTest, TwoStoresOverOneFileLoseNoEntry) {
  // Two programs, each with its own store over the same settings file, both
  // started before either saved.
  auto theirStore = fx.SecondBackend();
  SessionList mine(std::string(text::kRecentListKey), &fx.settings);
  ConfigStore::SetBackend(theirStore);
  SessionList theirs(std::string(text::kRecentListKey), &fx.settings);
  ConfigStore::SetBackend(fx.backend);

  // From here the two programs take turns, and the backend is switched before each turn so that
  // each list works against its own store.
  auto a = Add(mine, "a");
  mine.Save();
  ConfigStore::SetBackend(theirStore);
  auto b = Add(theirs, "b");
  theirs.Save();
  // Added and removed again by the same program, c must not turn up in the final set, and its
  // removal must not take a or b with it.
  auto c = Add(theirs, "c");
  theirs.Remove(c->Key());
  ConfigStore::SetBackend(fx.backend);
  auto d = Add(mine, "d");
  mine.Save();

  std::set<std::string> stored;
  // The result is read from the store and not from either list, whose memory could hide an entry
  // lost in the file.
  const auto list = fx.SecondBackend()->GetList(text::kRecentListKey);
  ASSERT_TRUE(list.has_value());
  for (const ConfigMap& entry : *list) stored.insert(entry.at(std::string(text::kKeyEntry)));
  EXPECT_EQ(stored, (std::set<std::string>{a->Key(), b->Key(), d->Key()}));
  // Each list has taken in the other's entries on its way.
  EXPECT_NE(mine.Find(b->Key()), nullptr);
  EXPECT_NE(theirs.Find(a->Key()), nullptr);
}

TEST_F(SessionListTest, GetKeysPutsLaterUseFirstAndNeverUsedLast) {
  SessionList list(std::string(text::kRecentListKey), &fx.settings);
  auto a = Add(list, "a");
  auto b = Add(list, "b");
  auto c = Add(list, "c");
  a->SetLastUse(std::chrono::system_clock::from_time_t(100));
  c->SetLastUse(std::chrono::system_clock::from_time_t(300));
  // Use times are 300 for c, 100 for a and none for b, so the expected order differs from the
  // order of adding.
  EXPECT_EQ(list.GetKeys(), (Keys{c->Key(), a->Key(), b->Key()}));
}

TEST_F(SessionListTest, MaxSizeFollowsTheSettings) {
  SessionList list(std::nullopt, &fx.settings);
  EXPECT_EQ(list.MaxSize(), 10);
  // The list asks the settings again at each call, so a new size takes effect on a list that
  // already exists.
  fx.settings.SetMaximumListSize(3);
  EXPECT_EQ(list.MaxSize(), 3);
}

}  // namespace
}  // namespace korvi
