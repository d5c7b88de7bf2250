// A token-bucket rate limiter for an outgoing stream: before sending a count of
// bytes a sender asks how long to wait first (GetDelay) or lets Wait do the
// waiting, interruptibly. Small shortfalls go through on credit; no single wait
// is longer than a second.
//
// Thread use: any thread. Configure and GetDelay hold the limiter's lock for
// their whole run; Wait waits outside it, so several senders may share one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

namespace korvi {

// What a rate wait can be cut short by: for a pipe, its closed state.
class StopSignal {
 public:
  virtual ~StopSignal() = default;
  // Waits at most `timeout`. True when the wait ended early because the signal
  // is set or `stop` was requested, false when the whole time passed.
  virtual bool WaitFor(std::chrono::milliseconds timeout, std::stop_token stop) = 0;
};

class BandwidthLimiter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;

  // The rate that means no limit.
  static constexpr int32_t kUnlimited = -1;
  // No single wait is asked for longer than this; a larger shortfall is forgiven.
  static constexpr int32_t kMaxDelayMs = 1000;
  // Delays shorter than this are not worth a wait and may go through on credit.
  static constexpr int32_t kCreditDelayLimitMs = 15;

  // The values the limiter works with, read together under its lock.
  struct State {
    bool isConfigured = false;
    int32_t rate = kUnlimited;
    int32_t unitSize = 0;
    int32_t burstMilliseconds = 0;
    int32_t capacity = 0;
    double millisecondsPerUnit = 0.0;
    int32_t available = 0;
    int32_t debt = 0;
    int32_t lastDelay = 0;
    std::optional<TimePoint> lastRefill;  // empty until the first refill
  };

  // Unconfigured, which is unlimited. `clock` gives the time the limiter earns
  // units by; the steady clock when empty.
  explicit BandwidthLimiter(Clock clock = {});

  // rate in units of the counts given to GetDelay per second (kUnlimited for
  // none), counted in pieces of unitSize, holding at most burstMilliseconds'
  // worth. A real rate fills the bucket; kUnlimited clears it and the refill time.
  void Configure(int32_t rate, int32_t unitSize, int32_t burstMilliseconds);

  // Milliseconds to wait before sending `count`, 0 to kMaxDelayMs. The units
  // are taken as sent once the caller has waited that long.
  int32_t GetDelay(int32_t count);

  // Waits as GetDelay says, on the calling thread. True when the caller may
  // send; false when `stopSignal` was set or `stop` requested during the wait.
  bool Wait(int32_t count, StopSignal& stopSignal, std::stop_token stop = {});

  State Snapshot() const;

 private:
  void Refill(TimePoint now);

  Clock clock_;
  mutable std::mutex mutex_;
  State state_;  // guarded by mutex_
};

}  // namespace korvi
