// Where log lines go. A sink formats each call itself (composite formats, "{0}")
// and must accept calls from several threads at once.
#pragma once

#include <any>
#include <cstdint>
#include <exception>
#include <string_view>

#include <fmt/args.h>
#include <fmt/format.h>

namespace korvi {

// The arguments of one log call, alive for the length of that call.
using LogArgs = fmt::format_args;

class ILogSink {
 public:
  virtual ~ILogSink() = default;
  virtual void Error(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) = 0;
  virtual void Debug(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) = 0;
  virtual void Info(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) = 0;
  virtual void Warning(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) = 0;
  virtual void Exception(std::string_view logger, int32_t threadId, const std::exception& error) = 0;

  // Two calls that no sink of ours gives a meaning to: a sink either passes
  // them on to a sink it wraps or refuses them. Both throw NotImplementedError
  // unless a sink overrides them.
  virtual void Notify();
  virtual void Notify(const std::any& argument);
};

// Applies a composite format to its arguments. Never throws: a format that does
// not fit its arguments gives the raw format followed by the arguments, so a
// bad call site still leaves a useful line. Control characters come out
// escaped (EscapeControlCharacters), so the message is one line whatever its
// arguments hold.
std::string FormatLogMessage(std::string_view format, LogArgs args) noexcept;

// The text a sink writes for an exception: its message (escaped, as above),
// and its result code when it carries one.
std::string DescribeException(const std::exception& error) noexcept;

}  // namespace korvi
