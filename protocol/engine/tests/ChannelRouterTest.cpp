/*
 * Drives a ChannelRouter with two fake participants, on channels 16 and 2, each registered as
 * handler and as source. The two roles are chosen separately: GetChannelHandler picks the handler
 * that Deliver feeds until StopChannel clears it, while OpenChannel picks the source whose stream
 * a pump sends out. So 16 can be the current handler while 2 is the active source. Pumps work in
 * the background, so tests of outgoing data wait for recorded calls before they compare them.
 */
#include "protocol/engine/ChannelRouter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <future>
#include <thread>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/errors/ResultCodes.h"
#include "protocol/streams/BlockingPipeStream.h"
#include "protocol/engine/ConnectionCore.h"
#include "testsupport/FakeChannelParticipant.h"
#include "testsupport/RecordingChannelSender.h"

namespace korvi {
namespace {

struct RouterFixture : ::testing::Test {
  std::shared_ptr<FakeChannelParticipant> signIn = std::make_shared<FakeChannelParticipant>(16);
  std::shared_ptr<FakeChannelParticipant> remote = std::make_shared<FakeChannelParticipant>(2);
  std::shared_ptr<RecordingChannelSender> sender = std::make_shared<RecordingChannelSender>();
  std::promise<std::exception_ptr> pumpFailure;
  // Declared after pumpFailure and therefore destroyed before it, so a hook that still runs while
  // the router is torn down finds the promise alive.
  ChannelRouter router{Hooks()};

  ChannelRouter::PumpHooks Hooks() {
    ChannelRouter::PumpHooks hooks;
    hooks.isReady = [] { return true; };
    // A promise takes one value, so a test built on this fixture may cause one pump failure at
    // most.
    hooks.onFailure = [this](std::exception_ptr error) { pumpFailure.set_value(error); };
    return hooks;
  }

