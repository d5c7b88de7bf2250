/*
 * Feeds a ReadinessTracker with marks, version announcements, channel requests and resets, and
 * checks exactly when its two callbacks run. Mark only notes an arrival; CheckReady, given the
 * mode and transport kind, weighs the marks and raises the established callback, so the tests call
 * it after marking. A channel request made before that point is held inside the tracker and comes
 * out through the second callback. The last test runs checks from two threads at once to show that
 * the callback still runs a single time.
 */
#include "protocol/engine/ReadinessTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/clienterrors/ClientException.h"

namespace korvi {
namespace {

// Both callbacks write to one log, so a test sees their relative order as well as their number.
// The lambdas capture this, so a Recorder must stay in place and outlive its tracker; the tests
// declare it first for that reason.
struct Recorder {
  std::vector<std::string> log;
  ReadinessTracker::Actions Actions() {
    return {[this] { log.push_back("established"); },
            [this](uint8_t channel, int32_t value) {
              log.push_back("open " + std::to_string(channel) + "/" + std::to_string(value));
            }};
  }
};

// Every order of a mode's announcements establishes the session once, right
// after the last one arrives.
TEST(ReadinessTrackerTest, EveryOrderOfAnnouncementsEstablishesOnceAfterTheLast) {
  struct Case {
    uint8_t mode;
    std::vector<Received> needed;
  };
  const Case cases[] = {
      {0, {Received::PeerVersion, Received::PeerValue, Received::HostInfo, Received::OpeningSent}},
      {1, {Received::PeerHello, Received::PeerValue, Received::PeerText, Received::HostInfo, Received::OpeningSent}},
  };
  for (const Case& c : cases) {
    auto order = c.needed;
    // next_permutation returns false once it passes the highest order, so the walk covers every
    // order only when it starts from the sorted one.
    std::sort(order.begin(), order.end());
    int orders = 0;
    do {
      SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " order #" << orders);
      // An established tracker stays established, so each order needs a fresh recorder and
      // tracker.
      Recorder rec;
      ReadinessTracker tracker(rec.Actions());
      for (std::size_t i = 0; i < order.size(); ++i) {
        tracker.Mark(order[i]);
        // Checking after every mark, not just at the end, catches a session established too early:
        // with four marks the log must be empty after the first three and hold one entry after the
        // fourth.
        tracker.CheckReady(c.mode, TransportKind::WebSocket);
        const bool last = i + 1 == order.size();
        ASSERT_EQ(rec.log.size(), last ? 1u : 0u);
      }
      // A repeated announcement afterwards raises nothing.
      tracker.Mark(Received::HostInfo);
      tracker.CheckReady(c.mode, TransportKind::WebSocket);
      EXPECT_EQ(rec.log.size(), 1u);
      EXPECT_TRUE(tracker.Ready());
      EXPECT_TRUE(tracker.EstablishedRaised());
      ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    // 4! is 24 and 5! is 120. A duplicate in a needed list would lower the count, because
    // next_permutation skips equal orders.
    EXPECT_EQ(orders, c.needed.size() == 4 ? 24 : 120);
  }
}

// Each row puts in all its marks and then checks once, so the log holds one entry or none. The
// false rows each leave out or swap one required announcement, apart from those that mark only the
// hello.
TEST(ReadinessTrackerTest, WhatEachModeNeeds) {
  using R = Received;
  struct Case {
    uint8_t mode;
    TransportKind kind;
    std::vector<Received> marks;
    bool ready;
  };
  const Case cases[] = {
      // The long-form hello does not count in mode 0, the short form not in mode 1.
      {0, TransportKind::WebSocket, {R::PeerHello, R::PeerValue, R::HostInfo, R::OpeningSent}, false},
      {1, TransportKind::WebSocket, {R::PeerVersion, R::PeerValue, R::PeerText, R::HostInfo, R::OpeningSent}, false},
      // Mode 1: the hello alone is not enough; without the peer text neither.
      {1, TransportKind::WebSocket, {R::PeerHello}, false},
      {1, TransportKind::WebSocket, {R::PeerHello, R::PeerValue, R::HostInfo, R::OpeningSent}, false},
      // The peer identity never counts.
      {0, TransportKind::WebSocket, {R::PeerVersion, R::PeerValue, R::HostInfo, R::PeerId}, false},
      // Kind 5 needs only the short-form version, in either mode.
      {0, TransportKind::Kind5, {R::PeerVersion}, true},
      {1, TransportKind::Kind5, {R::PeerVersion}, true},
      {1, TransportKind::Kind5, {R::PeerHello}, false},
  };
  for (const Case& c : cases) {
    // The casts matter: a uint8_t would be streamed as a character, and a scoped enum has no
    // stream operator.
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " kind " << int(c.kind) << " marks "
                                    << c.marks.size());
    Recorder rec;
    ReadinessTracker tracker(rec.Actions());
    for (Received r : c.marks) tracker.Mark(r);
    tracker.CheckReady(c.mode, c.kind);
    EXPECT_EQ(tracker.Ready(), c.ready);
    EXPECT_EQ(rec.log.size(), c.ready ? 1u : 0u);
  }
}

// One tracker serves the whole test, so the order of steps counts: each "not set" expectation must
// come before the call that sets that state.
TEST(ReadinessTrackerTest, VersionRules) {
  Recorder rec;
  ReadinessTracker tracker(rec.Actions());

  EXPECT_THROW(tracker.AcceptHello(7), ProtocolException);
  EXPECT_TRUE(tracker.Has(Received::PeerHello)) << "the hello is marked before the test";
  EXPECT_EQ(tracker.AcceptHello(8), 8);
  // The long form is capped: 12 comes back as 9, while 8 lies under the cap and comes back
  // unchanged.
  EXPECT_EQ(tracker.AcceptHello(12), 9);
  EXPECT_FALSE(tracker.UpgradeExpected()) << "the long form never leads to the upgrade";

  EXPECT_THROW(tracker.AcceptVersion(7, true), ProtocolException);
  EXPECT_FALSE(tracker.Has(Received::PeerVersion)) << "a refused short form stores nothing";
  // The upgrade needs both the flag and a version above 9: (9, true) and (12, false) do not lead
  // to it, (10, true) does.
  auto nine = tracker.AcceptVersion(9, true);
  EXPECT_EQ(nine.version, 9);
  EXPECT_FALSE(nine.expectUpgrade);
  EXPECT_TRUE(tracker.Has(Received::PeerVersion));

  auto secured = tracker.AcceptVersion(12, false);
  EXPECT_EQ(secured.version, 12) << "the short form is not limited";
  EXPECT_FALSE(secured.expectUpgrade);
  EXPECT_FALSE(tracker.UpgradeExpected());

  auto ten = tracker.AcceptVersion(10, true);
  EXPECT_TRUE(ten.expectUpgrade);
  EXPECT_TRUE(tracker.UpgradeExpected());
}

TEST(ReadinessTrackerTest, AnExpectedUpgradeHoldsTheSessionUntilTheStreamSwitch) {
  Recorder rec;
  ReadinessTracker tracker(rec.Actions());
  ASSERT_TRUE(tracker.AcceptVersion(10, true).expectUpgrade);
  // AcceptVersion has already marked PeerVersion, so these three complete mode 0's list of four
  // and only the stream switch is still missing.
  for (Received r : {Received::PeerValue, Received::HostInfo, Received::OpeningSent}) tracker.Mark(r);
  tracker.CheckReady(0, TransportKind::WebSocket);
  EXPECT_TRUE(rec.log.empty());
  tracker.MarkStreamSwitched();
  tracker.CheckReady(0, TransportKind::WebSocket);
  EXPECT_EQ(rec.log, std::vector<std::string>{"established"});
}

TEST(ReadinessTrackerTest, AnEarlyChannelRequestIsOpenedRightAfterEstablishment) {
  Recorder rec;
  ReadinessTracker tracker(rec.Actions());
  // False means the tracker keeps the request for later. It has room for one, so 16/1 is lost and
  // only 2/7 is opened.
  EXPECT_FALSE(tracker.RequestChannel(16, 1));
  EXPECT_FALSE(tracker.RequestChannel(2, 7)) << "a later early request replaces the earlier";
  EXPECT_TRUE(rec.log.empty());
  tracker.Mark(Received::PeerVersion);
  tracker.CheckReady(0, TransportKind::Kind5);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"established", "open 2/7"}));
  // After establishment a request is for the caller to open at once.
  EXPECT_TRUE(tracker.RequestChannel(16, 3));
  // The count stays at two because the tracker does not run the open callback for a request it
  // hands back to the caller.
  EXPECT_EQ(rec.log.size(), 2u);
}

