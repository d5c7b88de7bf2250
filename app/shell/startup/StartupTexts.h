// Every text and value of the app's start-up that is ours to choose, in one
// table: the log lines' formats, the user-agent parts, the launch-link alert
// and the theme.
#pragma once

#include <array>
#include <string_view>

#include "foundation/settings/SharedSettingKeys.h"

namespace korvi::startup_text {

// One line at information level whatever the stored level, so every log
// file begins with it.
constexpr std::string_view kStartupLine = "Korvi starting, settings version {0}";

// Lifecycle lines; the argument is the application's state.
constexpr std::string_view kWillResignActive = "Application will resign active, state {0}";
constexpr std::string_view kDidEnterBackground = "Application entered the background, state {0}";
constexpr std::string_view kWillEnterForeground = "Application will enter the foreground, state {0}";
constexpr std::string_view kWillTerminate = "Application will terminate, state {0}";
// The launch options: each key and its value, "key=value; " one after another.
constexpr std::string_view kLaunchOptionsLine = "Application launching with options: {0}";
constexpr std::string_view kLaunchOptionSeparator = "=";
constexpr std::string_view kLaunchOptionTerminator = "; ";
// A value that is not a text shows as this.
constexpr std::string_view kLaunchOptionNotText = "(value)";

// Launch links: the line on arrival (the link with its secrets removed), the
// text for a missing link, and the failure line.
constexpr std::string_view kOpenUrlLine = "Opening launch link {0}";
constexpr std::string_view kNoUrl = "(no link)";
constexpr std::string_view kOpenUrlFailedLine = "The launch link could not be opened: {0}";
// A link that names no web console still opens its session; the console part
// is only noted.
constexpr std::string_view kNoConsoleLine = "The launch link records no web console: {0}";
constexpr std::string_view kOpenUrlAlertTitle = "Cannot open the link";
constexpr std::string_view kOpenUrlAlertButton = "OK";

// The user agent the app's web views send: the web engine's own, then the
// app's part, " Korvi/<short version> (build <build>; <short version>)".
constexpr std::string_view kUserAgentKey = setting_key::kUserAgent;
constexpr std::string_view kShortVersionKey = setting_key::kShortVersion;  // V1
constexpr std::string_view kBuildVersionKey = "CFBundleVersion";             // V2
constexpr std::string_view kUserAgentScript = "navigator.userAgent";
constexpr std::string_view kDefaultUserAgent = "Mozilla/5.0 (X11; Linux x86_64)";
constexpr std::array<std::string_view, 2> kUserAgentMarkers = {" Korvi/", " (build "};
constexpr std::string_view kUserAgentSeparatorA = " Korvi/";
constexpr std::string_view kUserAgentSeparatorB = " (";
constexpr std::string_view kUserAgentSeparatorC = "build ";
constexpr std::string_view kUserAgentSeparatorD = "; ";
constexpr std::string_view kUserAgentSeparatorE = ")";
constexpr std::string_view kUserAgentFailedLine = "The user agent could not be built: {0}";
constexpr std::string_view kUserAgentTimedOutLine = "The web view gave no user agent within {0} ms; the default is used";

// The theme: the navigation bars' colour RGB(5, 62, 255) with white titles.
constexpr int kThemeRed = 5;
constexpr int kThemeGreen = 62;
constexpr int kThemeBlue = 255;

// Crash and usage reporting: the settings key of the reporting key (empty:
// nothing configured) and the two services asked for.
constexpr std::string_view kReportingKeySetting = "UsageReportingKey";
constexpr std::string_view kUsageService = "usage analytics";
constexpr std::string_view kCrashService = "crash reports";
constexpr std::string_view kReportingLine =
    "Crash and usage reporting asked for ({0}, {1}); no reporting service is reachable, nothing is sent";

}  // namespace korvi::startup_text
