// Every wait of the send hold ends: by Close, or past its limit, when the
// waiter gives up with TimeoutError and tells the stuck handler.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "foundation/core/KorviError.h"
#include "protocol/packets/SendHold.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;

TEST(SendHoldLimitTest, APassWaitingPastTheLimitGivesUpAndTellsTheStuckHandler) {
  SendHold hold(50ms);
  std::promise<std::exception_ptr> told;
  hold.OnStuck([&](std::exception_ptr error) { told.set_value(error); });
  hold.Hold();
  auto waiter = std::async(std::launch::async, [&] { (void)hold.TakePass(); });
  auto toldFuture = told.get_future();
  ASSERT_EQ(toldFuture.wait_for(10s), std::future_status::ready);
  EXPECT_THROW(std::rethrow_exception(toldFuture.get()), TimeoutError);
  EXPECT_THROW(waiter.get(), TimeoutError);
  EXPECT_TRUE(hold.Held()) << "the hold itself stays until its holder releases it";
}

TEST(SendHoldLimitTest, AHoldWaitingPastTheLimitForASendInFlightGivesUpAndHoldsNothing) {
  SendHold hold(50ms);
  int told = 0;
  hold.OnStuck([&](std::exception_ptr) { ++told; });
  const SendHold::Pass inFlight = hold.TakePass();  // a send whose write never returns
  auto holder = std::async(std::launch::async, [&] { hold.Hold(); });
  ASSERT_EQ(holder.wait_for(10s), std::future_status::ready);
  EXPECT_THROW(holder.get(), TimeoutError);
  EXPECT_FALSE(hold.Held()) << "nobody waits for a handshake that cannot start";
  EXPECT_EQ(told, 1);
}

TEST(SendHoldLimitTest, CloseLetsAWaitingPassGoAndNothingIsHeldAfterwards) {
  SendHold hold;  // the default limit is far away: only Close can end this wait
  hold.Hold();
  auto waiter = std::async(std::launch::async, [&] { (void)hold.TakePass(); });
  hold.Close();
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  EXPECT_NO_THROW(waiter.get());
  hold.Hold();
  EXPECT_FALSE(hold.Held());
}

}  // namespace
}  // namespace korvi
