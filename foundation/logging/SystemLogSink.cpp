/*
 * Turns each log call into one system-log record. The public constructor asks the platform for its
 * version and hands the answer to the second constructor, which refuses a missing log and opens
 * the filter. From then on each writer builds its message and passes it with a fixed priority to
 * Write, which adds the logger name and thread id and sends the record with the ending chosen at
 * construction. Nothing is buffered here, so a record is handed over within the call.
 */
#include "foundation/logging/SystemLogSink.h"

#include <array>
#include <charconv>
#include <system_error>

#include "foundation/core/KorviError.h"
#include "foundation/logging/OwnerLogger.h"
#include "foundation/platform/PlatformFacts.h"

namespace korvi {
namespace {

// syslog's own names of the eight priorities, 0 to 7.
constexpr std::array<std::string_view, 8> kLevelTexts = {"emerg",   "alert",  "crit", "err",
                                                         "warning", "notice", "info", "debug"};
// Lets every priority through the system log's filter.
constexpr int32_t kAllPriorities = -1;

}  // namespace

SystemLogSink::SystemLogSink(std::shared_ptr<ISystemLog> log)
    : SystemLogSink(std::move(log), SystemVersionAtLeast(kReleaseCallMajorVersion, kReleaseCallMinorVersion)) {}

SystemLogSink::SystemLogSink(std::shared_ptr<ISystemLog> log, bool releaseCall)
    : log_(std::move(log)), release_call_(releaseCall) {
  // Checked before the next line, which already calls the log; a sink that exists therefore holds
  // one.
  if (!log_) throw InvalidArgumentError("system-log sink needs a system log");
  log_->SetFilterMask(kAllPriorities);
}

bool SystemLogSink::SystemVersionAtLeast(int32_t major, int32_t minor) {
  std::string text;
  try {
    const auto facts = PlatformFacts::Current();
    if (!facts) return true;
    text = facts->OsVersionString();
  } catch (const std::exception&) {
    // A platform that cannot tell its version is a current one.
    return true;
  }
  int32_t found[2] = {0, 0};
  const char* position = text.data();
  const char* const end = text.data() + text.size();
  for (int i = 0; i < 2 && position < end; ++i) {
    // Major and minor are read and the rest is ignored, and a minor that is not given stays 0: "8"
    // becomes 8.0 and "7.1.2" becomes 7.1. Text with no number where one is due counts as a
    // current version.
    const auto [next, error] = std::from_chars(position, end, found[i]);
    if (error != std::errc()) return true;
    position = next < end && *next == '.' ? next + 1 : end;
  }
  // The minor number matters only when the majors are equal: against 8.1, a found 10.0 passes and
  // 8.0 does not.
  return found[0] != major ? found[0] > major : found[1] >= minor;
}


std::string_view SystemLogSink::LevelText(int32_t priority) {
  if (priority < 0 || priority >= static_cast<int32_t>(kLevelTexts.size())) return {};
  return kLevelTexts[static_cast<std::size_t>(priority)];
}

void SystemLogSink::Write(int32_t priority, std::string_view logger, int32_t threadId, std::string_view message) {
  // Logger name and message are arguments here, never part of the format.
  const std::string text = fmt::format("{0} [{1}] {2}", logger, threadId, message);
  log_->Send(priority, LevelText(priority), text,
             release_call_ ? SystemLogRecordEnd::Release : SystemLogRecordEnd::Free);
}

void SystemLogSink::Error(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) {
  Write(system_log_priority::kError, logger, threadId, FormatLogMessage(format, args));
}
void SystemLogSink::Debug(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) {
  Write(system_log_priority::kDebug, logger, threadId, FormatLogMessage(format, args));
}
void SystemLogSink::Info(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) {
  Write(system_log_priority::kInfo, logger, threadId, FormatLogMessage(format, args));
}
void SystemLogSink::Warning(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) {
  Write(system_log_priority::kWarning, logger, threadId, FormatLogMessage(format, args));
}
// kException equals kError (3), so the record carries the level text "err"; the "Exception: " at
// the start is what marks it.
void SystemLogSink::Exception(std::string_view logger, int32_t threadId, const std::exception& error) {
  Write(system_log_priority::kException, logger, threadId,
        fmt::format("Exception: {0} ({1})", DescribeException(error), DemangledTypeName(typeid(error))));
}

}  // namespace korvi
