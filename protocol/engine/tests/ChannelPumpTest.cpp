/*
 * Runs a real ChannelPump between a scripted source stream and a recording sender, and checks what
 * leaves: chunk sizes, keep-alives, flushes, gathered writes, failures, stops and the send hold.
 * The pump starts working when it is constructed, so a test scripts the source before that point
 * or feeds it while the pump runs, then waits and compares the recorded calls. Tests that loop
 * over cases replace the source and the sender in each round, because an ended stream or old calls
 * would spoil the next one.
 */
#include "protocol/engine/ChannelPump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <numeric>

#include "foundation/core/KorviError.h"
#include "protocol/packets/SendHold.h"
#include "testsupport/RecordingChannelSender.h"
#include "testsupport/ScriptedStream.h"

#include "testsupport/HexBytes.h"

namespace korvi {
namespace {

struct PumpFixture : ::testing::Test {
  std::shared_ptr<ScriptedStream> source = std::make_shared<ScriptedStream>();
  std::shared_ptr<RecordingChannelSender> sender = std::make_shared<RecordingChannelSender>();
  std::atomic<bool> ready{false};
  // Takes the first failure alone, since a second set_value would throw inside the pump's
  // callback. The counter beside it guards this and lets a test notice repeated reports.
  std::promise<std::exception_ptr> failure;
  std::atomic<int> failures{0};

  ChannelPump::Setup MakeSetup() {
    ChannelPump::Setup setup;
    setup.source = source;
    setup.sender = sender;
    setup.isReady = [this] { return ready.load(); };
    setup.onFailure = [this](std::exception_ptr error) {
      if (failures++ == 0) failure.set_value(error);
    };
    return setup;
  }

