// syslog(3) behind ISystemLog. The priority travels in the record itself, so
// the level text is not sent separately.
#include <syslog.h>

#include <string>

#include "platform/syslog/SystemLog.h"

namespace korvi {
namespace {

class LinuxSystemLog final : public ISystemLog {
 public:
  void SetFilterMask(int32_t mask) override { setlogmask(mask); }

  // syslog(3) keeps no record object between calls, so both ways of ending
  // one come to the same.
  void Send(int32_t priority, std::string_view /*levelText*/, std::string_view message,
            SystemLogRecordEnd /*end*/) override {
    // A priority outside the eight goes out as debug, never as an emergency.
    const int level = priority >= LOG_EMERG && priority <= LOG_DEBUG ? priority : LOG_DEBUG;
    const std::string text(message);
    // The message is only ever an argument: it may hold '%' from anywhere.
    syslog(LOG_USER | level, "%s", text.c_str());
  }
};

}  // namespace

std::shared_ptr<ISystemLog> PlatformSystemLog() {
  static const std::shared_ptr<ISystemLog> log = std::make_shared<LinuxSystemLog>();
  return log;
}

}  // namespace korvi
