// The recent and running lists on the headless UI layer, driven through the
// session manager over a settings store of the test's own.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/shell/lists/ListTexts.h"
#include "app/shell/lists/RecentListScreens.h"
#include "app/shell/lists/RunningSessionsScreen.h"
#include "app/shell/sessions/SessionManager.h"
#include "testsupport/ShellTestFixture.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace korvi {
namespace {

// Each n gets a gateway, target and display name of its own: 3 gives gw3.example, pc3 and PC3. The
// link names no port, so the 443 that a row shows is not taken from it.
std::string HostUrl(int n) {
  return "korvi://open?host=gw" + std::to_string(n) + ".example&protocol=wss&target=pc" + std::to_string(n) +
         "&username=ann&displayname=PC" + std::to_string(n);
}

class ListScreensTest : public ::testing::Test {
 protected:
  // The factory is set through a static call and so outlasts the fixture; the destructor has to
  // clear it or the next test would start with this one's screens.
  ListScreensTest() { HostSession::SetScreenFactory(screens); }
  ~ListScreensTest() override {
    HostSession::SetScreenFactory(nullptr);
    // A test's clock captures the fixture's this, so it must not stay installed once the fixture
    // is gone.
    HostSession::SetClock(nullptr);
  }

  // Shows controller at the root of a navigation stack in a window.
  std::shared_ptr<ui::NavigationController> Show(const std::shared_ptr<ui::ViewController>& controller) {
    auto stack = std::make_shared<ui::NavigationController>(controller);
    window->SetRootViewController(stack);
    window->MakeKeyAndVisible();
    loop.RunUntilIdle();
    return stack;
  }
  // Opens and closes a session through its link, so it is recent and not running.
  std::shared_ptr<HostSession> Recent(const std::string& url) {
    // The loop runs until idle after the opening and again after the stop, so that work either of
    // them queued is done before the caller goes on.
    auto session = sessions.OpenLaunchUrl(url);
    loop.RunUntilIdle();
    session->Stop();
    loop.RunUntilIdle();
    return session;
  }
  static std::vector<std::string> Names(ui::TableView& table) {
    std::vector<std::string> names;
    for (int r = 0; r < table.NumberOfRows(0); ++r) {
      // Casts to the cell base class that the lists' cells share, so one helper reads the names of
      // recent hosts, recordings and running sessions alike.
      names.push_back(dynamic_cast<SessionListCell*>(table.CellAt({0, r}))->Name());
    }
    return names;
  }

  // Declaration order matters: the loop is built first and destroyed last, so it outlives the
  // sessions and the window. fx has to come before sessions, which is given the address of its
  // settings.
  ui::MainLoop loop;
  testing::ShellFixture fx;
  std::shared_ptr<testing::ControllerScreenFactory> screens = std::make_shared<testing::ControllerScreenFactory>();
  SessionManager sessions{&fx.settings, [] {}};
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
  int ticks = 0;
};

TEST_F(ListScreensTest, RecentHostRowsFollowTrimsAndDeletes) {
  // Every reading of the clock is one second later than the one before, so no two sessions share a
  // time and the most recent first order is certain: PC3, PC2, PC1.
  HostSession::SetClock([this] { return HostSession::TimePoint(std::chrono::seconds(++ticks)); });
  for (int n = 1; n <= 3; ++n) Recent(HostUrl(n));
  auto screen = std::make_shared<RecentHostsTableViewController>(&sessions);
  Show(screen);
  auto& table = screen->GetTableView();
  EXPECT_EQ(Names(table), (std::vector<std::string>{"PC3", "PC2", "PC1"}));
  auto* first = dynamic_cast<RecentHostsTableViewCell*>(table.CellAt({0, 0}));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Gateway(), "gw3.example");
  EXPECT_EQ(first->ProtocolText(), "wss:443");
  EXPECT_EQ(first->Username(), "ann");

  // Lowering the limit to 2 and trimming drops the oldest host, PC1. The table is then reloaded
  // explicitly before its names are read again.
  fx.settings.SetMaximumListSize(2);
  sessions.TrimRecent();
  table.ReloadData();
  EXPECT_EQ(Names(table), (std::vector<std::string>{"PC3", "PC2"}));

  // Deleting the first row moves PC2 up to row 0, which is why the same path is deleted twice.
  ASSERT_TRUE(table.DeleteRowByUser({0, 0}));
  EXPECT_EQ(Names(table), (std::vector<std::string>{"PC2"}));
  ASSERT_TRUE(table.DeleteRowByUser({0, 0}));
  EXPECT_EQ(table.NumberOfRows(0), 0);
  // The stored list agrees: a second manager over the same store finds nothing.
  SessionManager reread(&fx.settings, [] {});
  EXPECT_TRUE(reread.GetHostKeys().empty());
}

TEST_F(ListScreensTest, RecordingWithoutDisplayNameShowsItsTarget) {
  Recent("korvi://open?host=gw.example&protocol=ws&recording=rec-7&username=bob");
  Recent("korvi://open?host=gw.example&protocol=ws&recording=rec-8&recordingname=Friday");
  // A host is opened among the recordings to show that it stays out of their list: three links,
  // but two rows.
  Recent(HostUrl(1));
  auto screen = std::make_shared<RecentRecordingsTableViewController>(&sessions);
  auto stack = std::make_shared<RecentRecordingsNavigationController>(screen);
  window->SetRootViewController(stack);
  window->MakeKeyAndVisible();
  loop.RunUntilIdle();
  EXPECT_TRUE(stack->ToolbarHidden());
  auto& table = screen->GetTableView();
  ASSERT_EQ(table.NumberOfRows(0), 2);
  std::vector<std::string> names = Names(table);
  std::sort(names.begin(), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "rec-7"), names.end());
  // No clock is set in this test, so nothing here relies on which recording comes first. Both
  // links name the same gateway, so row 0 will do whichever it is.
  auto* cell = dynamic_cast<RecentRecordingsTableViewCell*>(table.CellAt({0, 0}));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->Gateway(), "gw.example");
}

