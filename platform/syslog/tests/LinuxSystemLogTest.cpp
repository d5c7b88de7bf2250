#include <gtest/gtest.h>

#include "platform/syslog/SystemLog.h"

namespace korvi {
namespace {

TEST(LinuxSystemLogTest, OneObjectForTheProcess) {
  EXPECT_EQ(PlatformSystemLog(), PlatformSystemLog());
}

// A message full of conversions must go out as text; were it used as the
// format, "%n" would write through a stray pointer and the sanitizers would stop here.
TEST(LinuxSystemLogTest, MessageIsNeverUsedAsFormat) {
  auto log = PlatformSystemLog();
  log->SetFilterMask(-1);
  log->Send(7, "debug", "korvi test %s%s%s%n%n %x", SystemLogRecordEnd::Release);
  log->Send(99, "debug", "korvi test: out-of-range priority goes out as debug", SystemLogRecordEnd::Free);
  SUCCEED();
}

}  // namespace
}  // namespace korvi
