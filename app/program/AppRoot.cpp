/*
 * Builds the root tab bar's screens and wires them together. The list screens get the session
 * manager and a title from the tab table, stay reachable through AppRoot, and sit in the
 * navigation controllers that the tab bar holds. Both paths share the same objects, so a change
 * made through AppRoot shows in the tab.
 */
#include "app/program/AppRoot.h"

#include <string>

#include "app/program/AppRootTexts.h"
#include "platform/ui/NavigationController.h"

namespace korvi {

namespace text = app_root_text;

static_assert(text::kSessionsTab == MainTabBarController::kRemoteControlTab,
              "launch links show their session in the sessions tab");

namespace {

// The tab's screen carries the tab's title, so its navigation bar and the tab
// bar both show it.
template <typename Controller>
std::shared_ptr<Controller> TitledFor(text::AppTab tab, std::shared_ptr<Controller> screen) {
  // The tab's value is the index into kTabTitles, so kTabCount, which is one past the last title,
  // must not be passed.
  screen->SetTitle(std::string(text::kTabTitles[static_cast<std::size_t>(tab)]));
  return screen;
}

}  // namespace

AppRoot BuildAppRoot(SessionManager* sessions, AppSettings* settings) {
  AppRoot root;
  root.recent_hosts = TitledFor(text::kHostsTab, std::make_shared<RecentHostsTableViewController>(sessions));
  root.running = TitledFor(text::kSessionsTab, std::make_shared<RunningSessionsViewController>(sessions));
  root.remote = std::make_shared<RemoteControlNavigationController>(root.running);
  root.recordings = TitledFor(text::kRecordingsTab, std::make_shared<RecentRecordingsTableViewController>(sessions));
  root.web_consoles = TitledFor(text::kWebConsolesTab, std::make_shared<RecentWebConsoleViewController>(sessions, settings));
  root.settings = std::make_shared<GeneralSettingsViewController>(settings);
  root.settings_area = std::make_shared<SettingsArea>(root.settings, sessions);
  // Called only for its effect: the title goes on the split controller, which is the fifth tab's
  // root screen, not on the general page in root.settings.
  TitledFor(text::kSettingsTab, root.settings_area->Split());
  root.tabs = std::make_shared<MainTabBarController>();
  // In the order of AppTab.
  root.tabs->SetViewControllers({std::make_shared<ui::NavigationController>(root.recent_hosts), root.remote,
                                 std::make_shared<RecentRecordingsNavigationController>(root.recordings),
                                 std::make_shared<ui::NavigationController>(root.web_consoles),
                                 std::make_shared<ui::NavigationController>(root.settings_area->Split())});
  return root;
}

}  // namespace korvi