  // Polls for about 5 seconds (1000 rounds of 5 ms) and returns silently when the time is up, so a
  // test that depends on the end must check Finished() itself.
  static void WaitFinished(const ChannelPump& pump) {
    for (int i = 0; i < 1000 && !pump.Finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

TEST_F(PumpFixture, SixHundredBytesLeaveAsThreeChunksInOrder) {
  const auto payload = CountingBytes(600);
  source->Push(payload);
  source->End();
  ChannelPump pump(MakeSetup());
  WaitFinished(pump);
  ASSERT_TRUE(pump.Finished());

  const auto calls = sender->Calls();
  ASSERT_EQ(calls.size(), 3u);
  std::vector<uint8_t> joined;
  // 600 bytes cut at 240 give 240 + 240 + 120; the last chunk goes out short.
  const std::size_t sizes[] = {240, 240, 120};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].op, "WriteChunk");
    EXPECT_EQ(calls[i].bytes.size(), sizes[i]);
    joined.insert(joined.end(), calls[i].bytes.begin(), calls[i].bytes.end());
  }
  EXPECT_EQ(joined, payload);
  EXPECT_EQ(source->ReadTimeout(), ChannelPump::kReadTimeoutMs);
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(PumpFixture, KeepAliveAfterQuietReadOnlyWhenSessionReady) {
  struct Case {
    bool ready;
    std::vector<std::string> ops;
  };
  const Case cases[] = {
      {true, {"SendCode13", "WriteChunk"}},
      {false, {"WriteChunk"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ready);
    source = std::make_shared<ScriptedStream>();
    sender = std::make_shared<RecordingChannelSender>();
    ready = c.ready;
    // The time-out is scripted ahead of the data, so in a ready session SendCode13 must come
    // before the chunk; otherwise the chunk goes out alone.
    source->PushTimeout();
    source->Push(CountingBytes(3));
    source->End();
    ChannelPump pump(MakeSetup());
    WaitFinished(pump);
    EXPECT_EQ(sender->Ops(), c.ops);
    EXPECT_EQ(failures.load(), 0) << "a read time-out is no failure";
  }
}

TEST_F(PumpFixture, InjectedReadTimeoutReachesTheStream) {
  auto setup = MakeSetup();
  setup.readTimeoutMs = 25;
  // The stream is already at its end, so the pump finishes at once and the time-out it set can be
  // read without a race.
  source->End();
  ChannelPump pump(std::move(setup));
  WaitFinished(pump);
  EXPECT_EQ(source->ReadTimeout(), 25);
}

TEST_F(PumpFixture, FlushesOnceAfterABurstWhenTheTransportWantsIt) {
  for (bool flushWanted : {true, false}) {
    SCOPED_TRACE(flushWanted);
    source = std::make_shared<ScriptedStream>();
    sender = std::make_shared<RecordingChannelSender>();
    source->Push(CountingBytes(600));
    auto setup = MakeSetup();
    setup.flushWanted = flushWanted;
    // The lambda holds its own shared pointer, so it goes on asking this round's stream even after
    // the fixture's member is replaced.
    setup.waitingBytes = [s = source] { return s->Waiting(); };
    ChannelPump pump(std::move(setup));
    // The fourth read blocks on the empty source; the flush comes before it.
    ASSERT_TRUE(sender->WaitForCalls(3));
    // The source is ended only when the fourth read has begun or the polling limit is reached.
    // That way the Flush is caused by the source running dry and not by its end.
    for (int i = 0; i < 1000 && source->ReadCalls() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    source->End();
    WaitFinished(pump);
    std::vector<std::string> expected{"WriteChunk", "WriteChunk", "WriteChunk"};
    if (flushWanted) expected.push_back("Flush");
    EXPECT_EQ(sender->Ops(), expected);
  }
}

// Bytes that already wait behind a read join its write, up to what fills one
// record with its chunks; the chunks are those that reads of one chunk each
// would make.
TEST_F(PumpFixture, BytesWaitingBehindAReadGoOutInTheSameWrite) {
  struct Case {
    std::vector<std::size_t> pieces;
    int writes;
  };
  // 100 + 200 + 300 = 600 bytes fit in one write. Three pieces of 4096 make 12288, and the second
  // case fills up to exactly kGatherBytes, still one write. A full fourth piece goes past that
  // limit and costs a second write, which still has room for 10 more bytes.
  const Case cases[] = {
      {{100, 200, 300}, 1},
      {{4096, 4096, 4096, ChannelPump::kGatherBytes - 3 * 4096}, 1},
      {{4096, 4096, 4096, 4096}, 2},
      {{4096, 4096, 4096, 4096, 10}, 2},
  };
  for (const Case& c : cases) {
    source = std::make_shared<ScriptedStream>();
    sender = std::make_shared<RecordingChannelSender>();
    std::vector<uint8_t> all;
    for (std::size_t size : c.pieces) {
      // The second argument is the running total cut to one byte, so the pieces differ: 0 for the
      // first, 100 for the second, and 300 - 256 = 44 for the third piece of the first case.
      const auto piece = CountingBytes(size, static_cast<uint8_t>(all.size()));
      all.insert(all.end(), piece.begin(), piece.end());
      source->Push(piece);
    }
    // Everything, the end included, is queued before the pump exists, so the number of writes does
    // not depend on timing.
    source->End();
    auto setup = MakeSetup();
    setup.waitingBytes = [s = source] { return s->Waiting(); };
    ChannelPump pump(std::move(setup));
    WaitFinished(pump);
    ASSERT_TRUE(pump.Finished());
    // One write can carry several chunks: this counts the writes, while Calls() below lists the
    // chunks one by one.
    EXPECT_EQ(sender->WriteChunksCalls(), c.writes) << all.size();
    std::vector<uint8_t> joined;
    for (const auto& call : sender->Calls()) {
      EXPECT_EQ(call.op, "WriteChunk");
      EXPECT_LE(call.bytes.size(), ChannelPump::kChunkPayloadBytes);
      joined.insert(joined.end(), call.bytes.begin(), call.bytes.end());
    }
    EXPECT_EQ(joined, all);
  }
}

TEST_F(PumpFixture, SendFailureIsReportedOnceAndEndsThePump) {
  sender->SetHook([](const std::string& op) {
    if (op == "WriteChunk") throw IoError("broken");
  });
  // 500 bytes would make three chunks (240, 240, 20), yet the failure must be reported once and
  // not per chunk.
  source->Push(CountingBytes(500));
  ChannelPump pump(MakeSetup());
  auto error = failure.get_future().get();
  // The callback can run before the pump counts as finished, so the end needs a wait of its own.
  WaitFinished(pump);
  EXPECT_TRUE(pump.Finished());
  EXPECT_THROW(std::rethrow_exception(error), IoError);
  EXPECT_EQ(failures.load(), 1);
}

TEST_F(PumpFixture, ReadFailureIsReported) {
  source->PushFailure(std::make_exception_ptr(IoError("read failed")));
  ChannelPump pump(MakeSetup());
  auto error = failure.get_future().get();
  EXPECT_THROW(std::rethrow_exception(error), IoError);
}

TEST_F(PumpFixture, StopWhileReadingEndsQuietly) {
  ChannelPump pump(MakeSetup());
  // Waits until the pump is inside a read, so that Stop has to end a blocked read and not merely a
  // pump that has not begun.
  for (int i = 0; i < 1000 && source->ReadCalls() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  pump.Stop();
  EXPECT_TRUE(pump.Finished());
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(sender->Calls().empty());
}

TEST_F(PumpFixture, StopFromItsOwnFailureCallbackDoesNotHang) {
  std::promise<void> done;
  std::atomic<ChannelPump*> self{nullptr};
  auto setup = MakeSetup();
  // The pump can fail before the test has stored its address, so the callback spins until `self`
  // is set. Stop is then called from within the pump's own callback, where waiting for the pump to
  // end would wait for itself; the ten-second limit below makes such a hang show up as a failed
  // assertion.
  setup.onFailure = [&](std::exception_ptr) {
    while (self.load() == nullptr) std::this_thread::yield();
    self.load()->Stop();
    done.set_value();
  };
  source->PushFailure(std::make_exception_ptr(IoError("read failed")));
  ChannelPump pump(std::move(setup));
  self = &pump;
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(PumpFixture, HeldSendsWaitForTheReleaseAndAStopEndsTheWait) {
  for (bool release : {true, false}) {
    SCOPED_TRACE(release ? "released" : "stopped");
    source = std::make_shared<ScriptedStream>();
    sender = std::make_shared<RecordingChannelSender>();
    auto hold = std::make_shared<SendHold>();
    // Taken on the test's thread, which makes that thread the holder. The pump asks from another
    // thread, so it is not exempt and has to wait in TakePass.
    hold->Hold();
    auto setup = MakeSetup();
    setup.hold = hold;
    source->Push(CountingBytes(5));
    ChannelPump pump(std::move(setup));
    // An empty source shows that the pump has taken the bytes. The further 20 ms give it time to
    // reach the sender, so a chunk that ignored the hold would be seen.
    for (int i = 0; i < 1000 && source->Waiting() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(sender->Calls().empty()) << "nothing leaves while the hold is on";
    if (release) {
      hold->Release();
      ASSERT_TRUE(sender->WaitForCalls(1));
      EXPECT_EQ(sender->Ops(), std::vector<std::string>{"WriteChunk"});
    } else {
      pump.Stop();  // returns: the waiting pass gives way to the stop
      EXPECT_TRUE(pump.Finished());
      EXPECT_TRUE(sender->Calls().empty());
    }
  }
  // Covers both rounds: a wait ended by Stop is cancelled inside the pump and must not reach
  // onFailure.
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace korvi
