// The app's root tab bar as the program builds it: its tabs in their order
// with their titles, the remote-control tab where launch links expect it, and
// every tab reachable from the bar with its title in its navigation bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program/AppRoot.h"
#include "app/program/AppRootTexts.h"
#include "app/shell/sessions/SessionManager.h"
#include "testsupport/ShellTestFixture.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/Window.h"

namespace korvi {
namespace {

namespace text = app_root_text;

class AppRootTest : public ::testing::Test {
 protected:
  AppRootTest() {
    window->SetRootViewController(root.tabs);
    window->MakeKeyAndVisible();
    loop.RunUntilIdle();
  }

  ui::MainLoop loop;
  testing::ShellFixture fx;
  SessionManager sessions{&fx.settings, [] {}};
  AppRoot root = BuildAppRoot(&sessions, &fx.settings);
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
};

TEST_F(AppRootTest, TabsComeInTheirOrderWithTheirTitles) {
  const auto& tabs = root.tabs->ViewControllers();
  ASSERT_EQ(tabs.size(), static_cast<std::size_t>(text::kTabCount));
  ASSERT_EQ(root.tabs->Bar().NumberOfSegments(), text::kTabCount);
  for (int i = 0; i < text::kTabCount; ++i) EXPECT_EQ(root.tabs->Bar().TitleAt(i), text::kTabTitles[i]) << i;
  EXPECT_EQ(tabs[MainTabBarController::kRemoteControlTab], root.remote);
  // Each tab's screen is the root of its tab's own stack.
  const std::vector<ui::ViewController*> screens = {root.recent_hosts.get(), root.running.get(), root.recordings.get(),
                                                    root.web_consoles.get(), root.settings_area->Split().get()};
  for (int i = 0; i < text::kTabCount; ++i) {
    auto* nav = dynamic_cast<ui::NavigationController*>(tabs[static_cast<std::size_t>(i)].get());
    ASSERT_NE(nav, nullptr) << i;
    EXPECT_EQ(nav->Stack().front().get(), screens[static_cast<std::size_t>(i)]) << i;
  }
}

TEST_F(AppRootTest, EveryTabIsReachableFromTheBarAndShowsItsTitle) {
  for (int i = text::kTabCount - 1; i >= 0; --i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(root.tabs->Bar().SelectByUser(i));
    loop.RunUntilIdle();
    EXPECT_EQ(root.tabs->SelectedIndex(), i);
    auto* nav = dynamic_cast<ui::NavigationController*>(root.tabs->Selected());
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->Bar().Title(), text::kTabTitles[static_cast<std::size_t>(i)]);
    EXPECT_EQ(nav->Top()->Appearance(), ui::AppearanceState::Appeared);
    EXPECT_FALSE(root.tabs->TabBarHidden());
  }
}

}  // namespace
}  // namespace korvi
