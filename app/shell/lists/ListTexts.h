// The list screens' own choices: cell identifiers, the images of the running
// list, the protocol-and-port separator and the name of a row whose session is gone.
#pragma once

#include <string_view>

namespace korvi::list_text {

constexpr std::string_view kRecentHostCellId = "RecentHostsTableViewCell";
constexpr std::string_view kRecentRecordingCellId = "RecentRecordingsTableViewCell";
constexpr std::string_view kRunningSessionCellId = "RunningSessionsTableViewCell";
// Bundle images of the running list (name.png).
constexpr std::string_view kHostImageName = "RunningHost";
constexpr std::string_view kRecordingImageName = "RunningRecording";
// "wss:443".
constexpr std::string_view kProtocolPortSeparator = ":";
constexpr std::string_view kSessionGonePlaceholder = "(session ended)";
// The lists are fetched again when the app comes back to the foreground.
constexpr const char* kRefreshNotification = "ApplicationWillEnterForeground";

}  // namespace korvi::list_text
