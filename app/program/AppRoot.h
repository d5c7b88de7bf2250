// The app's screens as the root tab bar holds them: recent hosts (tab 0),
// the remote-control stack over the running sessions (tab 1, where launch
// links show their session), the recent recordings (tab 2), the saved web
// consoles (tab 3) and the settings area (tab 4); see AppRootTexts.h.
// Main thread only.
#pragma once

#include <memory>

#include "app/shell/lists/RecentListScreens.h"
#include "app/shell/lists/RunningSessionsScreen.h"
#include "app/shell/settings/GeneralSettingsViewController.h"
#include "app/shell/settings/SettingsArea.h"
#include "app/shell/startup/MainTabBarController.h"
#include "app/shell/startup/RemoteControlNavigationController.h"
#include "app/shell/webconsole/RecentWebConsoleViewController.h"

namespace korvi {

struct AppRoot {
  std::shared_ptr<MainTabBarController> tabs;
  std::shared_ptr<RecentHostsTableViewController> recent_hosts;
  std::shared_ptr<RemoteControlNavigationController> remote;
  std::shared_ptr<RunningSessionsViewController> running;
  std::shared_ptr<RecentRecordingsTableViewController> recordings;
  std::shared_ptr<RecentWebConsoleViewController> web_consoles;
  std::shared_ptr<GeneralSettingsViewController> settings;
  // Tab 4 shows the settings area; `settings` is its general page.
  std::shared_ptr<SettingsArea> settings_area;
};

// sessions null: SessionManager::Instance(); settings null: AppSettings::Instance().
AppRoot BuildAppRoot(SessionManager* sessions = nullptr, AppSettings* settings = nullptr);

}  // namespace korvi
