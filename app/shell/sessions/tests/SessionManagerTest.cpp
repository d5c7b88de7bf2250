/*
 * Drives the session manager from launch link to closed screen and checks that its two lists, the
 * launch flag, the passwords and the log flush stay in step. Links are opened through a manager
 * made by the fixture, the recorded screens then report start or close by hand, and the lists are
 * compared by key. Screens are numbered in the order they were made, so made[1] belongs to the
 * second session started in a test.
 */
#include <gtest/gtest.h>

#include "app/shell/launch/LaunchUrlError.h"
#include "app/shell/sessions/SessionManager.h"
#include "testsupport/ShellTestFixture.h"
#include "foundation/core/KorviError.h"
#include "testsupport/RecordingLogSink.h"

namespace korvi {
namespace {

class SessionManagerTest : public ::testing::Test {
 protected:
  SessionManagerTest() {
    // Each reading is one second later than the one before (1001, 1002, ...), so sessions opened
    // later have later use times and the order of trimming is fixed.
    HostSession::SetClock([this] { return std::chrono::system_clock::from_time_t(1000 + ++ticks); });
  }
  std::unique_ptr<SessionManager> Make() {
    // Counts the flushes in place of writing log files, so a test can tell that a stop caused
    // exactly one.
    return std::make_unique<SessionManager>(&fx.settings, [this] { ++flushes; });
  }

