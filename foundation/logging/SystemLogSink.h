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

// No state changes after construction: any thread may call the writers at once.
class SystemLogSink final : public ILogSink {
 public:
  // Opens the system log's filter to every priority.
  explicit SystemLogSink(std::shared_ptr<ISystemLog> log);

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
};

}  // namespace korvi
