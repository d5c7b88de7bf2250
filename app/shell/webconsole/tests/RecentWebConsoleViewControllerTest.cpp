#include <gtest/gtest.h>

#include "app/shell/sessions/SessionManager.h"
#include "testsupport/ShellTestFixture.h"
#include "app/shell/webconsole/KorviDetailDisclosureView.h"
#include "app/shell/webconsole/RecentWebConsoleViewController.h"
#include "app/shell/webconsole/WebConsoleError.h"
#include "app/shell/webconsole/WebConsoleTexts.h"
#include "foundation/core/KorviError.h"
#include "platform/appdata/AppDataFolder.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/Window.h"
#include "testsupport/LoopbackHttpServer.h"

namespace korvi {
namespace {

namespace text = webconsole_text;
using testing::LoopbackHttpServer;

// A session screen that can be pushed, as the remote-control screen is.
class PushableScreen final : public ui::ViewController, public ISessionScreen {
 public:
  Event<NoArgs>& SessionStarted() override { return started_; }
  Event<NoArgs>& Closed() override { return closed_; }

 private:
  Event<NoArgs> started_;
  Event<NoArgs> closed_;
};

class PushableScreenFactory final : public ISessionScreenFactory {
 public:
  std::shared_ptr<ISessionScreen> CreateScreen(HostSession&) override {
    made.push_back(std::make_shared<PushableScreen>());
    return made.back();
  }
  std::vector<std::shared_ptr<PushableScreen>> made;
};

class RecentWebConsoleViewControllerTest : public ::testing::Test {
 protected:
  RecentWebConsoleViewControllerTest() {
    OverrideAppDataFolder(fx.folder.Path());
    window->SetRootViewController(navigation);
    window->MakeKeyAndVisible();
    loop.RunUntilIdle();
  }
  ~RecentWebConsoleViewControllerTest() override { OverrideAppDataFolder(std::nullopt); }

  void Save(const std::string& name, const std::string& url, const std::string& version) {
    WebConsoleList().AddOrUpdate(name, url, version);
    screen->RefreshList();
    loop.RunUntilIdle();
  }
  ui::TableView& Table() { return screen->GetTableView(); }

  testing::ShellFixture fx;
  LoopbackHttpServer silent{std::string()};
  ui::MainLoop loop;
  SessionManager sessions{&fx.settings, [] {}};
  std::shared_ptr<RecentWebConsoleViewController> screen =
      std::make_shared<RecentWebConsoleViewController>(&sessions, &fx.settings);
  std::shared_ptr<ui::NavigationController> navigation = std::make_shared<ui::NavigationController>(screen);
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect(0, 0, 375, 667));
};

TEST_F(RecentWebConsoleViewControllerTest, RowsShowTheSavedConsoles) {
  Save("gw1", silent.Url("/a/"), "10");
  Save("gw2", silent.Url("/b/"), "");
  ASSERT_EQ(Table().NumberOfRows(0), 2);
  auto* cell = dynamic_cast<RecentWebConsoleTableViewCell*>(Table().CellAt({0, 1}));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->NameDisplay()->Text(), "gw2");
  EXPECT_EQ(cell->DescriptionDisplay()->Text(), silent.Url("/b/"));
  EXPECT_EQ(cell->Tag(), 1);
  ASSERT_NE(cell->AccessoryView(), nullptr);
  const ui::Rect frame = cell->AccessoryView()->Frame();
  EXPECT_EQ(frame.Width(), KorviDetailDisclosureView::kButtonSide + 4 + 10);
  EXPECT_EQ(frame.Height(), KorviDetailDisclosureView::kButtonSide);
}

TEST_F(RecentWebConsoleViewControllerTest, DeletingTheLastRowEndsEditMode) {
  Save("gw1", silent.Url("/a/"), "10");
  Save("gw2", silent.Url("/b/"), "10");
  screen->EnterEditMode();
  ASSERT_TRUE(Table().Editing());
  ASSERT_TRUE(Table().DeleteRowByUser({0, 0}));
  EXPECT_TRUE(Table().Editing());
  EXPECT_EQ(WebConsoleList().Count(), 1);
  ASSERT_TRUE(Table().DeleteRowByUser({0, 0}));
  EXPECT_FALSE(Table().Editing());
  EXPECT_EQ(WebConsoleList().Count(), 0);
}

