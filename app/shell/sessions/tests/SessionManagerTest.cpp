#include <gtest/gtest.h>

#include "app/shell/launch/LaunchUrlError.h"
#include "app/shell/sessions/SessionManager.h"
#include "app/shell/sessions/tests/ShellTestFixture.h"
#include "testsupport/RecordingLogSink.h"

namespace korvi {
namespace {

class SessionManagerTest : public ::testing::Test {
 protected:
  SessionManagerTest() {
    HostSession::SetClock([this] { return std::chrono::system_clock::from_time_t(1000 + ++ticks); });
  }
  std::unique_ptr<SessionManager> Make() {
    return std::make_unique<SessionManager>(&fx.settings, [this] { ++flushes; });
  }

  testing::ShellFixture fx;
  int ticks = 0;
  int flushes = 0;
};

constexpr const char* kHostA = "korvi://open?host=a.example&protocol=wss&target=pc1&username=ann&password=pa";
constexpr const char* kHostB = "korvi://open?host=b.example&protocol=wss&target=pc2&username=ann";
constexpr const char* kRecording = "korvi://open?host=a.example&protocol=ws&recording=r1";

TEST_F(SessionManagerTest, ListSizeOneKeepsTheNewerHostAndLeavesRecordingsAlone) {
  fx.settings.SetMaximumListSize(1);
  auto manager = Make();
  auto a = manager->OpenLaunchUrl(kHostA);
  auto r = manager->OpenLaunchUrl(kRecording);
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
  EXPECT_EQ(manager->GetRunningKeys().size(), 1u);
  fx.screens->made[0]->ReportClosed();
  EXPECT_TRUE(manager->GetRunningKeys().empty());
  EXPECT_FALSE(s->LaunchFlag());
  EXPECT_EQ(flushes, 1);
  EXPECT_GE(changes, 2);
}

TEST_F(SessionManagerTest, StoppedSessionDoesNotComeBackToRunningOnAKeyChange) {
  auto manager = Make();
  auto s = manager->OpenLaunchUrl(kHostA);
  fx.screens->made[0]->ReportStarted();
  fx.screens->made[0]->ReportClosed();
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
  auto other = std::make_shared<HostSession>(s->Protocol(), s->Host(), s->Port(), s->Kind(), s->Target(),
                                             s->UserName(), "", "", "");
  manager->Running().Remove(s->Key());
  manager->Running().AddIfAbsent(other);
  EXPECT_EQ(manager->FindSession(s->Key()), s);
  manager->RemoveRecent(s->Key());
  EXPECT_EQ(manager->FindSession(s->Key()), other);
}

TEST_F(SessionManagerTest, BadLinkChangesNoListAndMakesNoScreen) {
  auto manager = Make();
  EXPECT_THROW(manager->OpenLaunchUrl("korvi://open?host=a&target=t"), LaunchUrlError);
  EXPECT_TRUE(manager->GetHostKeys().empty());
  EXPECT_TRUE(manager->GetRunningKeys().empty());
  EXPECT_TRUE(fx.screens->made.empty());
}

TEST_F(SessionManagerTest, LinkPasswordAndLaunchTextNeverReachALogLine) {
  testing::ScopedLogCapture capture;
  auto manager = Make();
  auto s = manager->OpenLaunchUrl(std::string(kHostA) + "xQ7secret&launchtext=LT9token");
  fx.screens->made[0]->ReportStarted();
  fx.screens->made[0]->ReportClosed();
  EXPECT_THROW(manager->OpenLaunchUrl("korvi://open?host=a&target=t&protocol=nope&password=pQ7secret"),
               LaunchUrlError);
  ASSERT_FALSE(capture.Records().empty());
  for (const auto& record : capture.Records()) {
    EXPECT_EQ(record.message.find("secret"), std::string::npos) << record.message;
    EXPECT_EQ(record.message.find("LT9token"), std::string::npos) << record.message;
  }
}

}  // namespace
}  // namespace korvi
