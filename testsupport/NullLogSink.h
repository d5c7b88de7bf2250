// A log sink that drops every call, for benchmarks and tests that measure or
// exercise a sink's own side only.
#pragma once

#include "foundation/logging/LogSink.h"

namespace korvi::testing {

class NullLogSink final : public ILogSink {
 public:
  void Error(std::string_view, int32_t, std::string_view, LogArgs) override {}
  void Debug(std::string_view, int32_t, std::string_view, LogArgs) override {}
  void Info(std::string_view, int32_t, std::string_view, LogArgs) override {}
  void Warning(std::string_view, int32_t, std::string_view, LogArgs) override {}
  void Exception(std::string_view, int32_t, const std::exception&) override {}
};

}  // namespace korvi::testing
