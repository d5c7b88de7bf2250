// The session lists' rows as a native list shows them, over the session
// manager with a settings store of the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/shell/lists/RecentListScreens.h"
#include "app/shell/lists/SessionRows.h"
#include "app/shell/sessions/SessionManager.h"
#include "testsupport/ShellTestFixture.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace korvi {
namespace {

// Tests the presenter without a table: the view controller it holds serves as the list's screen,
// and the rows are read straight from the session manager. The static screen factory and clock are
// reset in the destructor so that no other test inherits them.
class SessionRowsTest : public ::testing::Test {
 protected:
  SessionRowsTest() { HostSession::SetScreenFactory(screens); }
  ~SessionRowsTest() override {
    HostSession::SetScreenFactory(nullptr);
    HostSession::SetClock(nullptr);
  }
  std::shared_ptr<HostSession> Recent(const std::string& url) {
    auto session = sessions.OpenLaunchUrl(url);
    loop.RunUntilIdle();
    session->Stop();
    loop.RunUntilIdle();
    return session;
  }
  std::vector<std::string> Titles(const SessionRowsPresenter& presenter) const {
    std::vector<std::string> titles;
    for (const SessionRow& row : presenter.Rows()) titles.push_back(row.title);
    return titles;
  }

  ui::MainLoop loop;
  testing::ShellFixture fx;
  std::shared_ptr<testing::ControllerScreenFactory> screens = std::make_shared<testing::ControllerScreenFactory>();
  SessionManager sessions{&fx.settings, [] {}};
  // Takes the address of sessions, so it has to be declared after it. The presenters keep only a
  // reference to this screen, which the fixture keeps alive for the whole test.
  std::shared_ptr<RecentHostsTableViewController> screen = std::make_shared<RecentHostsTableViewController>(&sessions);
  int ticks = 0;
};

TEST_F(SessionRowsTest, TwoComputersBehindOneGatewayAreTwoRowsNamingComputerHostAndUser) {
  // Advances one second per reading, which fixes the order by recency; the exact titles and the
  // indexes into rows below depend on it.
  HostSession::SetClock([this] { return HostSession::TimePoint(std::chrono::seconds(++ticks)); });
  Recent("korvi://open?host=gw.example&protocol=wss&target=pc-a&username=ann");
  Recent("korvi://open?host=gw.example&protocol=wss&target=pc-b&username=bob");
  // A name of the link's own titles its row; the computer leads the line under it.
  Recent("korvi://open?host=gw.example&protocol=wss&target=pc-c&username=ann&displayname=Lab");
  SessionRowsPresenter presenter(SessionListKind::RecentHosts, &sessions, *screen);
  const auto rows = presenter.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Titles(presenter), (std::vector<std::string>{"Lab", "pc-b", "pc-a"}));
  EXPECT_EQ(rows[0].details, "pc-c on gw.example as ann - wss:443");
  EXPECT_EQ(rows[1].details, "on gw.example as bob - wss:443");
  EXPECT_EQ(rows[2].details, "on gw.example as ann - wss:443");
  // Both sessions share host and protocol, so the key has to tell them apart by more than the
  // gateway; otherwise opening or removing one row could hit the other.
  EXPECT_NE(rows[1].key, rows[2].key);
  EXPECT_TRUE(presenter.CanRemove());
  // The same manager gives no rows for the other two kinds, as the three sessions were stopped and
  // none of their links names a recording.
  EXPECT_TRUE(SessionRowsPresenter(SessionListKind::Running, &sessions, *screen).Rows().empty());
  EXPECT_TRUE(SessionRowsPresenter(SessionListKind::RecentRecordings, &sessions, *screen).Rows().empty());
}

TEST_F(SessionRowsTest, OpeningARowStartsItsSessionOnTheListsStackAndRemovingDropsIt) {
  Recent("korvi://open?host=gw.example&protocol=wss&target=pc-a&username=ann");
  // A session opens on the navigation stack of the list's screen, so that screen is placed in one
  // and shown before Open() is called.
  auto stack = std::make_shared<ui::NavigationController>(screen);
  auto window = std::make_shared<ui::Window>();
  window->SetRootViewController(stack);
  window->MakeKeyAndVisible();
  loop.RunUntilIdle();
  SessionRowsPresenter presenter(SessionListKind::RecentHosts, &sessions, *screen);
  const std::string key = presenter.Rows().at(0).key;
  presenter.Open(key);
  loop.RunUntilIdle();
  EXPECT_EQ(stack->Stack().size(), 2u);
  // The key read from the recent list is also the session's key in the running list, so one key
  // serves for both lookups.
  EXPECT_EQ(sessions.GetRunningKeys(), std::vector<std::string>{key});
  // The session is still running at this point; removing it takes its row away but leaves its
  // screen on the stack.
  presenter.Remove(key);
  EXPECT_TRUE(presenter.Rows().empty());
  // A row that has gone does nothing.
  presenter.Open(key);
  loop.RunUntilIdle();
  // Still 2, the list and the screen from the first Open(): the second call found no session and
  // pushed nothing.
  EXPECT_EQ(stack->Stack().size(), 2u);
}

}  // namespace
}  // namespace korvi