TEST_F(RecentWebConsoleViewControllerTest, UnprobedConsoleOpensTheEditor) {
  for (const char* version : {"", "0", "abc"}) {
    Save("gw", silent.Url("/a/"), version);
    ASSERT_TRUE(Table().SelectRowByUser({0, 0})) << version;
    loop.RunUntilIdle();
    auto* presented = dynamic_cast<ui::NavigationController*>(screen->Presented());
    ASSERT_NE(presented, nullptr) << version;
    auto* entry = dynamic_cast<WebConsoleModifyEntryView*>(presented->Top());
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->EditExisting);
    EXPECT_TRUE(entry->ProbeOnOpen);
    EXPECT_EQ(entry->EntryIndex, 0);
    EXPECT_EQ(navigation->Stack().size(), 1u) << version;
    screen->DismissPresented(false);
    loop.RunUntilIdle();
  }
}

TEST_F(RecentWebConsoleViewControllerTest, ProbedConsoleReusesItsViewAndLoadsHomeAgain) {
  Save("gw", silent.Url("/a/"), "10");
  ASSERT_TRUE(Table().SelectRowByUser({0, 0}));
  loop.RunUntilIdle();
  ASSERT_EQ(navigation->Stack().size(), 2u);
  auto first = std::dynamic_pointer_cast<KorviWebViewController>(navigation->Stack().back());
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->LoadHomeOnAppear);  // used up on appearing
  const std::size_t loads = first->WebView()->Requests().size();
  navigation->Pop(false);
  loop.RunUntilIdle();
  ASSERT_TRUE(Table().SelectRowByUser({0, 0}));
  loop.RunUntilIdle();
  EXPECT_EQ(navigation->Stack().back(), first);
  EXPECT_EQ(first->WebView()->Requests().size(), loads + 1);
  EXPECT_EQ(first->WebView()->Requests().back(), silent.Url("/a/"));
  // A saved change of the entry drops the cached view.
  EXPECT_TRUE(screen->RemoveWebViewController(silent.Url("/a/")));
  EXPECT_NE(screen->GetWebViewController(*WebConsoleList().TryGetAt(0)), first);
}

TEST_F(RecentWebConsoleViewControllerTest, DetailButtonEditsAnyRow) {
  Save("gw", silent.Url("/a/"), "10");
  auto* cell = dynamic_cast<RecentWebConsoleTableViewCell*>(Table().CellAt({0, 0}));
  ASSERT_NE(cell, nullptr);
  ASSERT_TRUE(cell->AccessoryView()->DetailButton().Tap());
  loop.RunUntilIdle();
  auto* presented = dynamic_cast<ui::NavigationController*>(screen->Presented());
  ASSERT_NE(presented, nullptr);
  auto* entry = dynamic_cast<WebConsoleModifyEntryView*>(presented->Top());
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->ProbeOnOpen);
  ui::NavigationController destination(std::make_shared<WebConsoleModifyEntryView>());
  EXPECT_THROW(screen->PrepareForSegue(text::kEditEntrySegue, destination, nullptr), InvalidOperationError);
}

TEST_F(RecentWebConsoleViewControllerTest, SchemeLinkPushesTheSessionAndRecordsTheConsole) {
  auto factory = std::make_shared<PushableScreenFactory>();
  HostSession::SetScreenFactory(factory);
  const std::string link = "korvi://open?host=gw1&protocol=wss&target=pc&webconsole=" + silent.Url("/c");
  EXPECT_TRUE(screen->HandleSchemeUrl(link));
  loop.RunUntilIdle();
  ASSERT_EQ(factory->made.size(), 1u);
  EXPECT_EQ(navigation->Stack().back(), factory->made[0]);
  EXPECT_TRUE(factory->made[0]->HidesBottomBarWhenPushed());
  EXPECT_EQ(WebConsoleList().Count(), 1);
}

TEST_F(RecentWebConsoleViewControllerTest, SchemeLinkWithoutAUsableConsoleStartsNoSession) {
  auto factory = std::make_shared<PushableScreenFactory>();
  HostSession::SetScreenFactory(factory);
  const std::string links[] = {
      "korvi://open?host=gw2&protocol=wss&target=pc",
      "korvi://open?host=gw2&protocol=wss&target=pc&webconsole",
      "korvi://open?host=gw2&protocol=wss&target=pc&webconsole=ftp%3A%2F%2Fgw2%2Fc",
  };
  for (const auto& link : links) {
    SCOPED_TRACE(link);
    EXPECT_THROW(screen->HandleSchemeUrl(link), WebConsoleError);
    loop.RunUntilIdle();
    EXPECT_TRUE(factory->made.empty());
    EXPECT_TRUE(sessions.GetRunningKeys().empty());
    EXPECT_EQ(navigation->Stack().size(), 1u);
  }
  EXPECT_EQ(WebConsoleList().Count(), 0);
}

}  // namespace
}  // namespace korvi
