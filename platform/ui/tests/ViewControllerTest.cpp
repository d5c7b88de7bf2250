/*
 * Checks the order in which view controllers load, appear and disappear as navigation, tabs, modal
 * presentation and rotation change what a window shows. JournalController writes each call as
 * "name:event" into the fixture's journal, and tests clear it after the setup so that a comparison
 * covers one action. Most tests make a controller the window's root and call MakeKeyAndVisible
 * first, because the appearance calls depend on a visible window. Bar contents, view frames and
 * building views from registered interface files are checked beside the lifecycle.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/core/KorviError.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace korvi::ui {
namespace {

// Writes every lifecycle call into a shared journal.
class JournalController : public ViewController {
 public:
  // The journal is held by reference, so it must outlive every controller that writes to it.
  JournalController(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}
  void ViewDidLoad() override { Note("load"); }
  void ViewWillAppear(bool) override { Note("will-appear"); }
  void ViewDidAppear(bool) override { Note("did-appear"); }
  void ViewWillDisappear(bool) override { Note("will-disappear"); }
  void ViewDidDisappear(bool) override { Note("did-disappear"); }
  void DidRotateFromInterfaceOrientation(InterfaceOrientation) override { Note("rotated"); }

 private:
  void Note(const char* what) { journal_.push_back(name_ + ":" + what); }
  std::string name_;
  std::vector<std::string>& journal_;
};

class ViewControllerTest : public ::testing::Test {
 protected:
  // The body runs after the members are built, so the loop and the window already exist when the
  // device is reset.
  ViewControllerTest() { Device::Current().Reset(); }
  std::shared_ptr<JournalController> Make(const char* name) { return std::make_shared<JournalController>(name, journal); }
  MainLoop loop;
  std::vector<std::string> journal;
  // Members are destroyed in reverse order: the window goes first, while the journal and the loop
  // its controllers may need still exist.
  std::shared_ptr<Window> window = std::make_shared<Window>(Rect(0, 0, 375, 667));
};

TEST_F(ViewControllerTest, NavigationDrivesTheLifecycleOfWhatComesAndGoes) {
  auto root = Make("root");
  auto nav = std::make_shared<NavigationController>(root);
  window->SetRootViewController(nav);
  window->MakeKeyAndVisible();
  EXPECT_EQ(journal, (std::vector<std::string>{"root:load", "root:will-appear", "root:did-appear"}));

  journal.clear();
  auto screen = Make("screen");
  nav->Push(screen, true);
  // The new view loads before anything else happens, then both "will" calls come before both "did"
  // calls, with the leaving controller first in each pair.
  EXPECT_EQ(journal, (std::vector<std::string>{"screen:load", "root:will-disappear", "screen:will-appear",
                                               "root:did-disappear", "screen:did-appear"}));
  EXPECT_EQ(screen->GetNavigationController(), nav.get());
  EXPECT_EQ(nav->Top(), screen.get());
  // A controller already on the stack cannot be pushed a second time.
  EXPECT_THROW(nav->Push(screen, false), InvalidArgumentError);

  journal.clear();
  EXPECT_EQ(nav->Pop(true), screen);
  EXPECT_EQ(journal, (std::vector<std::string>{"screen:will-disappear", "root:will-appear", "screen:did-disappear",
                                               "root:did-appear"}));
  EXPECT_EQ(screen->Parent(), nullptr);
  EXPECT_EQ(nav->Pop(true), nullptr);  // the root stays
}

TEST_F(ViewControllerTest, PopToRootOnlyTheVisibleTopTakesPart) {
  auto nav = std::make_shared<NavigationController>(Make("root"));
  window->SetRootViewController(nav);
  window->MakeKeyAndVisible();
  auto a = Make("a");
  auto b = Make("b");
  nav->Push(a, false);
  nav->Push(b, false);
  journal.clear();
  // Both controllers leave and are returned from the bottom up, but a was already covered by b, so
  // it gets no disappearance calls.
  const auto gone = nav->PopToRoot(false);
  EXPECT_EQ(gone, (std::vector<std::shared_ptr<ViewController>>{a, b}));
  EXPECT_EQ(journal, (std::vector<std::string>{"b:will-disappear", "root:will-appear", "b:did-disappear",
                                               "root:did-appear"}));
  EXPECT_EQ(nav->Stack().size(), 1u);
}

TEST_F(ViewControllerTest, ToolbarShowsTheTopItemsAndTakesRoomWhenShown) {
  auto root = Make("root");
  auto nav = std::make_shared<NavigationController>(root);
  window->SetRootViewController(nav);
  window->MakeKeyAndVisible();
  root->SetToolbarItems({std::make_shared<BarButtonItem>("Keyboard", nullptr)});
  EXPECT_EQ(nav->GetToolbar().Items().size(), 1u);
  EXPECT_TRUE(nav->ToolbarHidden());
  // Frames are read after the loop has run idle, since layout waits for it.
  loop.RunUntilIdle();
  // The navigation bar takes the top 44 points, leaving 623 of 667; the hidden toolbar takes
  // nothing even though it has items.
  EXPECT_EQ(root->GetView().Frame(), Rect(0, 44, 375, 667 - 44));
  nav->SetToolbarHidden(false);
  loop.RunUntilIdle();
  // The shown toolbar takes another 44 at the bottom: 667 - 88 = 579.
  EXPECT_EQ(root->GetView().Frame(), Rect(0, 44, 375, 667 - 88));
  nav->Push(Make("next"), false);
  EXPECT_TRUE(nav->GetToolbar().Items().empty());
}

TEST_F(ViewControllerTest, NavigationBarShowsTheTopControllersItems) {
  auto root = Make("root");
  auto nav = std::make_shared<NavigationController>(root);
  window->SetRootViewController(nav);
  window->MakeKeyAndVisible();
  int edits = 0;
  auto edit = std::make_shared<BarButtonItem>(BarSystemItem::Edit, [&](BarButtonItem&) { ++edits; });
  auto add = std::make_shared<BarButtonItem>(BarSystemItem::Add, nullptr);
  // The items are set while root is already on top, so the bar must pick up the change without a
  // push or pop.
  root->SetBarItems({edit}, {add});
  ASSERT_EQ(nav->Bar().LeftItems(), BarItems{edit});
  ASSERT_EQ(nav->Bar().RightItems(), BarItems{add});
  nav->Bar().LeftItems().front()->Tap();
  EXPECT_EQ(edits, 1);
  // A pushed controller brings its own (none); popping brings the root's back.
  nav->Push(Make("next"), false);
  EXPECT_TRUE(nav->Bar().LeftItems().empty());
  EXPECT_TRUE(nav->Bar().RightItems().empty());
  nav->Pop(false);
  EXPECT_EQ(nav->Bar().RightItems(), BarItems{add});
}

TEST_F(ViewControllerTest, TabsSwitchAppearance) {
  auto tabs = std::make_shared<TabBarController>();
  auto first = Make("first");
  auto second = Make("second");
  // The first controller starts out selected. The second is not loaded until it is chosen, which
  // is why its load shows up in the journal below.
  tabs->SetViewControllers({first, second});
  window->SetRootViewController(tabs);
  window->MakeKeyAndVisible();
  journal.clear();
  EXPECT_TRUE(tabs->SelectByUser(1));
  EXPECT_EQ(journal, (std::vector<std::string>{"second:load", "first:will-disappear", "second:will-appear",
                                               "first:did-disappear", "second:did-appear"}));
  // With two tabs the valid indexes are 0 and 1. A bad index from the user returns false, while
  // one from the program throws.
  EXPECT_FALSE(tabs->SelectByUser(2));
  EXPECT_THROW(tabs->SetSelectedIndex(-1), InvalidArgumentError);
  EXPECT_EQ(second->GetTabBarController(), tabs.get());
}

TEST_F(ViewControllerTest, RotationReachesTheVisibleControllers) {
  auto root = Make("root");
  auto nav = std::make_shared<NavigationController>(root);
  window->SetRootViewController(nav);
  window->MakeKeyAndVisible();
  journal.clear();
  window->RotateBySystem(InterfaceOrientation::LandscapeLeft);
  EXPECT_EQ(journal, std::vector<std::string>{"root:rotated"});
  EXPECT_EQ(window->Frame().size, (Size{667, 375}));
  // The window turns from 375 by 667 to 667 by 375, and the bar still takes 44 points, so the view
  // is 331 high.
  EXPECT_EQ(root->GetView().Frame(), Rect(0, 44, 667, 375 - 44));
}

TEST_F(ViewControllerTest, PresentedControllerCoversTheWindow) {
  auto root = Make("root");
  window->SetRootViewController(root);
  window->MakeKeyAndVisible();
  journal.clear();
  auto modal = Make("modal");
  root->Present(modal, true);
  // Unlike a push, presenting announces the disappearance of root before the modal view is loaded.
  EXPECT_EQ(journal, (std::vector<std::string>{"root:will-disappear", "modal:load", "modal:will-appear",
                                               "root:did-disappear", "modal:did-appear"}));
  // The presented view hangs directly under the window, not inside the view of root.
  EXPECT_EQ(modal->GetView().Superview(), window.get());
  EXPECT_EQ(modal->Presenting(), root.get());
  journal.clear();
  root->DismissPresented(true);
  // On dismissal the modal finishes both of its calls before root starts its own, where a pop
  // would interleave them.
  EXPECT_EQ(journal, (std::vector<std::string>{"modal:will-disappear", "modal:did-disappear", "root:will-appear",
                                               "root:did-appear"}));
  EXPECT_EQ(root->Presented(), nullptr);
}

TEST_F(ViewControllerTest, InterfaceFilesBuildTheViewAndSetOutlets) {
  struct Screen : ViewController {
    Screen() : ViewController("TestScreen") {}
    std::shared_ptr<View> outlet;
  };
  struct Awake : View {
    void AwakeFromInterface() override { awoken = true; }
    bool awoken = false;
  };
  // The builder receives the controller whose view is wanted. The cast lets it fill the outlet of
  // a Screen and leave other owners alone.
  InterfaceFiles::Register("TestScreen", [](ViewController* owner) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto child = std::make_shared<Awake>();
    root->AddSubview(child);
    if (auto* s = dynamic_cast<Screen*>(owner)) s->outlet = child;
    return root;
  });
  Screen screen;
  // The first GetView runs the builder, so the outlet is checked only after this line.
  EXPECT_EQ(screen.GetView().Frame().size, (Size{100, 100}));
  ASSERT_NE(screen.outlet, nullptr);
  // The wake-up call must reach nested views too: this one is a child of the root the builder
  // returns.
  EXPECT_TRUE(static_cast<Awake&>(*screen.outlet).awoken);
  EXPECT_EQ(screen.GetView().OwningController(), &screen);

  ViewController missing("NoSuchFile");
  // Constructing a controller with an unregistered name is accepted; the failure comes when its
  // view is first asked for.
  EXPECT_THROW(missing.GetView(), InvalidOperationError);
}

}  // namespace
}  // namespace korvi::ui
