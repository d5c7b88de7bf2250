// The settings area as the app's storyboard lays it out: the split view with
// the settings root list in its list pane and the chosen page (General,
// Debug logging, Stored credentials, Help) in its detail pane, each page on a
// navigation stack of its own that shows the page's title. A page is made on first choice and kept.
// Main thread only.
#pragma once

#include <array>
#include <memory>

#include "app/shell/settings/ConfigurationScreens.h"
#include "app/shell/settings/GeneralSettingsViewController.h"
#include "app/shell/settings/SettingsTexts.h"
#include "platform/ui/NavigationController.h"

namespace korvi {

class SessionManager;

class SettingsArea {
 public:
  // general: the general page (shown first); sessions null: the app's own.
  SettingsArea(std::shared_ptr<GeneralSettingsViewController> general, SessionManager* sessions = nullptr);

  const std::shared_ptr<ConfigurationSplitViewController>& Split() const { return split_; }
  const std::shared_ptr<ConfigurationViewController>& Root() const { return root_; }
  // Shows page in the detail pane.
  void OpenPage(settings_text::SettingsPage page);
  // The page's controller once it has been opened, else null.
  ui::ViewController* Page(settings_text::SettingsPage page) const;

 private:
  std::shared_ptr<ui::ViewController> MakePage(settings_text::SettingsPage page);

  SessionManager* sessions_;
  std::shared_ptr<ConfigurationSplitViewController> split_;
  std::shared_ptr<ConfigurationViewController> root_;
  std::array<std::shared_ptr<ui::NavigationController>, settings_text::kPageCount> pages_;
};

}  // namespace korvi
