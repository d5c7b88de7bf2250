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

// The root list's cell identifiers.
constexpr std::string_view kPageCellId = "SettingsPageCell";
constexpr std::string_view kAboutCellId = "SettingsAboutCell";

// Beside the general page's four switches, in their order.
constexpr std::array<std::string_view, 4> kGeneralSwitchCaptions = {
    "Manage visual effects",
    "Suppress host input",
    "Blank host screen",
    "Sign in to web-console forms automatically",
};

// The credentials page's captions beside its two counts.
constexpr std::string_view kGatewayCredentialsCaption = "Gateway passwords";
constexpr std::string_view kWebConsoleCredentialsCaption = "Web-console passwords";
constexpr std::string_view kClearGatewayButton = "Clear gateway passwords";
constexpr std::string_view kClearWebConsoleButton = "Clear web-console passwords";

}  // namespace korvi::settings_text
