#include "foundation/logging/AppLogSinks.h"

#include <system_error>

#include "foundation/core/KorviError.h"
#include "foundation/logging/Logger.h"
#include "foundation/logging/SystemLogSink.h"
#include "platform/appdata/AppDataFolder.h"
#include "platform/syslog/SystemLog.h"

namespace korvi {

LogFileNaming AppLogFileNaming() {
  return LogFileNaming{.Prefix = "korvilog", .IndexOffset = 8, .IndexWidth = 2, .MaxSessions = 99, .MaxParts = 9999};
}

ArchiveNaming AppArchiveNaming() { return ArchiveNaming{.Prefix = "korvi-logs-"}; }

AppLogSinks OpenAppLogSinks(std::shared_ptr<ILogSink> systemLog, const std::filesystem::path& folder) {
  if (!systemLog) throw InvalidArgumentError("the log files need a system-log sink");
  // A folder that cannot be made shows up when the sink lists it, and is reported there.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  auto files = std::make_shared<RollingFileSink>();
  try {
    auto installable = files->Open(AppLogFileNaming(), std::nullopt, AppArchiveNaming(), folder, app_log::kBufferSize,
                                   app_log::kMaxFileSize, app_log::kMaxTotalSize, systemLog);
    if (installable == files) return {files, installable};
  } catch (const std::exception& e) {
    systemLog->Exception("AppLogSinks", 0, e);
  }
  return {nullptr, systemLog};
}

AppLogSinks InstallAppLogSinks() {
  auto systemLog = std::make_shared<SystemLogSink>(PlatformSystemLog());
  auto sinks = OpenAppLogSinks(systemLog, AppDataFolder() / app_log::kFolderName);
  Logger::SetSink(sinks.installable);
  return sinks;
}

}  // namespace korvi