  testing::ShellFixture fx;
  int ticks = 0;
  int flushes = 0;
};

// The password stands last in this link, so a test can lengthen it or add further parameters just
// by appending text.
constexpr const char* kHostA = "korvi://open?host=a.example&protocol=wss&target=pc1&username=ann&password=pa";
constexpr const char* kHostB = "korvi://open?host=b.example&protocol=wss&target=pc2&username=ann";
constexpr const char* kRecording = "korvi://open?host=a.example&protocol=ws&recording=r1";

TEST_F(SessionManagerTest, ListSizeOneKeepsTheNewerHostAndLeavesRecordingsAlone) {
  fx.settings.SetMaximumListSize(1);
  auto manager = Make();
  auto a = manager->OpenLaunchUrl(kHostA);
  auto r = manager->OpenLaunchUrl(kRecording);
  // The second host exceeds the limit of 1. It has the later use time and stays, so a is dropped;
  // the recording is counted apart and stays although it is older than b.
  auto b = manager->OpenLaunchUrl(kHostB);
  EXPECT_EQ(manager->GetHostKeys(), std::vector<std::string>{b->Key()});
  EXPECT_EQ(manager->GetRecordingKeys(), std::vector<std::string>{r->Key()});
  // The stored list agrees, also for a new manager.
  auto again = Make();
  EXPECT_EQ(again->GetHostKeys(), std::vector<std::string>{b->Key()});
  EXPECT_EQ(again->GetRecordingKeys(), std::vector<std::string>{r->Key()});
}

TEST_F(SessionManagerTest, StartedSessionJoinsRunningAndStoppingClearsFlagAndFlushesTheLog) {
  auto manager = Make();
  int changes = 0;
  auto sub = manager->Changed.Subscribe([&](const NoArgs&) { ++changes; });
  auto s = manager->OpenLaunchUrl(std::string(kHostA) + "&launchflag=1");
  EXPECT_TRUE(s->LaunchFlag());
  EXPECT_EQ(manager->GetRunningKeys(), std::vector<std::string>{s->Key()});
  ASSERT_EQ(fx.screens->made.size(), 1u);
  fx.screens->made[0]->ReportStarted();
  // OpenLaunchUrl had already put the session in the running list, so the started report must not
  // add it a second time.
  EXPECT_EQ(manager->GetRunningKeys().size(), 1u);
  fx.screens->made[0]->ReportClosed();
  EXPECT_TRUE(manager->GetRunningKeys().empty());
  EXPECT_FALSE(s->LaunchFlag());
  EXPECT_EQ(flushes, 1);
  // One change for joining the running list and one for leaving it; more are allowed.
  EXPECT_GE(changes, 2);
}

TEST_F(SessionManagerTest, StoppedSessionDoesNotComeBackToRunningOnAKeyChange) {
  auto manager = Make();
  auto s = manager->OpenLaunchUrl(kHostA);
  fx.screens->made[0]->ReportStarted();
  fx.screens->made[0]->ReportClosed();
  // The recent list still holds the session and moves it to its new key, where FindSession finds
  // it. The running list let go of it at the close and must not react.
  s->SetUserName("someone-else");
  EXPECT_TRUE(manager->GetRunningKeys().empty());
  EXPECT_EQ(manager->FindSession(s->Key()), s);
}

TEST_F(SessionManagerTest, SameLinkAgainReturnsTheSessionWithOneScreenAndOneRunningEntry) {
  auto manager = Make();
  auto first = manager->OpenLaunchUrl(kHostA);
  fx.screens->made[0]->ReportStarted();
  auto second = manager->OpenLaunchUrl(kHostA);
  EXPECT_EQ(first, second);
  EXPECT_EQ(fx.screens->made.size(), 1u);
  EXPECT_EQ(manager->GetRunningKeys().size(), 1u);
}

TEST_F(SessionManagerTest, SameLinkBeforeTheScreenReportedMakesNoSecondScreen) {
  auto manager = Make();
  manager->OpenLaunchUrl(kHostA);
  manager->OpenLaunchUrl(kHostA);
  EXPECT_EQ(fx.screens->made.size(), 1u);
}

TEST_F(SessionManagerTest, FindSessionPrefersTheRecentList) {
  auto manager = Make();
  auto s = manager->OpenLaunchUrl(kHostA);
  // Equal to s in each field of the key but a different object, so the returned pointer shows
  // which list answered.
  auto other = std::make_shared<HostSession>(s->Protocol(), s->Host(), s->Port(), s->Kind(), s->Target(),
                                             s->UserName(), "", "", "");
  // s has to leave the running list first, or its key would be taken and the other session would
  // not be added.
  manager->Running().Remove(s->Key());
  manager->Running().AddIfAbsent(other);
  EXPECT_EQ(manager->FindSession(s->Key()), s);
  manager->RemoveRecent(s->Key());
  EXPECT_EQ(manager->FindSession(s->Key()), other);
}

TEST_F(SessionManagerTest, RunningHostTrimmedFromTheRecentListStillLeavesRunningWhenItStops) {
  fx.settings.SetMaximumListSize(1);
  auto manager = Make();
  auto a = manager->OpenLaunchUrl(std::string(kHostA) + "&launchflag=1");
  fx.screens->made[0]->ReportStarted();
  auto b = manager->OpenLaunchUrl(kHostB);
  fx.screens->made[1]->ReportStarted();
  // a is no longer recent, but it runs on.
  EXPECT_EQ(manager->GetHostKeys(), std::vector<std::string>{b->Key()});
  EXPECT_EQ(manager->GetRunningKeys().size(), 2u);
  // a is now held by the running list alone. Its state must still be followed there, or this close
  // would leave it listed with its launch flag set.
  fx.screens->made[0]->ReportClosed();
  EXPECT_EQ(manager->GetRunningKeys(), std::vector<std::string>{b->Key()});
  EXPECT_FALSE(a->LaunchFlag());
  EXPECT_EQ(flushes, 1);
}

TEST_F(SessionManagerTest, ClearingPasswordsReachesRunningSessionsOutsideTheRecentList) {
  fx.settings.SetMaximumListSize(1);
  auto manager = Make();
  auto a = manager->OpenLaunchUrl(kHostA);
  fx.screens->made[0]->ReportStarted();
  // With a limit of 1, opening b pushes a out of the recent list while a keeps running.
  auto b = manager->OpenLaunchUrl(std::string(kHostB) + "&password=pb");
  ASSERT_EQ(manager->FindSession(a->Key()), a);  // found in the running list only
  ASSERT_EQ(manager->GetHostKeys(), std::vector<std::string>{b->Key()});
  // Makes sure there is a password to clear, so the empty one below is the work of ClearPasswords.
  ASSERT_EQ(a->Password(), "pa");
  manager->ClearPasswords();
  EXPECT_EQ(a->Password(), "");
  EXPECT_EQ(b->Password(), "");
}

TEST_F(SessionManagerTest, AFailureAfterTheStartStopsTheSessionTheLinkStarted) {
  // The wrapper passes calls to the normal backend until failing is set, so the first session
  // opens and is stored without trouble.
  auto store = std::make_shared<testing::FailingListStore>(fx.backend);
  ConfigStore::SetBackend(store);
  auto manager = Make();
  // A session already running stays running whatever a second link meets.
  auto a = manager->OpenLaunchUrl(kHostA);
  fx.screens->made[0]->ReportStarted();
  store->failing = true;
  EXPECT_THROW(manager->OpenLaunchUrl(kHostA), IoError);
  // This session had its screen before the failing call, so the failure must not stop it.
  EXPECT_NE(a->Screen(), nullptr);
  EXPECT_EQ(manager->GetRunningKeys(), std::vector<std::string>{a->Key()});
  // A new one is stopped again: no screen, not running.
  EXPECT_THROW(manager->OpenLaunchUrl(kHostB), IoError);
  // The second screen shows that b was really started before the failure. Its session is reached
  // through that screen, because the call that threw returned none.
  ASSERT_EQ(fx.screens->made.size(), 2u);
  HostSession* b = fx.screens->made[1]->Session();
  EXPECT_EQ(b->Screen(), nullptr);
  EXPECT_FALSE(b->Started());
  EXPECT_EQ(manager->GetRunningKeys(), std::vector<std::string>{a->Key()});
}

TEST_F(SessionManagerTest, BadLinkChangesNoListAndMakesNoScreen) {
  auto manager = Make();
  // The link names a host and a target but no protocol. It is refused while being read, before any
  // session is started.
  EXPECT_THROW(manager->OpenLaunchUrl("korvi://open?host=a&target=t"), LaunchUrlError);
  EXPECT_TRUE(manager->GetHostKeys().empty());
  EXPECT_TRUE(manager->GetRunningKeys().empty());
  EXPECT_TRUE(fx.screens->made.empty());
}

TEST_F(SessionManagerTest, LinkPasswordAndLaunchTextNeverReachALogLine) {
  testing::ScopedLogCapture capture;
  auto manager = Make();
  // The constant ends in "password=pa", so the appended text makes the password "paxQ7secret" and
  // adds a launch text after it.
  auto s = manager->OpenLaunchUrl(std::string(kHostA) + "xQ7secret&launchtext=LT9token");
  fx.screens->made[0]->ReportStarted();
  fx.screens->made[0]->ReportClosed();
  // A refused link carries a password too, since the error path could log the link's text.
  EXPECT_THROW(manager->OpenLaunchUrl("korvi://open?host=a&target=t&protocol=nope&password=pQ7secret"),
               LaunchUrlError);
  // With nothing captured, the loop below would pass without checking a single line.
  ASSERT_FALSE(capture.Records().empty());
  for (const auto& record : capture.Records()) {
    EXPECT_EQ(record.message.find("secret"), std::string::npos) << record.message;
    EXPECT_EQ(record.message.find("LT9token"), std::string::npos) << record.message;
  }
}

}  // namespace
}  // namespace korvi
