/*
 * Checks how an Event delivers to its subscribers: in order of subscription, from a list that
 * stays fixed for the length of one Raise, and with a subscriber's exception passed on to the
 * raiser. A Subscription ends the delivery through Close, and may do so during a raise, after the
 * event is gone or while another thread raises.
 */
#include "foundation/core/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace korvi {
namespace {

struct Args {
  int value;
};

TEST(EventTest, RaiseCallsSubscribersInOrderUntilUnsubscribed) {
  Event<Args> event;
  std::vector<int> calls;
  auto a = event.Subscribe([&](const Args& args) { calls.push_back(args.value); });
  auto b = event.Subscribe([&](const Args& args) { calls.push_back(args.value * 10); });
  event.Raise({1});
  a.Close();
  // The first raise appends 1 and 10; with a closed, only b sees this one and appends 20.
  event.Raise({2});
  EXPECT_EQ(calls, (std::vector<int>{1, 10, 20}));
}

TEST(EventTest, ArgumentsAreBuiltOnlyWithSubscribers) {
  Event<Args> event;
  int built = 0;
  event.RaiseWith([&] { ++built; return Args{1}; });
  EXPECT_EQ(built, 0);
  auto s = event.Subscribe([](const Args&) {});
  event.RaiseWith([&] { ++built; return Args{1}; });
  EXPECT_EQ(built, 1);
}

TEST(EventTest, SubscriberRemovedDuringRaiseIsStillCalledByThatRaise) {
  Event<Args> event;
  int secondCalls = 0;
  // Declared ahead of first, whose callback captures it by reference and closes it while the raise
  // is still under way.
  Subscription second;
  auto first = event.Subscribe([&](const Args&) { second.Close(); });
  second = event.Subscribe([&](const Args&) { ++secondCalls; });
  event.Raise({0});
  EXPECT_EQ(secondCalls, 1);
  event.Raise({0});
  EXPECT_EQ(secondCalls, 1);
}

TEST(EventTest, SubscriberExceptionReachesTheRaiser) {
  Event<Args> event;
  auto s = event.Subscribe([](const Args&) { throw std::runtime_error("subscriber"); });
  EXPECT_THROW(event.Raise({0}), std::runtime_error);
}

TEST(EventTest, SubscriberExceptionSkipsTheRestOfThatRaiseOnly) {
  Event<Args> event;
  int laterCalls = 0;
  bool fail = true;
  auto first = event.Subscribe([&](const Args&) {
    if (fail) throw std::runtime_error("subscriber");
  });
  auto later = event.Subscribe([&](const Args&) { ++laterCalls; });
  EXPECT_THROW(event.Raise({0}), std::runtime_error);
  EXPECT_EQ(laterCalls, 0);
  // The subscriber that threw is still subscribed; with fail cleared it returns normally and the
  // raise gets through to later.
  fail = false;
  event.Raise({0});
  EXPECT_EQ(laterCalls, 1);
}

TEST(EventTest, SubscriptionOutlivingEventIsHarmless) {
  Subscription s;
  {
    Event<Args> event;
    s = event.Subscribe([](const Args&) {});
  }
  s.Close();
  EXPECT_FALSE(s.Active());
}

TEST(EventTest, ConcurrentSubscribeAndRaise) {
  Event<Args> event;
  std::atomic<int> calls{0};
  std::atomic<bool> stop{false};
  std::thread raiser([&] {
    while (!stop) event.Raise({1});
  });
  std::vector<Subscription> subs;
  for (int i = 0; i < 200; ++i) subs.push_back(event.Subscribe([&](const Args&) { ++calls; }));
  // How many calls were made depends on scheduling, so only the empty subscriber list at the end
  // is checked.
  for (auto& s : subs) s.Close();
  stop = true;
  raiser.join();
  EXPECT_FALSE(event.HasSubscribers());
}

}  // namespace
}  // namespace korvi
