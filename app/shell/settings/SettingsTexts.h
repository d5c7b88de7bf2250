// The settings area's own texts: the pages of the root list, in the order
// the list shows them, and the captions beside the general page's switches.
#pragma once

#include <array>
#include <string_view>

namespace korvi::settings_text {

enum SettingsPage : int {
  kGeneralPage = 0,
  kDebugLoggingPage = 1,
  kStoredCredentialsPage = 2,
  kHelpPage = 3,
  kPageCount = 4,
};

// The root list's title.
constexpr std::string_view kAreaTitle = "Settings";

constexpr std::array<std::string_view, kPageCount> kPageTitles = {
    "General",
    "Debug logging",
    "Stored credentials",
    "Help",
};

// The desktop's preferences page lists the version on a page of its own after these.
constexpr std::string_view kAboutPageTitle = "About";

// The root list's cell identifiers.
constexpr std::string_view kPageCellId = "SettingsPageCell";
constexpr std::string_view kAboutCellId = "SettingsAboutCell";

// The general page's four switches, in the order the page shows them.
enum GeneralSwitch : int {
  kManageVisualEffectsSwitch = 0,
  kSuppressHostInputSwitch = 1,
  kBlankHostScreenSwitch = 2,
  kFormsAuthAutoLogonSwitch = 3,
  kGeneralSwitchCount = 4,
};

// Beside the general page's four switches, in their order.
constexpr std::array<std::string_view, kGeneralSwitchCount> kGeneralSwitchCaptions = {
    "Manage visual effects",
    "Suppress host input",
    "Blank host screen",
    "Sign in to web-console forms automatically",
};

// Under each caption on the desktop's preferences page: what the switch does.
constexpr std::array<std::string_view, kGeneralSwitchCount> kGeneralSwitchDescriptions = {
    "Each new session asks the host to turn down its visual effects",
    "Each new session keeps the host's own keyboard and mouse from working",
    "Each new session darkens the host's monitor; host input is then suppressed too",
    "A web console's sign-in form is filled in with its stored password and sent",
};

// The recent lists' size on the desktop's preferences page: what the number counts.
constexpr std::string_view kListSizeCaption = "Recent hosts and recordings to keep";
constexpr std::string_view kListSizeDescription = "Each recent list keeps this many entries, the latest ones";

// The credentials page's captions beside its two counts.
constexpr std::string_view kGatewayCredentialsCaption = "Gateway passwords";
constexpr std::string_view kWebConsoleCredentialsCaption = "Web-console passwords";
constexpr std::string_view kClearGatewayButton = "Clear gateway passwords";
constexpr std::string_view kClearWebConsoleButton = "Clear web-console passwords";

// The stored-credentials list: a row names the user and where the password is
// used; Edit shows the rows' delete buttons, Done hides them again.
constexpr std::string_view kCredentialRowFormat = "{0} at {1}";
constexpr std::string_view kCredentialPlaceFormat = "{0}:{1} ({2})";
constexpr std::string_view kEditButton = "Edit";
constexpr std::string_view kDoneButton = "Done";
constexpr std::string_view kDeleteCredentialFormat = "Delete the password of {0}";
constexpr std::string_view kNoCredentials = "No passwords are stored.";

}  // namespace korvi::settings_text
