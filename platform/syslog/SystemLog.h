// The platform's system log, as the system-log sink uses it: a filter over the
// eight priorities and one record per message.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace korvi {

// How a message record is ended once sent: the release call of newer systems
// (8.0 and later) or the older free call.
enum class SystemLogRecordEnd { Release, Free };

class ISystemLog {
 public:
  virtual ~ISystemLog() = default;
  // Lets through the priorities whose bit (1 << priority) is set; -1 lets every one through.
  virtual void SetFilterMask(int32_t mask) = 0;
  // Sends one record. priority is the system log's 0 (emergency) to 7 (debug);
  // levelText is that priority's name; `end` is the call that ends the record
  // after sending. Reports no failure.
  virtual void Send(int32_t priority, std::string_view levelText, std::string_view message,
                    SystemLogRecordEnd end) = 0;
};

// The system log of this machine (syslog(3) on Linux). One object for the process.
std::shared_ptr<ISystemLog> PlatformSystemLog();

}  // namespace korvi
