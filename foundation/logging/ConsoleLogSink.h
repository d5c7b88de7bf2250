// The sink used while no other is installed: one line per call on standard output.
#pragma once

#include "foundation/logging/LogSink.h"

namespace korvi {

class ConsoleLogSink final : public ILogSink {
 public:
  void Error(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) override;
  void Debug(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) override;
  void Info(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) override;
  void Warning(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) override;
  void Exception(std::string_view logger, int32_t threadId, const std::exception& error) override;

 private:
  static void WriteLine(std::string_view logger, int32_t threadId, std::string_view message) noexcept;
};

}  // namespace korvi