TEST_F(ListScreensTest, SelectingARunningRecentHostShowsItsScreenWithoutANewOne) {
  auto session = sessions.OpenLaunchUrl(HostUrl(1));
  loop.RunUntilIdle();
  ASSERT_TRUE(session->Started());
  // Opening the link made the one screen. The count must still be 1 after the row is selected,
  // which shows that the running session kept its screen.
  ASSERT_EQ(screens->made.size(), 1u);
  auto screen = std::make_shared<RecentHostsTableViewController>(&sessions);
  auto stack = Show(screen);
  ASSERT_TRUE(screen->GetTableView().SelectRowByUser({0, 0}));
  loop.RunUntilIdle();
  EXPECT_EQ(screens->made.size(), 1u);
  ASSERT_EQ(stack->Stack().size(), 2u);
  // Entry 0 of the stack is the list itself; entry 1 must be the very object made when the session
  // was opened, not an equal one.
  EXPECT_EQ(stack->Stack()[1], std::static_pointer_cast<ui::ViewController>(screens->made[0]));
}

TEST_F(ListScreensTest, SelectingAStoppedRecentHostStartsItAndPushesItsScreen) {
  Recent(HostUrl(1));
  // Recent() has already opened the session once, so the test counts from here and expects exactly
  // one more screen.
  const std::size_t before = screens->made.size();
  auto screen = std::make_shared<RecentHostsTableViewController>(&sessions);
  auto stack = Show(screen);
  ASSERT_TRUE(screen->GetTableView().SelectRowByUser({0, 0}));
  loop.RunUntilIdle();
  ASSERT_EQ(screens->made.size(), before + 1);
  ASSERT_EQ(stack->Stack().size(), 2u);
  EXPECT_EQ(sessions.GetRunningKeys().size(), 1u);
}

TEST_F(ListScreensTest, SelectingARowWhoseSessionIsGoneDoesNothing) {
  Recent(HostUrl(1));
  auto screen = std::make_shared<RecentHostsTableViewController>(&sessions);
  auto stack = Show(screen);
  // The list changes behind the table's back.
  sessions.RemoveRecent(screen->Keys().at(0));
  // The table was not reloaded, so it still has the row and accepts the selection; only the
  // session behind its key is missing, and so the stack stays at the list alone.
  EXPECT_TRUE(screen->GetTableView().SelectRowByUser({0, 0}));
  loop.RunUntilIdle();
  EXPECT_EQ(stack->Stack().size(), 1u);
  EXPECT_TRUE(sessions.GetRunningKeys().empty());
}

TEST_F(ListScreensTest, RunningListRefreshesOnEveryChangeAndShowsThumbnails) {
  auto running = std::make_shared<RunningSessionsViewController>(&sessions);
  // The list is shown while nothing runs, so the rows that appear later can only come from
  // following the manager's changes, not from the first load.
  auto stack = Show(running);
  ASSERT_NE(running->MainTableView(), nullptr);
  EXPECT_EQ(running->MainTableView()->NumberOfRows(0), 0);

  auto host = sessions.OpenLaunchUrl(HostUrl(1));
  auto recording = sessions.OpenLaunchUrl("korvi://open?host=gw.example&protocol=ws&recording=rec-7&username=bob");
  loop.RunUntilIdle();
  auto& table = *running->MainTableView();
  ASSERT_EQ(table.NumberOfRows(0), 2);
  // The thumbnail is given to the screen after the rows were first loaded, so the table has to
  // reload for a cell to pick it up.
  screens->made[0]->thumbnail = ui::Image{"remote", {64, 40}};
  table.ReloadData();
  std::vector<std::string> names = Names(table);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"PC1", "rec-7"}));
  // The order of the two rows is not fixed here, so the thumbnail may be in either; one cell
  // showing the image named remote is enough.
  bool sawThumbnail = false;
  for (int r = 0; r < 2; ++r) {
    auto* cell = dynamic_cast<RunningSessionsTableViewCell*>(table.CellAt({0, r}));
    ASSERT_NE(cell, nullptr);
    sawThumbnail = sawThumbnail || (cell->Thumbnail() && cell->Thumbnail()->name == "remote");
  }
  EXPECT_TRUE(sawThumbnail);
  EXPECT_EQ(screens->made[0]->asked_width, RunningSessionsTableViewCell::kThumbnailWidth);

  ASSERT_TRUE(table.SelectRowByUser({0, 0}));
  EXPECT_EQ(stack->Stack().size(), 2u);

  // No ReloadData from here on: the count has to fall from 2 to 1 to 0 through the list's own
  // refresh, even though a session's screen now lies on top of it.
  host->Stop();
  loop.RunUntilIdle();
  EXPECT_EQ(table.NumberOfRows(0), 1);
  recording->Stop();
  loop.RunUntilIdle();
  EXPECT_EQ(table.NumberOfRows(0), 0);
}

}  // namespace
}  // namespace korvi
