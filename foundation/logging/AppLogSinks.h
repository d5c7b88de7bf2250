// The app's logging set-up: the system log, and rolling log files in a folder
// under the application-data folder that write through to it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "foundation/logging/LogFileNaming.h"
#include "foundation/logging/RollingFileSink.h"

namespace korvi {

namespace app_log {
constexpr int32_t kBufferSize = 16384;       // one file write per 16 KiB of lines
constexpr int32_t kMaxFileSize = 1048576;    // one part of a session
constexpr int32_t kMaxTotalSize = 41943040;  // all log files together
// The log folder's name under the application-data folder.
constexpr std::string_view kFolderName = "Logs";
}  // namespace app_log

// "korvilog" + two-digit session (0..99) + part (0..9999).
LogFileNaming AppLogFileNaming();
// "korvi-logs-" + local time stamp; must not start like a log file's name.
ArchiveNaming AppArchiveNaming();

struct AppLogSinks {
  std::shared_ptr<RollingFileSink> files;  // for the debug screens; null when the log files could not be opened
  std::shared_ptr<ILogSink> installable;   // the file sink, or systemLog when the files could not be opened
};

// Creates folder when missing (each missing folder readable by the user
// alone) and opens the log files there over systemLog. Installs nothing. Never
// throws for a folder that cannot be used: the failure goes to systemLog and
// systemLog is the one to install. A folder (or the one above it) that is a
// link, belongs to another user than owner (the process's user by default) or
// may be written by others is refused the same way.
AppLogSinks OpenAppLogSinks(std::shared_ptr<ILogSink> systemLog, const std::filesystem::path& folder);
AppLogSinks OpenAppLogSinks(std::shared_ptr<ILogSink> systemLog, const std::filesystem::path& folder, uid_t owner);

// The start-up call: the platform's system log, log files in the application-data
// folder, and the result installed as the global sink; buffered lines are
// written out on SIGTERM and SIGINT and every few seconds.
AppLogSinks InstallAppLogSinks();

}  // namespace korvi
