/*
 * Checks a host session by itself: which fields make up its key, what its setters announce, what
 * its text form leaves out, and how screen events move it between started and stopped. Tests that
 * start a session build a ShellFixture first, whose factory records the screens it makes, and then
 * report the start and the close by hand through such a screen.
 */
#include <gtest/gtest.h>

#include "app/shell/sessions/HostSession.h"
#include "testsupport/ShellTestFixture.h"

namespace korvi {
namespace {

std::shared_ptr<HostSession> MakeSession() {
  return std::make_shared<HostSession>("wss", "gw.example", 443, HostSessionKind::Host, "pc-7", "ann", "pw-secret",
                                       "PC 7", "launch-secret");
}

TEST(HostSessionTest, KeyLeavesOutPasswordDisplayNameAndKind) {
  auto a = std::make_shared<HostSession>("ws", "h", 1, HostSessionKind::Host, "t", "u", "one", "A", "");
  auto b = std::make_shared<HostSession>("ws", "h", 1, HostSessionKind::Recording, "t", "u", "two", "B", "x");
  EXPECT_EQ(a->Key(), b->Key());
  EXPECT_NE(a->Key(), HostSession::MakeKey("ws", "h", 2, "t", "u"));
}

TEST(HostSessionTest, SeparatorsInsideFieldsCannotMakeTwoSessionsShareAKey) {
  EXPECT_NE(HostSession::MakeKey("ws", "a|b", 1, "c", "u"), HostSession::MakeKey("ws", "a", 1, "b|c", "u"));
  // "%7C" is the percent escape of "|". Escaping only the separator and not "%" itself would give
  // these two hosts the same key.
  EXPECT_NE(HostSession::MakeKey("ws", "a%7Cb", 1, "c", "u"), HostSession::MakeKey("ws", "a|b", 1, "c", "u"));
}

TEST(HostSessionTest, SettersRaiseKeyChangedWithTheOldKey) {
  auto s = MakeSession();
  std::vector<std::string> old_keys;
  auto sub = s->KeyChanged.Subscribe([&](const HostSession::KeyChangedArgs& a) { old_keys.push_back(a.oldKey); });
  const std::string first = s->Key();
  s->SetUserName("bob");
  const std::string second = s->Key();
  s->SetPassword("p2");
  s->SetLaunchText("t2");
  // Password and launch text are not part of the key, yet setting them raises the event as well,
  // with the unchanged current key as the old one; hence second appears twice.
  EXPECT_EQ(old_keys, (std::vector<std::string>{first, second, second}));
  EXPECT_EQ(s->Key(), second);
}

TEST(HostSessionTest, ToStringNeverShowsPasswordOrLaunchText) {
  const std::string text = MakeSession()->ToString();
  EXPECT_EQ(text.find("pw-secret"), std::string::npos);
  EXPECT_EQ(text.find("launch-secret"), std::string::npos);
  EXPECT_NE(text.find("gw.example"), std::string::npos);
  EXPECT_NE(text.find("ann"), std::string::npos);
}

TEST(HostSessionTest, StartedEventSetsStateAndCloseStops) {
  testing::ShellFixture fx;
  const auto now = std::chrono::system_clock::from_time_t(1700000000);
  HostSession::SetClock([now] { return now; });
  auto s = MakeSession();
  std::vector<int32_t> states;
  auto sub = s->StateChanged.Subscribe([&](const HostSession::StateChangedArgs& a) { states.push_back(a.state); });

  s->Start();
  ASSERT_EQ(fx.screens->made.size(), 1u);
  EXPECT_EQ(s->Screen(), fx.screens->made[0]);
  // Start only makes the screen; the session counts as started once that screen reports it.
  EXPECT_FALSE(s->Started());
  fx.screens->made[0]->ReportStarted();
  EXPECT_TRUE(s->Started());
  EXPECT_EQ(s->LastUse(), now);
  s->Start();  // running: nothing
  EXPECT_EQ(fx.screens->made.size(), 1u);

  fx.screens->made[0]->ReportClosed();
  EXPECT_FALSE(s->Started());
  EXPECT_EQ(s->Screen(), nullptr);
  EXPECT_EQ(states, (std::vector<int32_t>{1, 0}));
  // The old screen no longer reaches the session.
  fx.screens->made[0]->ReportStarted();
  EXPECT_FALSE(s->Started());

  // A closed session can be started again, and gets a new screen rather than the old one.
  s->Start();
  EXPECT_EQ(fx.screens->made.size(), 2u);
}

TEST(HostSessionTest, SecondStartBeforeTheFirstReportedMakesNoSecondScreen) {
  testing::ShellFixture fx;
  auto s = MakeSession();
  s->Start();
  // Started is still false at this point, so it cannot be what holds back a second screen.
  s->Start();
  EXPECT_EQ(fx.screens->made.size(), 1u);
}

}  // namespace
}  // namespace korvi
