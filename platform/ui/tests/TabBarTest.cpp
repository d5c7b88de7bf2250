// The tab bar a tab bar controller shows: its segments follow the tabs and
// their titles, the user's tap on it switches tabs, and it steps aside under a
// pushed screen that hides the bottom bar.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/KorviError.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace korvi::ui {
namespace {

// Writes every appearance call into a shared journal.
class JournalController : public ViewController {
 public:
  // The journal is kept by reference, so it must outlive the controller.
  JournalController(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}
  void ViewWillAppear(bool) override { Note("will-appear"); }
  void ViewDidAppear(bool) override { Note("did-appear"); }
  void ViewWillDisappear(bool) override { Note("will-disappear"); }
  void ViewDidDisappear(bool) override { Note("did-disappear"); }

 private:
  void Note(const char* what) { journal_.push_back(name_ + ":" + what); }
  std::string name_;
  std::vector<std::string>& journal_;
};

// Reads the titles back through the bar, so the tests compare what it shows and not what the
// controllers hold.
std::vector<std::string> SegmentTitles(const TabBar& bar) {
  std::vector<std::string> titles;
  for (int i = 0; i < bar.NumberOfSegments(); ++i) titles.push_back(bar.TitleAt(i));
  return titles;
}

std::shared_ptr<ViewController> Titled(std::string title) {
  auto c = std::make_shared<ViewController>();
  c->SetTitle(std::move(title));
  return c;
}

class TabBarTest : public ::testing::Test {
 protected:
  static constexpr double kWidth = 375;
  static constexpr double kHeight = 667;
  static constexpr double kContentHeight = kHeight - TabBarController::kTabBarHeight;

  // The device is shared by the whole process, so changes left by an earlier test are undone
  // first.
  TabBarTest() { Device::Current().Reset(); }
  std::shared_ptr<JournalController> Make(const char* name) { return std::make_shared<JournalController>(name, journal); }
  // The root is set while the window is still hidden, so its appearance calls come from
  // MakeKeyAndVisible. Running the loop to idle then triggers layout, and frames can be checked
  // afterwards.
  void Show() {
    window->SetRootViewController(tabs);
    window->MakeKeyAndVisible();
    loop.RunUntilIdle();
  }