TEST(ReadinessTrackerTest, ASubscriberFailureStillOpensTheHeldRequestAndRaisesNothingAgain) {
  int raises = 0;
  std::vector<std::string> opened;
  ReadinessTracker tracker({[&] {
                              // Counted before the throw, so raises gives the number of attempts,
                              // including one that fails.
                              ++raises;
                              throw std::runtime_error("subscriber failed");
                            },
                            [&](uint8_t channel, int32_t value) {
                              opened.push_back(std::to_string(channel) + "/" + std::to_string(value));
                            }});
  tracker.RequestChannel(2, 4);
  tracker.Mark(Received::PeerVersion);
  EXPECT_THROW(tracker.CheckReady(0, TransportKind::Kind5), std::runtime_error);
  EXPECT_TRUE(tracker.Ready());
  EXPECT_TRUE(tracker.EstablishedRaised());
  EXPECT_EQ(opened, std::vector<std::string>{"2/4"}) << "the held request is opened despite the failure";
  // This call must neither throw nor raise: the failed attempt already counts as the
  // establishment.
  tracker.CheckReady(0, TransportKind::Kind5);
  EXPECT_EQ(raises, 1);
  EXPECT_TRUE(tracker.RequestChannel(2, 0)) << "a later request is for the caller to open at once";
  EXPECT_EQ(opened.size(), 1u);
}

