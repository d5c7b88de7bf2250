// A system log that keeps every record and filter change, for tests of the
// system-log sink.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/syslog/SystemLog.h"

namespace korvi::testing {

struct SystemLogRecord {
  int32_t priority = 0;
  std::string levelText;
  std::string message;
  SystemLogRecordEnd end = SystemLogRecordEnd::Release;
};

class RecordingSystemLog final : public ISystemLog {
 public:
  void SetFilterMask(int32_t mask) override {
    std::lock_guard lock(mutex_);
    filterMask_ = mask;
  }
  void Send(int32_t priority, std::string_view levelText, std::string_view message,
            SystemLogRecordEnd end) override {
    std::lock_guard lock(mutex_);
    records_.push_back({priority, std::string(levelText), std::string(message), end});
  }

  std::vector<SystemLogRecord> Records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  // The last mask set, if any.
  std::optional<int32_t> FilterMask() const {
    std::lock_guard lock(mutex_);
    return filterMask_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SystemLogRecord> records_;
  std::optional<int32_t> filterMask_;
};

}  // namespace korvi::testing