  // The order of these members matters: a window registers its layout handler with the current
  // loop when it is built, so the loop comes first. The journal comes before the controllers that
  // write to it and is destroyed after them.
  MainLoop loop;
  std::vector<std::string> journal;
  std::shared_ptr<Window> window = std::make_shared<Window>(Rect(0, 0, kWidth, kHeight));
  std::shared_ptr<TabBarController> tabs = std::make_shared<TabBarController>();
};

TEST_F(TabBarTest, SegmentsCarryTheTabsTitles) {
  // The controller is made by a function, so it is built only when its case runs.
  struct Case {
    const char* name;
    std::function<std::shared_ptr<ViewController>()> make;
    std::string title;
  };
  // Together the rows fix the order of choice: a controller's own tab title comes before its
  // title. A navigation stack without a tab title takes its root's tab title, or else its root's
  // title.
  const Case cases[] = {
      {"plain controller: its title", [] { return Titled("Hosts"); }, "Hosts"},
      {"tab title wins over the title",
       [] {
         auto c = Titled("Recent hosts");
         c->SetTabTitle("Hosts");
         return c;
       },
       "Hosts"},
      {"navigation stack: its root's title",
       [] { return std::make_shared<NavigationController>(Titled("Recordings")); }, "Recordings"},
      {"navigation stack: its own tab title first",
       [] {
         auto nav = std::make_shared<NavigationController>(Titled("Running"));
         nav->SetTabTitle("Sessions");
         return nav;
       },
       "Sessions"},
      {"navigation stack: its root's tab title",
       [] {
         auto root = Titled("All the web consoles");
         root->SetTabTitle("Web consoles");
         return std::make_shared<NavigationController>(root);
       },
       "Web consoles"},
      {"untitled", [] { return std::make_shared<ViewController>(); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto other = Titled("Other");
    // The second tab stays the same in each case, which shows that the first tab's title does not
    // affect its neighbour.
    tabs->SetViewControllers({c.make(), other});
    EXPECT_EQ(SegmentTitles(tabs->Bar()), (std::vector<std::string>{c.title, "Other"}));
    EXPECT_EQ(tabs->Bar().SelectedIndex(), 0);
  }
}

TEST_F(TabBarTest, SegmentsFollowTitleChangesAndNewTabs) {
  auto root = Titled("Hosts");
  auto nav = std::make_shared<NavigationController>(root);
  auto second = Titled("Sessions");
  tabs->SetViewControllers({nav, second});
  Show();
  EXPECT_EQ(nav->Bar().Title(), "Hosts");

  // One change of title reaches both the navigation bar and the tab's segment, and it does so at
  // once, without running the loop.
  root->SetTitle("Recent hosts");
  second->SetTabTitle("Running");
  EXPECT_EQ(SegmentTitles(tabs->Bar()), (std::vector<std::string>{"Recent hosts", "Running"}));
  EXPECT_EQ(nav->Bar().Title(), "Recent hosts");

  tabs->SelectByUser(1);
  // The selected index 1 no longer exists among the new tabs, so the selection is 0 afterwards.
  tabs->SetViewControllers({Titled("Only")});
  EXPECT_EQ(SegmentTitles(tabs->Bar()), std::vector<std::string>{"Only"});
  EXPECT_EQ(tabs->Bar().SelectedIndex(), 0);
  // Without tabs there is nothing to select, and the bar reports its special value instead of 0.
  tabs->SetViewControllers({});
  EXPECT_EQ(tabs->Bar().NumberOfSegments(), 0);
  EXPECT_EQ(tabs->Bar().SelectedIndex(), TabBar::kNoSegment);
}

TEST_F(TabBarTest, UserTapOnTheBarSwitchesTabsWithTheirAppearance) {
  auto first = Make("first");
  auto second = Make("second");
  auto third = Make("third");
  tabs->SetViewControllers({first, second, third});
  Show();
  // Drops the calls made while showing the window, so only the switch is compared.
  journal.clear();

  ASSERT_TRUE(tabs->Bar().SelectByUser(2));
  EXPECT_EQ(tabs->SelectedIndex(), 2);
  // Both "will" calls come before both "did" calls. The second tab is skipped over and hears
  // nothing.
  EXPECT_EQ(journal, (std::vector<std::string>{"first:will-disappear", "third:will-appear", "first:did-disappear",
                                               "third:did-appear"}));
  // Selecting from code moves the bar's mark too.
  tabs->SetSelectedIndex(1);
  EXPECT_EQ(tabs->Bar().SelectedIndex(), 1);
  // The bar stays above the shown tab.
  EXPECT_EQ(tabs->GetView().Subviews().back().get(), &tabs->Bar());
  journal.clear();
  // Tapping the tab already selected is accepted, but nothing appears or disappears.
  ASSERT_TRUE(tabs->Bar().SelectByUser(1));
  EXPECT_TRUE(journal.empty());
}

TEST_F(TabBarTest, TabsOutsideTheRangeAreRefused) {
  tabs->SetViewControllers({Make("first"), Make("second")});
  Show();
  // The values lie just below the range, just above it and far beyond it. The controller answers a
  // user's choice with false, while its setter and the bar throw; in each case both selections
  // stay at 0.
  for (int index : {-1, 2, 99}) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(tabs->SelectByUser(index));
    EXPECT_THROW(tabs->SetSelectedIndex(index), InvalidArgumentError);
    EXPECT_THROW(tabs->Bar().SelectByUser(index), InvalidArgumentError);
    EXPECT_EQ(tabs->SelectedIndex(), 0);
    EXPECT_EQ(tabs->Bar().SelectedIndex(), 0);
  }
}

TEST_F(TabBarTest, BarAndSelectedTabShareTheHeight) {
  auto first = Make("first");
  tabs->SetViewControllers({first, Make("second")});
  Show();
  EXPECT_FALSE(tabs->TabBarHidden());
  // The bar takes the bottom strip and the tab's view the rest, so together they fill the 667
  // points of height without overlapping.
  EXPECT_EQ(tabs->Bar().Frame(), Rect(0, kContentHeight, kWidth, TabBarController::kTabBarHeight));
  EXPECT_EQ(first->GetView().Frame(), Rect(0, 0, kWidth, kContentHeight));
  tabs->Bar().SelectByUser(1);
  // The newly selected view gets its frame from layout, so the loop has to run before the frame is
  // checked.
  loop.RunUntilIdle();
  EXPECT_EQ(tabs->Selected()->GetView().Frame(), Rect(0, 0, kWidth, kContentHeight));
}

TEST_F(TabBarTest, BarStepsAsideUnderAPushedScreenThatHidesItAndComesBackAfterPop) {
  auto root = Make("root");
  auto nav = std::make_shared<NavigationController>(root);
  auto other = std::make_shared<NavigationController>(Make("other-root"));
  tabs->SetViewControllers({other, nav});
  // Selects the navigation stack under test before the window is shown; the other stack is there
  // to switch to later.
  tabs->SetSelectedIndex(1);
  Show();

  // A plain pushed screen keeps the bar.
  auto plain = Make("plain");
  nav->Push(plain, false);
  loop.RunUntilIdle();
  EXPECT_FALSE(tabs->TabBarHidden());
  // The stack's own view gives up the bar's height, whichever of its screens is on top.
  EXPECT_EQ(nav->GetView().Frame(), Rect(0, 0, kWidth, kContentHeight));

  auto screen = Make("screen");
  screen->SetHidesBottomBarWhenPushed(true);
  nav->Push(screen, false);
  // The hidden state changes during the push itself, while the frames below follow only after the
  // loop has run.
  EXPECT_TRUE(tabs->TabBarHidden());
  EXPECT_FALSE(tabs->Bar().SelectByUser(0));  // a hidden bar takes no tap
  EXPECT_EQ(tabs->SelectedIndex(), 1);
  loop.RunUntilIdle();
  EXPECT_EQ(nav->GetView().Frame(), Rect(0, 0, kWidth, kHeight));
  // Frames are relative to the parent view: the screen starts below the navigation bar and now
  // reaches the window's bottom edge.
  EXPECT_EQ(screen->GetView().Frame(), Rect(0, NavigationBar::kHeight, kWidth, kHeight - NavigationBar::kHeight));

  nav->Pop(false);
  EXPECT_FALSE(tabs->TabBarHidden());
  loop.RunUntilIdle();
  EXPECT_EQ(nav->GetView().Frame(), Rect(0, 0, kWidth, kContentHeight));
  // With the tab bar back, the screen gives up the height of both bars.
  EXPECT_EQ(plain->GetView().Frame(), Rect(0, NavigationBar::kHeight, kWidth, kContentHeight - NavigationBar::kHeight));

  // Switching away from a tab under such a screen brings the bar back, and
  // switching to it hides it again.
  nav->Push(screen, false);
  // The pushed screen stays on its stack while the other tab is shown, so the hidden state follows
  // the selected tab's top screen.
  tabs->SetSelectedIndex(0);
  EXPECT_FALSE(tabs->TabBarHidden());
  tabs->SetSelectedIndex(1);
  EXPECT_TRUE(tabs->TabBarHidden());
  // Removes the hiding screen and the plain one below it in one step, which brings the bar back.
  nav->PopToRoot(false);
  EXPECT_FALSE(tabs->TabBarHidden());
}

TEST_F(TabBarTest, ATabsRootNeverHidesTheBar) {
  auto root = Make("root");
  // The flag counts only for a screen pushed over another. It has no effect on the root of a stack
  // or on a controller that is itself a tab.
  root->SetHidesBottomBarWhenPushed(true);
  auto alone = Make("alone");
  alone->SetHidesBottomBarWhenPushed(true);
  tabs->SetViewControllers({std::make_shared<NavigationController>(root), alone});
  Show();
  EXPECT_FALSE(tabs->TabBarHidden());
  tabs->Bar().SelectByUser(1);
  EXPECT_FALSE(tabs->TabBarHidden());
}

TEST_F(TabBarTest, ABarThatOutlivesItsControllerCallsNothing) {
  tabs->SetViewControllers({Titled("a"), Titled("b")});
  // Shares ownership of the bar, so it stays alive when the controller goes.
  std::shared_ptr<View> bar = tabs->Bar().shared_from_this();
  // The window was never given this controller, so the fixture's pointer is its last owner and the
  // reset destroys it.
  tabs.reset();
  auto& segments = static_cast<TabBar&>(*bar);
  // The bar still accepts the tap and moves its own mark, without calling into the destroyed
  // controller.
  EXPECT_TRUE(segments.SelectByUser(1));
  EXPECT_EQ(segments.SelectedIndex(), 1);
}

}  // namespace
}  // namespace korvi::ui
