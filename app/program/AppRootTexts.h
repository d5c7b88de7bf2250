// The root tab bar's tabs, in the order the tab bar shows them, with the
// title each tab and its screen's navigation bar show. Tab 1 stays the
// remote-control tab: launch links select it by its index.
#pragma once

#include <array>
#include <string_view>

#include "app/shell/webconsole/WebConsoleTexts.h"

namespace korvi::app_root_text {

enum AppTab : int {
  kHostsTab = 0,
  kSessionsTab = 1,
  kRecordingsTab = 2,
  kWebConsolesTab = 3,
  kSettingsTab = 4,
  kTabCount = 5,
};

constexpr std::array<std::string_view, kTabCount> kTabTitles = {
    "Hosts",         // recent hosts
    "Sessions",      // the running sessions and the remote-control screen above them
    "Recordings",    // recent recordings
    webconsole_text::kListTitle,  // the saved web consoles, titled as their list titles itself
    "Settings",      // general settings
};

}  // namespace korvi::app_root_text
