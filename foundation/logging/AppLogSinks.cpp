/*
 * Sets up logging at start-up: it vets the log folder, opens the rolling files over the system-log
 * sink and makes the outcome the global sink. The system-log sink is made first because every
 * later failure is reported to it. A missing data folder, a refused log folder or a failed open
 * therefore ends in a logged exception and a set-up that uses the system log alone.
 */
#include "foundation/logging/AppLogSinks.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "foundation/core/KorviError.h"
#include "foundation/logging/LogFlushOnSignals.h"
#include "foundation/logging/Logger.h"
#include "foundation/logging/SystemLogSink.h"
#include "platform/appdata/AppDataFolder.h"
#include "platform/appdata/PrivateFolder.h"
#include "platform/syslog/SystemLog.h"

namespace korvi {

// IndexOffset must equal the length of Prefix, here 8, since the session is read back from that
// position. Session 7, part 12 is "korvilog07-0012.log", and the two digits at offset 8 give 7
// again.
LogFileNaming AppLogFileNaming() {
  return LogFileNaming{.Prefix = "korvilog", .IndexOffset = 8, .IndexWidth = 2, .MaxSessions = 99, .MaxParts = 9999};
}

// Differs from the log prefix at the sixth character, so a search for log files does not pick up
// archives.
ArchiveNaming AppArchiveNaming() { return ArchiveNaming{.Prefix = "korvi-logs-"}; }

AppLogSinks OpenAppLogSinks(std::shared_ptr<ILogSink> systemLog, const std::filesystem::path& folder) {
  return OpenAppLogSinks(std::move(systemLog), folder, ::geteuid());
}

AppLogSinks OpenAppLogSinks(std::shared_ptr<ILogSink> systemLog, const std::filesystem::path& folder, uid_t owner) {
  // Tested outside the try block, because the handler below itself writes to systemLog.
  if (!systemLog) throw InvalidArgumentError("the log files need a system-log sink");
  auto files = std::make_shared<RollingFileSink>();
  try {
    // Whoever can write in the folder or the one above it could plant links
    // and files among the logs, or read what the app logs. Nothing is made
    // in a folder above that is already there and not the owner's.
    const std::filesystem::path above = folder.has_parent_path() ? folder.parent_path() : ".";
    // The link itself is looked at, not its target, so even a dangling link counts as present and
    // gets checked. With the error code passed in, a failed look does not throw and leads to the
    // check as well.
    std::error_code lookError;
    std::optional<std::string> problem;
    if (std::filesystem::symlink_status(above, lookError).type() != std::filesystem::file_type::not_found) {
      problem = PrivateFolderProblem(above, owner);
    }
    if (!problem) problem = MakePrivateFolders(folder);
    if (!problem) problem = PrivateFolderProblem(folder, owner);
    // Checked again because the first check is skipped when this folder did not exist and the step
    // between may have created it.
    if (!problem) problem = PrivateFolderProblem(above, owner);
    if (problem) {
      throw IoError(fmt::format("the log folder is refused, logging to the system log only: {}", *problem));
    }
    auto installable = files->Open(AppLogFileNaming(), std::nullopt, AppArchiveNaming(), folder, app_log::kBufferSize,
                                   app_log::kMaxFileSize, app_log::kMaxTotalSize, systemLog);
    // Open names the sink to install; the files count as usable only if that is the file sink
    // itself.
    if (installable == files) return {files, installable};
  } catch (const std::exception& e) {
    systemLog->Exception("AppLogSinks", 0, e);
  }
  return {nullptr, systemLog};
}

AppLogSinks InstallAppLogSinks() {
  auto systemLog = std::make_shared<SystemLogSink>(PlatformSystemLog());
  // Starts as the fallback, so a throw below still leaves a sink to install.
  AppLogSinks sinks{nullptr, systemLog};
  try {
    sinks = OpenAppLogSinks(systemLog, AppDataFolder() / app_log::kFolderName);
  } catch (const std::exception& e) {
    // No application-data folder: the system log alone.
    systemLog->Exception("AppLogSinks", 0, e);
  }
  InstallLogFlushOnSignals();
  Logger::SetSink(sinks.installable);
  return sinks;
}

}  // namespace korvi
