// The app's log sinks and the log-file operations the debug-logging screens
// use. InitializeLogging opens the system log and the rolling log files under
// the application-data folder (writing through to the system log), installs
// the result as the global sink (the system log alone when the files cannot
// be used) and loads the stored level and module mask.
//
// Threads: InitializeLogging and Reset run once on the main thread at start-up
// (and between tests); the file operations may be called from any thread, the
// file sink takes its own lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/logging/LogSink.h"
#include "foundation/logging/RollingFileSink.h"

namespace korvi {

class AppLogSetup {
 public:
  // The platform's system log and the log folder of the application-data folder.
  static void InitializeLogging();
  // The same over a given system-log sink and log folder (the tests' form).
  static void InitializeLogging(std::shared_ptr<ILogSink> systemLog, const std::filesystem::path& folder);

  static std::shared_ptr<ILogSink> SystemSink();
  static void SetSystemSink(std::shared_ptr<ILogSink> sink);
  // Null when the log files could not be opened.
  static std::shared_ptr<RollingFileSink> FileSink();
  static void SetFileSink(std::shared_ptr<RollingFileSink> sink);

  static void FlushLogFile();
  // The log files (share archives included); empty without a file sink or
  // when the folder cannot be listed.
  static std::vector<std::filesystem::path> GetLogFiles();
  static void DeleteLogFiles();
  // The files' sizes plus the bytes still buffered; 0 without a file sink.
  static int64_t GetLogFilesSize();
  // A new ZIP archive of the log files for sharing; nullopt without a file
  // sink, without files, or when packing failed.
  static std::optional<std::filesystem::path> CreateShareArchive();
};

}  // namespace korvi