  void SetUp() override {
    for (const auto& p : {signIn, remote}) {
      router.RegisterHandler(p);
      router.RegisterSource(p);
    }
  }
};

TEST_F(RouterFixture, DataWithNoCurrentHandlerFailsWithTheNoHandlerCode) {
  const uint8_t data[] = {1, 2, 3};
  try {
    router.Deliver(data);
    FAIL() << "no exception";
  } catch (const ResultCodeException& error) {
    EXPECT_EQ(error.Code(), result_code::kNoChannelHandler);
    // The cast compares the bits: 0xC004C05C has its top bit set and would be negative as a signed
    // 32-bit value.
    EXPECT_EQ(static_cast<uint32_t>(error.HResult()), 0xC004C05Cu);
  }
  EXPECT_TRUE(signIn->Received().empty());
  EXPECT_TRUE(remote->Received().empty());
}

TEST_F(RouterFixture, DataGoesToTheHandlerTheFirstChannelMessageChose) {
  EXPECT_EQ(router.GetChannelHandler(16), signIn);
  const uint8_t data[] = {9, 8, 7};
  router.Deliver(data);
  EXPECT_EQ(signIn->Received(), std::vector<uint8_t>(std::begin(data), std::end(data)));
  EXPECT_TRUE(remote->Received().empty());
}

TEST_F(RouterFixture, ChannelRoutingErrors) {
  EXPECT_THROW(router.GetChannelHandler(5), ProtocolException) << "no handler for the channel";
  // The refused channel must not become current, or the next request for 16 would fail too.
  EXPECT_FALSE(router.CurrentChannel());
  router.GetChannelHandler(16);
  try {
    // Channel 16 is still current and was not stopped, so a request for 2 is refused. The message
    // must name both channels.
    router.GetChannelHandler(2);
    FAIL() << "no exception";
  } catch (const ProtocolException& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("16"), std::string::npos) << text;
    EXPECT_NE(text.find('2'), std::string::npos) << text;
  }
  EXPECT_EQ(router.CurrentChannel(), 16) << "the current handler stays";
}

TEST_F(RouterFixture, AStoppedChannelLetsTheNextMessageChooseAnother) {
  router.GetChannelHandler(16);
  // Stopping tells the handler and clears the current choice; without the second part the request
  // for channel 2 below would throw, as it does in the routing error test.
  router.StopChannel(16);
  EXPECT_EQ(signIn->Calls().back(), "Stopped");
  EXPECT_FALSE(router.CurrentChannel());
  EXPECT_EQ(router.GetChannelHandler(2), remote);
  router.SignalChannel(2);
  EXPECT_EQ(remote->Calls().back(), "Signal");
}

TEST_F(RouterFixture, CloseNeedsAnActiveSource) {
  // Nothing has been opened yet, so there is no source to close and the call throws instead of
  // doing nothing.
  EXPECT_THROW(router.CloseActiveSource(), ProtocolException);
  router.OpenChannel(2, 0, sender, false);
  router.CloseActiveSource();
  EXPECT_TRUE(remote->WaitForCall("Closed"));
}

TEST_F(RouterFixture, OpeningAChannelWithoutSourceChangesNothing) {
  router.OpenChannel(2, 0, sender, false);
  // Channel 9 has no source. The lookup must fail before anything is switched, or channel 2 would
  // lose its place as the active one.
  EXPECT_THROW(router.OpenChannel(9, 0, sender, false), ProtocolException);
  EXPECT_EQ(router.ActiveChannel(), 2);
}

// An orderly leave names the channel this side is on: the current handler's,
// or while none is current, the one this side opened itself; no channel opens
// after it, so the close that follows is this side's last word on channels.
TEST_F(RouterFixture, ALeaveNamesTheChannelThisSideIsOnAndNothingOpensAfterIt) {
  // After a leave the router opens no more channels, so the cases below use routers of their own.
  EXPECT_FALSE(router.Leave().has_value()) << "on no channel yet";
  ChannelRouter other{Hooks()};
  for (const auto& p : {signIn, remote}) {
    other.RegisterHandler(p);
    other.RegisterSource(p);
  }
  // The handler is on 16 and the opened source on 2, so the two candidates differ and the result
  // shows which one wins.
  other.GetChannelHandler(16);
  other.OpenChannel(2, 0, sender, false);
  EXPECT_EQ(other.Leave(), 16) << "the current handler's channel comes first";

  ChannelRouter third{Hooks()};
  for (const auto& p : {signIn, remote}) {
    third.RegisterHandler(p);
    third.RegisterSource(p);
  }
  third.OpenChannel(2, 5, sender, false);
  EXPECT_EQ(third.Leave(), 2) << "no handler is current: the channel this side opened";
  // The participants are shared by the routers, so the late request is recognised by its value:
  // "Open 7" could come only from the call below.
  const auto opened = [&] {
    const auto calls = signIn->Calls();
    return std::count(calls.begin(), calls.end(), "Open 7");
  };
  third.OpenChannel(16, 7, sender, false);  // the peer asks for a channel after the leave
  EXPECT_EQ(opened(), 0);
  EXPECT_EQ(third.ActiveChannel(), 2);
}

TEST_F(RouterFixture, ReopeningTheActiveChannelOpensAgainWithOnePump) {
  router.OpenChannel(2, 1, sender, false);
  router.OpenChannel(2, 2, sender, false);
  // "Open 2" comes without a second GetStream: the participant is told again, but its stream is
  // not fetched for another pump.
  EXPECT_EQ(remote->Calls(), (std::vector<std::string>{"Open 1", "GetStream", "Open 2"}));
  remote->Outgoing()->Push(std::vector<uint8_t>(10, 0x55));
  ASSERT_TRUE(sender->WaitForCalls(1));
  // Gives a second pump, if there were one, time to add a call of its own before the list is
  // compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sender->Ops(), std::vector<std::string>{"WriteChunk"}) << "one pump, one chunk";
}

// Each activation's pump owns its stream: once another source is active, the
// previous source's stream is no longer read, so bytes never go out under the
// wrong channel and two pumps never share one stream.
TEST_F(RouterFixture, ThePreviousPumpEndsBeforeTheNextSourceIsPumped) {
  router.OpenChannel(16, 0, sender, false);
  // The first pump must already be reading before the switch, so the test covers the harder case
  // in which a blocked read has to be ended.
  for (int i = 0; i < 1000 && signIn->Outgoing()->ReadCalls() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  router.OpenChannel(2, 0, sender, false);
  // Sampled after OpenChannel has returned. The previous pump must have ended by then, so this
  // count may not grow although its stream receives three bytes next; they stay waiting there, and
  // only {2, 2} goes out.
  const std::size_t readsBefore = signIn->Outgoing()->ReadCalls();

  signIn->Outgoing()->Push({1, 1, 1});
  remote->Outgoing()->Push({2, 2});
  ASSERT_TRUE(sender->WaitForCalls(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto calls = sender->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].bytes, (std::vector<uint8_t>{2, 2}));
  EXPECT_EQ(signIn->Outgoing()->ReadCalls(), readsBefore);
  EXPECT_EQ(signIn->Outgoing()->Waiting(), 3u);
}

// A participant's pipe tells the pump how much is waiting, so a burst goes out
// whole before the one flush the transport wants.
TEST_F(RouterFixture, APipeBurstIsFlushedOnceAfterItsLastChunk) {
  auto pipe = std::make_shared<BlockingPipeStream>(4096);
  remote->SetStream(pipe);
  // Written before the channel opens, so all 600 bytes are waiting when the pump starts: chunks of
  // 240, 240 and 120, then one Flush, which makes the four calls awaited below.
  pipe->Write(std::vector<uint8_t>(600, 7));
  router.OpenChannel(2, 0, sender, true);
  ASSERT_TRUE(sender->WaitForCalls(4));
  EXPECT_EQ(sender->Ops(), (std::vector<std::string>{"WriteChunk", "WriteChunk", "WriteChunk", "Flush"}));
  pipe->MarkClosed();
}

TEST_F(RouterFixture, APumpFailureReachesTheHook) {
  sender->SetHook([](const std::string&) { throw IoError("stream broke"); });
  router.OpenChannel(2, 0, sender, false);
  remote->Outgoing()->Push({1});
  // The failure may come before or after this line; the promise keeps the exception until the
  // future is read.
  auto future = pumpFailure.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_THROW(std::rethrow_exception(future.get()), IoError);
}

// The core refuses a missing participant as its router does, instead of
// reaching into it for its channel number first.
TEST(ConnectionCoreChannelsTest, RegisteringNoParticipantIsRefused) {
  // The core is created but not started, so the refusal has to come from the registration itself.
  const auto core = ConnectionCore::Create(0);
  EXPECT_THROW(core->RegisterChannelHandler(nullptr), InvalidArgumentError);
  EXPECT_THROW(core->RegisterChannel(nullptr), InvalidArgumentError);
}

}  // namespace
}  // namespace korvi
