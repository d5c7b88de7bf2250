// A stop signal for rate waits that a test sets by hand, from any thread.
#pragma once

#include <condition_variable>
#include <mutex>

#include "protocol/streams/BandwidthLimiter.h"

namespace korvi {

class ManualStopSignal final : public StopSignal {
 public:
  void Set();
  bool WaitFor(std::chrono::milliseconds timeout, std::stop_token stop) override;

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool set_ = false;  // guarded by mutex_
};

}  // namespace korvi
