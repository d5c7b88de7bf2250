/*
 * Checks the arithmetic of BandwidthLimiter (capacity, credit, debt, refill, the delay it tells)
 * and then the answer of its blocking Wait. The fixture's limiter takes the time from the member
 * `now`, which moves only when a test calls Advance, so the expected delays are exact numbers. A
 * test that needs a shortfall empties the bucket first, then asks for more units and compares the
 * returned delay and the Snapshot with the expected state.
 */
#include "protocol/streams/BandwidthLimiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testsupport/ManualStopSignal.h"

namespace korvi {
namespace {

using std::chrono::milliseconds;

constexpr int32_t kUnit = 240;
constexpr int32_t Units(int32_t n) { return n * kUnit; }

// A limiter on a hand-driven clock, configured to earn exactly one 240-byte
// unit per millisecond with a 300 ms burst: 300 units of capacity, a third of
// which (100) may be owed on credit. Delays then equal shortfalls in units.
class BandwidthLimiterTest : public ::testing::Test {
 protected:
  BandwidthLimiterTest() { limiter.Configure(Units(1000), kUnit, 300); }

  void Advance(int ms) { now += milliseconds(ms); }
  // Takes the whole bucket; the first call also stamps the refill time.
  void Drain() { ASSERT_EQ(limiter.GetDelay(Units(300)), 0); }
  BandwidthLimiter::State State() const { return limiter.Snapshot(); }

