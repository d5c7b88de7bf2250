// The windowed run's own texts and sizes.
#pragma once

#include <string_view>

namespace korvi::desktop_text {

// The window's title with no session shown.
constexpr std::string_view kWindowTitle = "Korvi";
// The window's title while a session's screen is shown: {0} the user, {1} the host.
constexpr std::string_view kSessionTitleFormat = "{0} on {1} - Korvi";
// The same without a user name: {0} the host.
constexpr std::string_view kHostTitleFormat = "{0} - Korvi";
// A desktop window starts at this size (the UI layer's window starts at the
// size of a phone's screen); the user may resize it.
constexpr double kWindowWidth = 1024;
constexpr double kWindowHeight = 768;
// Said when a link's session has no remote-control screen the window can show.
constexpr std::string_view kNoRemoteScreen = "the session has no remote-control screen to show";
// Printed when the screen puts up an alert, so a person at the console (or a
// script) reads what the window asks: {0} the title, {1} the message on one line.
constexpr std::string_view kAlertLineFormat = "alert: {0}: {1}";
// Said by a later program that found one running with the same settings.
constexpr std::string_view kHandedOver = "The link went to the Korvi that runs already.";
constexpr std::string_view kShownRunning = "Korvi runs already; its window is shown.";

}  // namespace korvi::desktop_text