TEST(ReadinessTrackerTest, ResetStartsANewSession) {
  Recorder rec;
  ReadinessTracker tracker(rec.Actions());
  ASSERT_TRUE(tracker.AcceptVersion(10, true).expectUpgrade);
  tracker.MarkStreamSwitched();
  tracker.RequestChannel(2, 1);
  tracker.CheckReady(0, TransportKind::Kind5);
  // The two entries are "established" and "open 2/1".
  ASSERT_EQ(rec.log.size(), 2u);

  // Reset drops the marks, the ready and raised states and any held request, but keeps both
  // upgrade flags. One new PeerVersion mark is therefore enough for Kind5, and the log grows from
  // 2 to 3, not to 4.
  tracker.Reset();
  EXPECT_FALSE(tracker.Ready());
  EXPECT_FALSE(tracker.EstablishedRaised());
  EXPECT_FALSE(tracker.Has(Received::PeerVersion));
  EXPECT_TRUE(tracker.UpgradeExpected()) << "kept for the life of the core";
  EXPECT_TRUE(tracker.StreamSwitched());
  tracker.Mark(Received::PeerVersion);
  tracker.CheckReady(0, TransportKind::Kind5);
  EXPECT_EQ(rec.log.size(), 3u) << "established again, and the cleared request is not replayed";
}

TEST(ReadinessTrackerTest, OverlappingChecksEstablishExactlyOnce) {
  // The thread timing differs from round to round, so many rounds give the two checks more chances
  // to overlap.
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> raises{0};
    // The counter is atomic because either thread may be the one that raises. No channel is
    // requested here, so the open callback can be null.
    ReadinessTracker tracker({[&] { ++raises; }, nullptr});
    tracker.Mark(Received::PeerVersion);
    tracker.Mark(Received::PeerValue);
    tracker.Mark(Received::HostInfo);
    std::atomic<bool> go{false};
    std::thread opening([&] {
      while (!go) {}
      tracker.Mark(Received::OpeningSent);
      tracker.CheckReady(0, TransportKind::WebSocket);
    });
    go = true;
    // This check may run before, during or after the other thread's mark. Before it, nothing is
    // raised here; after it, both threads may find the session ready and just one may raise.
    tracker.CheckReady(0, TransportKind::WebSocket);
    opening.join();
    // After the join all four marks are in place, and one more check must not raise again.
    tracker.CheckReady(0, TransportKind::WebSocket);
    ASSERT_EQ(raises.load(), 1);
  }
}

}  // namespace
}  // namespace korvi
