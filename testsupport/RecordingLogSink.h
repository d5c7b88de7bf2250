// A log sink that keeps every call it gets, for tests that check what was logged.
#pragma once

#include <any>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/logging/Logger.h"

namespace korvi::testing {

struct LogRecord {
  std::string kind;  // "Error", "Warning", "Info", "Debug" or "Exception"
  std::string logger;
  int32_t threadId = 0;
  std::string format;
  std::string message;  // the format applied to its arguments
};

class RecordingLogSink final : public ILogSink {
 public:
  void Error(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) override {
    Add("Error", logger, threadId, format, FormatLogMessage(format, args));
  }
  void Debug(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) override {
    Add("Debug", logger, threadId, format, FormatLogMessage(format, args));
  }
  void Info(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) override {
    Add("Info", logger, threadId, format, FormatLogMessage(format, args));
  }
  void Warning(std::string_view logger, int32_t threadId, std::string_view format, LogArgs args) override {
    Add("Warning", logger, threadId, format, FormatLogMessage(format, args));
  }
  void Exception(std::string_view logger, int32_t threadId, const std::exception& error) override {
    Add("Exception", logger, threadId, {}, DescribeException(error));
  }
  // The argument-less form is kept as an empty value.
  void Notify() override { NoteNotification({}); }
  void Notify(const std::any& argument) override { NoteNotification(argument); }

  std::vector<LogRecord> Records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  std::vector<std::any> Notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
    notifications_.clear();
  }

 private:
  void Add(std::string kind, std::string_view logger, int32_t threadId, std::string_view format, std::string message);

  void NoteNotification(std::any argument) {
    std::lock_guard lock(mutex_);
    notifications_.push_back(std::move(argument));
  }

  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
  std::vector<std::any> notifications_;
};

// Installs a fresh recording sink with the given level and mask for the life
// of a test, and puts level and mask back (to nothing logged) afterwards.
class ScopedLogCapture {
 public:
  explicit ScopedLogCapture(int32_t level = kLogDebug, uint64_t mask = ~uint64_t{0})
      : sink_(std::make_shared<RecordingLogSink>()) {
    Logger::SetSink(sink_);
    Logger::SetLevel(level);
    Logger::SetModuleMask(mask);
  }
  ~ScopedLogCapture() {
    Logger::SetLevel(kLogNone);
    Logger::SetModuleMask(0);
  }
  RecordingLogSink& Sink() { return *sink_; }
  std::vector<LogRecord> Records() const { return sink_->Records(); }

 private:
  std::shared_ptr<RecordingLogSink> sink_;
};

}  // namespace korvi::testing
