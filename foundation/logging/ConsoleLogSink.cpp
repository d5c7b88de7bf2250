/*
 * Turns each log call into one time-stamped line on standard output. The five sink methods only
 * prepare the message and then meet in WriteLine, which adds time, logger name and thread id; the
 * level is not part of the line.
 */
#include "foundation/logging/ConsoleLogSink.h"

#include <chrono>
#include <cstdio>

#include <fmt/chrono.h>

namespace korvi {

void ConsoleLogSink::WriteLine(std::string_view logger, int32_t threadId, std::string_view message) noexcept {
  try {
    const auto now = std::chrono::system_clock::now();
    // The milliseconds within the current second, which the time format leaves out: a count ending
    // in 5045 gives 45, printed as "045".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::string line = fmt::format("{:%H:%M:%S}.{:03} {} [{}] {}\n", fmt::localtime(std::chrono::system_clock::to_time_t(now)),
                                         ms, logger, threadId, message);
    // The whole line goes out in one call, so that lines from several threads do not mix midway.
    std::fwrite(line.data(), 1, line.size(), stdout);
  } catch (const std::exception& e) {
    // Uses plain stdio, as the formatting or an allocation may be what failed.
    std::fprintf(stdout, "console log sink failed: %s\n", e.what());
  }
}

void ConsoleLogSink::Error(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) {
  WriteLine(logger, threadId, FormatLogMessage(format, args));
}
void ConsoleLogSink::Debug(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) {
  WriteLine(logger, threadId, FormatLogMessage(format, args));
}
void ConsoleLogSink::Info(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) {
  WriteLine(logger, threadId, FormatLogMessage(format, args));
}
void ConsoleLogSink::Warning(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) {
  WriteLine(logger, threadId, FormatLogMessage(format, args));
}
void ConsoleLogSink::Exception(std::string_view logger, int32_t threadId, const std::exception& error) {
  // Passed as a finished message, so braces in the exception's text are not read as format fields.
  WriteLine(logger, threadId, "Exception: " + DescribeException(error));
}

}  // namespace korvi
