#include "app/shell/startup/AppLogSetup.h"

#include <mutex>

#include "app/shell/ShellLog.h"
#include "foundation/logging/AppLogSinks.h"
#include "foundation/logging/LogConfiguration.h"
#include "foundation/logging/Logger.h"

namespace korvi {

namespace {

struct Sinks {
  std::mutex mutex;  // guards the two below
  std::shared_ptr<ILogSink> system;
  std::shared_ptr<RollingFileSink> files;
};

Sinks& State() {
  static Sinks sinks;
  return sinks;
}

void Keep(const AppLogSinks& opened) {
  auto& state = State();
  std::lock_guard guard(state.mutex);
  state.files = opened.files;
  // The file sink writes through to the system log, and the system log is
  // what was installed when the files could not be opened.
  state.system = opened.files ? opened.files->Inner() : opened.installable;
}

}  // namespace

void AppLogSetup::InitializeLogging() {
  Keep(InstallAppLogSinks());
  LogConfiguration::Load();
}

void AppLogSetup::InitializeLogging(std::shared_ptr<ILogSink> systemLog, const std::filesystem::path& folder) {
  const AppLogSinks opened = OpenAppLogSinks(std::move(systemLog), folder);
  Logger::SetSink(opened.installable);
  Keep(opened);
  LogConfiguration::Load();
}

std::shared_ptr<ILogSink> AppLogSetup::SystemSink() {
  auto& state = State();
  std::lock_guard guard(state.mutex);
  return state.system;
}

void AppLogSetup::SetSystemSink(std::shared_ptr<ILogSink> sink) {
  auto& state = State();
  std::lock_guard guard(state.mutex);
  state.system = std::move(sink);
}

std::shared_ptr<RollingFileSink> AppLogSetup::FileSink() {
  auto& state = State();
  std::lock_guard guard(state.mutex);
  return state.files;
}

void AppLogSetup::SetFileSink(std::shared_ptr<RollingFileSink> sink) {
  auto& state = State();
  std::lock_guard guard(state.mutex);
  state.files = std::move(sink);
}

void AppLogSetup::FlushLogFile() {
  if (auto files = FileSink()) files->FlushToFile();
}

std::vector<std::filesystem::path> AppLogSetup::GetLogFiles() {
  auto files = FileSink();
  if (!files) return {};
  try {
    return files->ListFiles();
  } catch (const std::exception& e) {
    ShellLog().Error("The log files could not be listed: {0}", e.what());
    return {};
  }
}

// The log folder can vanish or turn unreadable under the app: the debug
// screen then shows no files instead of failing its button.
void AppLogSetup::DeleteLogFiles() {
  auto files = FileSink();
  if (!files) return;
  try {
    files->DeleteLogFiles();
  } catch (const std::exception& e) {
    ShellLog().Error("The log files could not be deleted: {0}", e.what());
  }
}

int64_t AppLogSetup::GetLogFilesSize() {
  auto files = FileSink();
  if (!files) return 0;
  try {
    return files->TotalSize();
  } catch (const std::exception& e) {
    ShellLog().Error("The log files' size could not be read: {0}", e.what());
    return 0;
  }
}

std::optional<std::filesystem::path> AppLogSetup::CreateShareArchive() {
  auto files = FileSink();
  if (!files) return std::nullopt;
  return files->CreateShareArchive();
}

}  // namespace korvi
