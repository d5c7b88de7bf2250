// What a native session list says: each row's line under its title, the
// lists' empty-state texts and the accessible names of a row's buttons.
#pragma once

#include <string_view>

namespace korvi::session_row_text {

// The line under a row's title: {0} the host reached (the gateway), {1}
// protocol and port; with a user, {2} the user.
constexpr std::string_view kDetailsFormat = "on {0} as {2} - {1}";
constexpr std::string_view kDetailsWithoutUserFormat = "on {0} - {1}";
// A row titled with the name the link gave says the computer first: {0} the
// computer, {1} the rest of the line.
constexpr std::string_view kComputerDetailsFormat = "{0} {1}";
// The remove button's accessible name: {0} the row's title.
constexpr std::string_view kRemoveFormat = "Remove {0} from the list";
// Shown instead of an empty list, per list (recent hosts, running sessions,
// recent recordings).
constexpr std::string_view kNoHosts = "No hosts yet. Open a korvi:// link to connect to a computer; it is listed here.";
constexpr std::string_view kNoSessions = "No session is running. Choose a host under Hosts to connect.";
constexpr std::string_view kNoRecordings = "No recordings yet. Open a recording's korvi:// link to play it back.";

}  // namespace korvi::session_row_text
