// Every text and number of the web-console side of the shell that is ours to
// choose, in one table: the stored list's key and entry names, the launch
// link's console parameter, the console-URL suffix, the probe's parameter
// names and marker, the entry screen's schemes, ports and messages.
#pragma once

#include <string_view>

#include "foundation/settings/SharedSettingKeys.h"

namespace korvi::webconsole_text {

// Stored list.
constexpr std::string_view kListKey = "WebConsoles";
constexpr std::string_view kNameEntry = "name";
constexpr std::string_view kUrlEntry = "url";
constexpr std::string_view kVersionEntry = "version";
// The version an entry reads as until a probe reported one: "0", so that a
// console that never reported a version is treated as not yet probed.
constexpr std::string_view kDefaultVersion = "0";

// Launch link: the console parameter (lower case, as names are compared in
// lower case) and the text every console URL ends with.
constexpr std::string_view kConsoleParam = "webconsole";
constexpr std::string_view kConsoleUrlSuffix = "/";
constexpr std::string_view kHttpScheme = "http";
constexpr std::string_view kHttpsScheme = "https";
constexpr std::string_view kBadConsoleParameter = "The link does not name a web console.";
constexpr std::string_view kBadConsoleUrl = "The link's web console address cannot be opened.";
// A console a link adds under a name already saved: {0} the host, {1} 2, 3, ...
constexpr std::string_view kRepeatedNameFormat = "{0} ({1})";

// Probe: the name-value pairs a console answers with (names in lower case),
// the user-agent header, the settings key of the app's user agent and the
// message of an address that is no URL.
constexpr std::string_view kMarkerParam = "korviconsole";
constexpr std::string_view kMarkerValue = "yes";
constexpr std::string_view kVersionParam = "consoleversion";
constexpr std::string_view kUserAgentHeader = "User-Agent";
constexpr std::string_view kUserAgentKey = setting_key::kUserAgent;
constexpr std::string_view kInvalidUrlMessage = "The address is not a valid URL.";
constexpr double kProbeTimeoutSeconds = 60.0;

// Entry screen: segment 0 is the secure scheme, segment 1 the plain one.
constexpr std::string_view kSchemeA = kHttpsScheme;
constexpr std::string_view kPortTextA = "443";
constexpr std::string_view kSchemeB = kHttpScheme;
constexpr std::string_view kPortTextB = "80";
constexpr std::string_view kNamePlaceholder = "Name";
constexpr std::string_view kAddressPlaceholder = "Address";
constexpr std::string_view kPortPlaceholder = "Port";
constexpr std::string_view kDuplicateUrl = "A web console with this address is already saved.";
constexpr std::string_view kDuplicateName = "A web console with this name is already saved.";
constexpr std::string_view kNotAConsole = "The address does not answer as a web console.";
constexpr std::string_view kProbeErrorFormat = "The web console could not be checked: {0}";
constexpr std::string_view kProbeBusyTitle = "Checking the web console";
constexpr std::string_view kSaveTitle = "Save";
constexpr std::string_view kStopTitle = "Stop";
constexpr std::string_view kSegmentTitleA = "HTTPS";
constexpr std::string_view kSegmentTitleB = "HTTP";
constexpr std::string_view kAlertTitle = "Korvi";

// List screen: the title, the interface file, the cell, the segues, the
// disclosure view's two bundle images and its caption format.
constexpr const char* kListTitle = "Web consoles";
constexpr const char* kListInterfaceName = "RecentWebConsoleViewController";
constexpr const char* kCellIdentifier = "RecentWebConsoleCell";
constexpr const char* kEditEntrySegue = "EditEntrySegue";
constexpr const char* kAddEntrySegue = "AddEntrySegue";
constexpr const char* kDetailImageName = "WebConsoleDetail";
constexpr const char* kChevronImageName = "WebConsoleChevron";
constexpr std::string_view kDisclosureCaptionFormat = "Details of {0}";
constexpr std::string_view kAlertDismiss = "OK";

}  // namespace korvi::webconsole_text
