// The sink that sends every log call to the platform's system log, one record
// per call, so output stays visible even when no log file can be written.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/logging/LogSink.h"
#include "platform/syslog/SystemLog.h"

namespace korvi {

// The system log's priority for each kind of call.
namespace system_log_priority {
constexpr int32_t kError = 3;
constexpr int32_t kWarning = 4;
constexpr int32_t kInfo = 6;
constexpr int32_t kDebug = 7;
constexpr int32_t kException = 3;
}  // namespace system_log_priority

// The system version from which records are ended with the release call.
constexpr int32_t kReleaseCallMajorVersion = 8;
constexpr int32_t kReleaseCallMinorVersion = 0;

// No state changes after construction: any thread may call the writers at once.
class SystemLogSink final : public ILogSink {
 public:
  // Opens the system log's filter to every priority. Records are ended with
  // the release call when the platform's system version is 8.0 or later (and
  // when the platform cannot tell its version), else with the free call.
  explicit SystemLogSink(std::shared_ptr<ISystemLog> log);
  SystemLogSink(std::shared_ptr<ISystemLog> log, bool releaseCall);

  // Whether records are ended with the release call (else the free call).
  bool UsesReleaseCall() const { return release_call_; }
  // Whether the installed platform reports a system version of at least major.minor.
  static bool SystemVersionAtLeast(int32_t major, int32_t minor);

  void Error(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) override;
  void Debug(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) override;
  void Info(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) override;
  void Warning(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) override;
  void Exception(std::string_view logger, int32_t threadId, const std::exception& error) override;

  // The system log's name of a priority 0..7 ("emerg" ... "debug"); "" for any other value.
  static std::string_view LevelText(int32_t priority);

 private:
  void Write(int32_t priority, std::string_view logger, int32_t threadId, std::string_view message);

  std::shared_ptr<ISystemLog> log_;
  bool release_call_;
};

}  // namespace korvi
