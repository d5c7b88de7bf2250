/*
 * Builds the app's three list screens over one session manager, puts each in a navigation
 * controller of its own and makes these the tabs, in the order recent hosts, running sessions,
 * recent recordings.
 */
#include "app/shell/program/AppRoot.h"

#include "platform/ui/NavigationController.h"

namespace korvi {

AppRoot BuildAppRoot(SessionManager* sessions) {
  AppRoot root;
  root.recent_hosts = std::make_shared<RecentHostsTableViewController>(sessions);
  root.running = std::make_shared<RunningSessionsViewController>(sessions);
  // Wraps the running list, so that list has to exist first.
  root.remote = std::make_shared<RemoteControlNavigationController>(root.running);
  root.recordings = std::make_shared<RecentRecordingsTableViewController>(sessions);
  root.tabs = std::make_shared<MainTabBarController>();
  root.tabs->SetViewControllers({std::make_shared<ui::NavigationController>(root.recent_hosts), root.remote,
                                 std::make_shared<RecentRecordingsNavigationController>(root.recordings)});
  return root;
}

}  // namespace korvi