  // Declared before `limiter`, so that it has its value before the limiter's clock can read it.
  BandwidthLimiter::TimePoint now{std::chrono::hours(1)};
  // The clock captures the fixture, not a copy of the time, so the limiter sees an Advance at its
  // next look.
  BandwidthLimiter limiter{[this] { return now; }};
};

TEST_F(BandwidthLimiterTest, ConfigureFillsTheBucketWithOneBurstWindow) {
  EXPECT_TRUE(State().isConfigured);
  EXPECT_EQ(State().capacity, 300);
  EXPECT_EQ(State().available, 300);
  EXPECT_DOUBLE_EQ(State().millisecondsPerUnit, 1.0);
  EXPECT_FALSE(State().lastRefill.has_value());
}

TEST(BandwidthLimiterCapacity, IsTheWholeUnitsEarnedInOneBurst) {
  struct Case {
    int32_t rate, unitSize, burstMs, capacity;
  };
  // The expected capacity is rate * burst / (1000 * unit size), rounded down: 24000 * 300 / 240000
  // = 30, and 1000 * 300 / 240000 = 1.25 gives 1.
  const Case cases[] = {
      {2400, 240, 300, 3},     // 10 units a second; 2.9999... if divided first
      {24000, 240, 300, 30},   //
      {1000, 240, 300, 1},     // 1.25 rounds down
      {240000, 240, 2, 2},     //
  };
  for (const Case& c : cases) {
    BandwidthLimiter limiter;
    limiter.Configure(c.rate, c.unitSize, c.burstMs);
    EXPECT_EQ(limiter.Snapshot().capacity, c.capacity) << c.rate << "/" << c.unitSize << "/" << c.burstMs;
  }
}

TEST(BandwidthLimiterUnlimited, NeverDelaysAndNeverWaits) {
  BandwidthLimiter limiter;
  ManualStopSignal stopped;
  // Set before the calls, so a true from Wait shows that an unlimited limiter gives permission
  // even when the signal is already there.
  stopped.Set();
  EXPECT_EQ(limiter.GetDelay(1 << 30), 0);
  EXPECT_TRUE(limiter.Wait(1 << 30, stopped));

  limiter.Configure(Units(10), kUnit, 300);
  // Ten units a second over 300 ms make a bucket of 3, so this call empties it and stamps the
  // refill time; the checks after the switch to kUnlimited then show that the stamp is gone.
  EXPECT_GT(limiter.GetDelay(Units(1000)), 0);
  limiter.Configure(BandwidthLimiter::kUnlimited, kUnit, 300);
  EXPECT_EQ(limiter.GetDelay(1 << 30), 0);
  const auto state = limiter.Snapshot();
  EXPECT_EQ(state.available, 0);
  EXPECT_EQ(state.debt, 0);
  EXPECT_FALSE(state.lastRefill.has_value());
}

TEST_F(BandwidthLimiterTest, FirstCallOnlyStampsTheRefillTime) {
  Advance(5000);
  EXPECT_EQ(limiter.GetDelay(0), 0);
  EXPECT_EQ(State().available, 300);
  EXPECT_EQ(State().lastRefill, now);
}

TEST_F(BandwidthLimiterTest, APartOfAUnitCostsAWholeOne) {
  EXPECT_EQ(limiter.GetDelay(1), 0);
  EXPECT_EQ(State().available, 299);
  // 241 bytes are one byte more than a unit and cost two: 299 becomes 297.
  EXPECT_EQ(limiter.GetDelay(kUnit + 1), 0);
  EXPECT_EQ(State().available, 297);
}

TEST_F(BandwidthLimiterTest, ShortfallsUnderFifteenMillisecondsGoThroughOnCredit) {
  struct Case {
    int32_t shortfallUnits, delay, debt;
  };
  const Case cases[] = {
      {1, 0, 1},
      {14, 0, 14},
      {15, 15, 0},
      {16, 16, 0},
  };
  for (const Case& c : cases) {
    // Each case needs its own limiter, because debt left by one would change the delay and debt of
    // the next.
    BandwidthLimiter fresh{[this] { return now; }};
    fresh.Configure(Units(1000), kUnit, 300);
    ASSERT_EQ(fresh.GetDelay(Units(300)), 0);
    EXPECT_EQ(fresh.GetDelay(Units(c.shortfallUnits)), c.delay) << c.shortfallUnits;
    EXPECT_EQ(fresh.Snapshot().debt, c.debt) << c.shortfallUnits;
    EXPECT_EQ(fresh.Snapshot().available, 0);
  }
}

TEST_F(BandwidthLimiterTest, CreditEndsAtAThirdOfCapacity) {
  Drain();
  // The clock stands still, so no earned unit pays the debt and it grows to 7 * 14 = 98.
  for (int i = 1; i <= 7; ++i) ASSERT_EQ(limiter.GetDelay(Units(14)), 0) << i;
  EXPECT_EQ(State().debt, 98);
  // 98 + 14 is not under 100.
  EXPECT_EQ(limiter.GetDelay(Units(14)), 14);
  EXPECT_EQ(State().debt, 98);
}

TEST(BandwidthLimiterCredit, NoCreditWhenCapacityIsUnderThree) {
  auto now = BandwidthLimiter::TimePoint{};
  BandwidthLimiter limiter{[&] { return now; }};
  // A third of a capacity of 2 is less than one unit, so even a shortfall of 1 ms has to be waited
  // for.
  limiter.Configure(Units(1000), kUnit, 2);
  ASSERT_EQ(limiter.Snapshot().capacity, 2);
  ASSERT_EQ(limiter.GetDelay(Units(2)), 0);
  EXPECT_EQ(limiter.GetDelay(Units(1)), 1);
}

TEST_F(BandwidthLimiterTest, NoDelayIsLongerThanASecond) {
  struct Case {
    int32_t shortfallUnits, debtAfter;
  };
  // A debt of 14 is owed before each call: exactly a second keeps it, more
  // than a second forgives it along with the shortfall.
  const Case cases[] = {
      {1000, 14},
      {1001, 0},
      {100000, 0},
  };
  for (const Case& c : cases) {
    BandwidthLimiter fresh{[this] { return now; }};
    fresh.Configure(Units(1000), kUnit, 300);
    ASSERT_EQ(fresh.GetDelay(Units(300)), 0);
    ASSERT_EQ(fresh.GetDelay(Units(14)), 0);
    // The delay is 1000 in all three cases, so only the debt tells a wait of exactly a second from
    // one that was cut down to it.
    EXPECT_EQ(fresh.GetDelay(Units(c.shortfallUnits)), 1000) << c.shortfallUnits;
    EXPECT_EQ(fresh.Snapshot().debt, c.debtAfter) << c.shortfallUnits;
    EXPECT_EQ(fresh.Snapshot().available, 0);
    EXPECT_EQ(fresh.Snapshot().lastDelay, 1000);
  }
}

TEST_F(BandwidthLimiterTest, TimeEarnsUnitsUpToCapacity) {
  Drain();
  Advance(50);
  EXPECT_EQ(limiter.GetDelay(Units(50)), 0);
  EXPECT_EQ(State().available, 0);
  // Would earn 100000 units, of which the bucket keeps only its capacity of 300.
  Advance(100000);
  EXPECT_EQ(limiter.GetDelay(0), 0);
  EXPECT_EQ(State().available, 300);
}

TEST_F(BandwidthLimiterTest, EarnedUnitsPayTheDebtFirst) {
  Drain();
  ASSERT_EQ(limiter.GetDelay(Units(14)), 0);
  // Earns 20 units: 14 pay the debt and 6 stay in the bucket.
  Advance(20);
  EXPECT_EQ(limiter.GetDelay(0), 0);
  EXPECT_EQ(State().debt, 0);
  EXPECT_EQ(State().available, 6);
}

TEST_F(BandwidthLimiterTest, TheTimeToldToWaitEarnsNothing) {
  Drain();
  ASSERT_EQ(limiter.GetDelay(Units(100)), 100);
  // The first 100 ms belong to the delay already told; only the other 20 ms earn units, just
  // enough for the next call.
  Advance(120);
  EXPECT_EQ(limiter.GetDelay(Units(20)), 0);
  EXPECT_EQ(State().available, 0);
}

TEST_F(BandwidthLimiterTest, ASecondCallInsideADelayPaysForTheRestOfIt) {
  Drain();
  ASSERT_EQ(limiter.GetDelay(Units(100)), 100);
  Advance(40);
  // 60 ms of the first delay are still to come: -60 units, plus 10 asked.
  EXPECT_EQ(limiter.GetDelay(Units(10)), 70);
}

TEST_F(BandwidthLimiterTest, ALongIdleTimeFillsTheBucketWithoutOverflow) {
  Drain();
  // Earns more units than an int32 holds.
  Advance(2'000'000'000);
  // Advance takes an int, which cannot hold 4,000,000,000 ms, so the time passes in two steps.
  Advance(2'000'000'000);
  EXPECT_EQ(limiter.GetDelay(0), 0);
  EXPECT_EQ(State().available, 300);
}

TEST(BandwidthLimiterOddSettings, AUnitSizeOfZeroSaturatesInsteadOfOverflowing) {
  BandwidthLimiter limiter;
  limiter.Configure(1000, 0, 300);
  // No exact delay is expected for such a setting, only one in range; an overflow could show
  // itself as a negative number.
  const int32_t delay = limiter.GetDelay(10);
  EXPECT_GE(delay, 0);
  EXPECT_LE(delay, BandwidthLimiter::kMaxDelayMs);
}

TEST_F(BandwidthLimiterTest, WaitWithNothingToSendChangesNothing) {
  ManualStopSignal signal;
  EXPECT_TRUE(limiter.Wait(0, signal));
  EXPECT_TRUE(limiter.Wait(-5, signal));
  // Even GetDelay(0) stamps the refill time, so an empty lastRefill shows that Wait returned
  // before any accounting.
  EXPECT_FALSE(State().lastRefill.has_value());
  EXPECT_EQ(State().available, 300);
}

TEST_F(BandwidthLimiterTest, WaitGivesPermissionOnceTheDelayHasPassed) {
  ManualStopSignal signal;
  Drain();
  // With the bucket empty, 15 units is the smallest shortfall that is not let through on credit,
  // so there is a real delay to sit out.
  EXPECT_TRUE(limiter.Wait(Units(15), signal));
}

TEST_F(BandwidthLimiterTest, WaitEndedByTheStopSignalIsNoPermission) {
  ManualStopSignal signal;
  Drain();
  // The signal may come before the wait or during it; the answer is false either way, and the
  // delay of a second leaves time for it.
  std::jthread setter([&] { signal.Set(); });
  EXPECT_FALSE(limiter.Wait(Units(1000), signal));
}

TEST_F(BandwidthLimiterTest, WaitEndedByCancellationIsNoPermission) {
  ManualStopSignal signal;
  std::stop_source cancel;
  Drain();
  std::jthread canceller([&] { cancel.request_stop(); });
  // Cancellation shows in the return value here, not as an exception, just like the stop signal.
  EXPECT_FALSE(limiter.Wait(Units(1000), signal, cancel.get_token()));
}

}  // namespace
}  // namespace korvi
