// Named loggers over one global level, module mask and sink.
//
// A call that does not pass the filter costs one comparison (and the mask test
// for module calls): nothing is formatted, converted or fetched. Formats are
// composite formats ("{0}", "{1}", fmt syntax) and are applied by the sink.
// Text from outside (peer, file, user) must only ever be an argument.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/logging/LogModules.h"
#include "foundation/logging/LogSink.h"
#include "foundation/core/ThreadId.h"

namespace korvi {

enum LogLevel : int32_t { kLogNone = 0, kLogError = 1, kLogWarning = 2, kLogInfo = 3, kLogDebug = 4 };

class Logger {
 public:
  explicit Logger(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }

  // Global filter and sink; safe to read and change from any thread.
  static int32_t Level() { return level_.load(std::memory_order_relaxed); }
  static void SetLevel(int32_t level) { level_.store(level, std::memory_order_relaxed); }
  static uint64_t ModuleMask() { return mask_.load(std::memory_order_relaxed); }
  static void SetModuleMask(uint64_t mask) { mask_.store(mask, std::memory_order_relaxed); }
  static bool IsModuleEnabled(LogModule module) { return (module.bits & ModuleMask()) != 0; }
  // The installed sink, or the console sink while none is installed.
  static std::shared_ptr<ILogSink> Sink();
  // Installs a sink; an empty pointer is ignored and the installed one stays.
  static void SetSink(std::shared_ptr<ILogSink> sink);

  template <class... A>
  void Error(std::string_view format, const A&... args) const {
    if (Level() >= kLogError) Emit(&ILogSink::Error, format, fmt::make_format_args(args...));
  }
  template <class... A>
  void Error(LogModule, std::string_view format, const A&... args) const {
    Error(format, args...);
  }
  template <class... A>
  void Warning(std::string_view format, const A&... args) const {
    if (Level() >= kLogWarning) Emit(&ILogSink::Warning, format, fmt::make_format_args(args...));
  }
  template <class... A>
  void Warning(LogModule, std::string_view format, const A&... args) const {
    Warning(format, args...);
  }
  template <class... A>
  void Info(std::string_view format, const A&... args) const {
    if (Level() >= kLogInfo) Emit(&ILogSink::Info, format, fmt::make_format_args(args...));
  }
  template <class... A>
  void Info(LogModule module, std::string_view format, const A&... args) const {
    if (Level() >= kLogInfo && IsModuleEnabled(module))
      Emit(&ILogSink::Info, format, fmt::make_format_args(args...));
  }
  template <class... A>
  void Debug(std::string_view format, const A&... args) const {
    if (Level() >= kLogDebug) Emit(&ILogSink::Debug, format, fmt::make_format_args(args...));
  }
  template <class... A>
  void Debug(LogModule module, std::string_view format, const A&... args) const {
    if (Level() >= kLogDebug && IsModuleEnabled(module))
      Emit(&ILogSink::Debug, format, fmt::make_format_args(args...));
  }
  // Debug with a prefix that is joined to the format only when the call passes.
  template <class... A>
  void DebugPrefixed(LogModule module, std::string_view prefix, std::string_view format, const A&... args) const {
    if (Level() >= kLogDebug && IsModuleEnabled(module))
      Emit(&ILogSink::Debug, std::string(prefix).append(format), fmt::make_format_args(args...));
  }

  void LogException(const std::exception& error) const;
  void LogException(LogModule, const std::exception& error) const { LogException(error); }

  // One header line, then one line per 16 bytes of data[offset, offset+count).
  // count -1 means the whole of data. A range outside data throws
  // std::out_of_range before anything is read or written.
  void HexDump(LogModule module, std::string_view title, std::span<const uint8_t> data, int32_t offset,
               int32_t count) const;

 private:
  using SinkWriter = void (ILogSink::*)(std::string_view, int32_t, std::string_view, LogArgs);
  void Emit(SinkWriter writer, std::string_view format, LogArgs args) const;

  std::string name_;
  static inline std::atomic<int32_t> level_{kLogNone};
  static inline std::atomic<uint64_t> mask_{0};
};

// The fixed texts of the five levels ("None", "Error", "Warning", "Info", "Debug").
std::optional<std::string_view> LogLevelName(int32_t level);
// Inverse of LogLevelName on 0..4; empty text gives 0; anything else throws
// InvalidArgumentError.
int32_t ParseLogLevel(std::string_view text);

}  // namespace korvi
