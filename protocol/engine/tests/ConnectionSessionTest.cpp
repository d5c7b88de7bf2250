// Whole exchanges with the fake peer: announcements up to the established
// session, a channel opened at the peer's request with data both ways, and the
// in-place upgrade of the stream.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "foundation/clienterrors/ClientException.h"
#include "protocol/wire/ChannelMessages.h"
#include "protocol/wire/ShortMessages.h"
#include "testsupport/ConnectionCoreFixture.h"
#include "testsupport/FakeChannelParticipant.h"
#include "testsupport/FakeStreamUpgrader.h"

namespace korvi {
namespace {

class ConnectionSessionTest : public ConnectionCoreTest {
 protected:
  void SetUp() override {
    ConnectionCoreTest::SetUp();
    Prepare();
  }

  // Registers the participant and the recorders on the current core.
  void Prepare() {
    participant_ = std::make_shared<FakeChannelParticipant>(2);
    participant_->SendOpenMessageOnOpen(true);
    core_->RegisterChannelHandler(participant_);
    core_->RegisterChannel(participant_);
    established_ = std::make_unique<EventRecorder<SessionEstablishedArgs>>(core_->SessionEstablished);
    info_ = std::make_unique<EventRecorder<SessionInfoArgs>>(core_->SessionInfoReceived);
  }

  void TearDown() override {
    core_.reset();
    established_.reset();
    info_.reset();
    ConnectionCoreTest::TearDown();
  }

  static std::vector<uint8_t> HostInformation() {
    ShortRecord18 host;
    host.firstId = SequentialGuid();
    host.text = "host one";
    host.secondText = "host two";
    return host.ToBytes();
  }

  // The mode-0 announcements the session still needs after the opening.
  void Announce(FakePeer& peer, uint16_t version = 9) {
    peer.Send(ShortRecord64{version}.ToBytes());
    peer.Send(ShortRecord15(1).ToBytes());
    peer.Send(HostInformation());
  }

  static std::vector<uint8_t> Chunk(std::span<const uint8_t> payload) {
    std::vector<uint8_t> frame{static_cast<uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
  }

  std::shared_ptr<FakeChannelParticipant> participant_;
  std::unique_ptr<EventRecorder<SessionEstablishedArgs>> established_;
  std::unique_ptr<EventRecorder<SessionInfoArgs>> info_;
};

const std::vector<uint8_t> kOpenChannel2 = {0xF9, 0x08, 0x03, 0x02, 0x02, 0x00, 0x09, 0x00, 0x00, 0x00};

TEST_F(ConnectionSessionTest, FullExchangeEstablishesTheSessionAndMovesDataBothWays) {
  StartCore();
  ReadOpening();
  Announce(peer_);
  ASSERT_TRUE(established_->WaitFor(1));
  ASSERT_EQ(info_->Count(), 1u);
  const SessionInfoArgs info = info_->Raised().front();
  EXPECT_EQ(info.hostText1, "host one");
  EXPECT_EQ(info.hostText2, "host two");
  EXPECT_EQ(info.peerVersion, 9);

  // The peer asks for channel 2: the participant opens it.
  peer_.Send(ChannelRecord4{{2, 5}}.ToBytes());
  EXPECT_EQ(peer_.NextFrame(), kOpenChannel2);
  EXPECT_TRUE(participant_->WaitForCall("Open 5"));

  // Peer to participant: the channel's open record chooses the handler, then data.
  peer_.Send(ChannelOpenMessage{2, ChannelEncoding::Zlib, 9}.ToBytes());
  const std::vector<uint8_t> incoming = {0x10, 0x20, 0x30, 0x40};
  peer_.Send(Chunk(incoming));
  ASSERT_TRUE(participant_->WaitForReceived(incoming.size()));
  EXPECT_EQ(participant_->Received(), incoming);

  // Participant to peer: 600 bytes leave as chunks of 240, 240 and 120.
  std::vector<uint8_t> outgoing(600);
  std::iota(outgoing.begin(), outgoing.end(), uint8_t{0});
  participant_->Outgoing()->Push(outgoing);
  std::vector<uint8_t> joined;
  for (std::size_t size : {240u, 240u, 120u}) {
    const auto frame = peer_.NextFrame();
    ASSERT_EQ(frame.size(), size + 1);
    EXPECT_EQ(frame[0], size);
    joined.insert(joined.end(), frame.begin() + 1, frame.end());
  }
  EXPECT_EQ(joined, outgoing);
  EXPECT_EQ(established_->Count(), 1u);
  EXPECT_EQ(failed_->Count(), 0u);
}

// The session's end stops its pump, and the core refuses a second session
// instead of letting it inherit the first one's pump and sender.
TEST_F(ConnectionSessionTest, AfterASessionWithAPumpingChannelNoSecondSessionStarts) {
  StartCore();
  ReadOpening();
  Announce(peer_);
  peer_.Send(ChannelRecord4{{2, 5}}.ToBytes());
  EXPECT_EQ(peer_.NextFrame(), kOpenChannel2);
  peer_.End();
  ASSERT_TRUE(ended_->WaitFor(1));

  MemoryDuplex second = MakeMemoryDuplex();
  auto other = std::make_shared<MemoryTransport>(second.local);
  EXPECT_THROW(core_->Start(other, TransportKind::WebSocket, "host.example", 443, {}), InvalidOperationError);
  EXPECT_THROW(core_->AttachTransport(other), InvalidOperationError);
  participant_->Outgoing()->Push({1, 2, 3});  // no pump is left to carry it

  core_.reset();
  EXPECT_EQ(second.local->BytesWritten(), 0u);
  EXPECT_EQ(other->ConnectCount(), 0);
  EXPECT_EQ(failed_->Count(), 0u) << "nothing failed: the first session simply ended";
}

TEST_F(ConnectionSessionTest, AnEarlyChannelRequestIsOpenedRightAfterEstablishment) {
  std::vector<std::string> callsWhenEstablished;
  auto snapshot = core_->SessionEstablished.Subscribe(
      [&](const SessionEstablishedArgs&) { callsWhenEstablished = participant_->Calls(); });
  StartCore();
  ReadOpening();
  peer_.Send(ChannelRecord4{{2, 7}}.ToBytes());
  Announce(peer_);
  EXPECT_EQ(peer_.NextFrame(), kOpenChannel2);
  ASSERT_TRUE(participant_->WaitForCall("Open 7"));
  ASSERT_EQ(established_->Count(), 1u);
  for (const auto& call : callsWhenEstablished) EXPECT_NE(call.rfind("Open", 0), 0u) << "opened too early: " << call;
}

// A subscriber of the session event that throws fails the connection, but the
// channel the peer asked for before the session was established is opened all
// the same: the peer is not left waiting for an answer that never comes.
TEST_F(ConnectionSessionTest, AThrowingSessionSubscriberStillOpensTheHeldChannel) {
  auto throwing = core_->SessionEstablished.Subscribe(
      [](const SessionEstablishedArgs&) { throw std::runtime_error("subscriber failed"); });
  StartCore();
  ReadOpening();
  peer_.Send(ChannelRecord4{{2, 7}}.ToBytes());
  Announce(peer_);
  EXPECT_EQ(peer_.NextFrame(), kOpenChannel2);
  EXPECT_TRUE(participant_->WaitForCall("Open 7"));
  EXPECT_TRUE(failed_->WaitFor(1)) << "the subscriber's failure is still reported";
}

TEST_F(ConnectionSessionTest, DataWithNoChannelHandlerFailsTheConnectionWithTheNoHandlerCode) {
  StartCore();
  ReadOpening();
  const uint8_t data[] = {1, 2, 3};
  peer_.Send(Chunk(data));
  ASSERT_TRUE(failed_->WaitFor(1));
  try {
    std::rethrow_exception(failed_->Raised().front().error);
  } catch (const ResultCodeException& error) {
    EXPECT_EQ(static_cast<uint32_t>(error.Code()), 0xC004C05Cu);
  }
  EXPECT_TRUE(participant_->Received().empty());
}

TEST_F(ConnectionSessionTest, TheUpgradeSwapsStreamsAndTheSessionCompletesOverTheNewOne) {
  MemoryDuplex tls = MakeMemoryDuplex();
  FakePeer tlsPeer(tls.remote);
  std::size_t establishedDuringHandshake = 99;
  auto upgrader = std::make_shared<FakeStreamUpgrader>(FakeStreamUpgrader::Behaviour{
      tls.local, nullptr, true, [&](const std::shared_ptr<Stream>&) { establishedDuringHandshake = established_->Count(); }});
  auto installed = FakeStreamUpgrader::Install(upgrader);

  StartCore();
  ReadOpening();
  peer_.Send(ShortRecord64{10}.ToBytes());
  EXPECT_EQ(peer_.NextFrame(), (std::vector<uint8_t>{0x00, 0x01, 20})) << "upgrade expected";
  peer_.Send(ShortRecord15(1).ToBytes());
  peer_.Send(HostInformation());
  peer_.SendShort(20);  // the peer asks for the upgrade
  EXPECT_EQ(peer_.NextFrame(), (std::vector<uint8_t>{0x00, 0x01, 78})) << "the handshake follows";

  ASSERT_TRUE(established_->WaitFor(1));
  EXPECT_EQ(establishedDuringHandshake, 0u) << "not established before the switch, with every announcement in";
  EXPECT_EQ(upgrader->Upgrades(), 1);
  EXPECT_EQ(upgrader->Host(), "host.example");
  EXPECT_EQ(transport_->PauseHistory(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(transport_->FlushAfterWrite());

  // From now on both directions use the encrypted stream.
  tlsPeer.Send(ChannelRecord4{{2, 1}}.ToBytes());
  EXPECT_EQ(tlsPeer.NextFrame(), kOpenChannel2);
  participant_->Outgoing()->Push({0xAA, 0xBB});
  EXPECT_EQ(tlsPeer.NextFrame(), (std::vector<uint8_t>{2, 0xAA, 0xBB}));
  EXPECT_EQ(failed_->Count(), 0u);

  core_->Close(0);
  EXPECT_GE(upgrader->Closes(), 1) << "the connection releases its upgrader";
}

// A participant sending from its own thread while the handshake owns the
// stream waits, and its message reaches the peer over the upgraded stream.
TEST_F(ConnectionSessionTest, AParticipantsOwnSendDuringTheHandshakeWaitsForTheUpgradedStream) {
  MemoryDuplex tls = MakeMemoryDuplex();
  FakePeer tlsPeer(tls.remote);
  std::thread participantThread;
  FakeStreamUpgrader::Behaviour behaviour{tls.local, nullptr, true, {}};
  behaviour.during = [&](const std::shared_ptr<Stream>&) {
    const auto sender = participant_->AttachedSenders().back();
    participantThread = std::thread([sender] { sender->SendChannelValue(2, 5); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // room for a send that is not held
  };
  auto installed = FakeStreamUpgrader::Install(std::make_shared<FakeStreamUpgrader>(behaviour));
  auto next = [](FakePeer& peer, std::chrono::milliseconds wait) {
    try {
      return peer.NextFrame(wait);
    } catch (const TimeoutError&) {
      return std::vector<uint8_t>{};
    }
  };

  StartCore();
  ReadOpening();
  peer_.Send(ShortRecord64{10}.ToBytes());
  EXPECT_EQ(next(peer_, FakePeer::kDefaultWait), (std::vector<uint8_t>{0x00, 0x01, 20}));
  peer_.SendShort(78);  // the peer's handshake follows at once
  EXPECT_EQ(next(tlsPeer, std::chrono::milliseconds(5000)), (std::vector<uint8_t>{0xF9, 0x04, 0x01, 0x02, 0x05, 0x00}));
  EXPECT_TRUE(next(peer_, std::chrono::milliseconds(50)).empty()) << "nothing reached the plain stream";
  EXPECT_EQ(failed_->Count(), 0u);

  core_->Close(0);  // lets a send that is still held go
  if (participantThread.joinable()) participantThread.join();
}

TEST_F(ConnectionSessionTest, AFailedHandshakeLeavesTheTransportUnpausedAndIsReportedOnce) {
  auto upgrader = std::make_shared<FakeStreamUpgrader>(
      FakeStreamUpgrader::Behaviour{nullptr, std::make_exception_ptr(IoError("handshake failed")), true, {}});
  auto installed = FakeStreamUpgrader::Install(upgrader);

  StartCore();
  ReadOpening();
  peer_.Send(ShortRecord64{10}.ToBytes());
  EXPECT_EQ(peer_.NextFrame(), (std::vector<uint8_t>{0x00, 0x01, 20}));
  peer_.SendShort(78);  // the peer's handshake follows at once
  ASSERT_TRUE(failed_->WaitFor(1));
  EXPECT_THROW(std::rethrow_exception(failed_->Raised().front().error), IoError);
  EXPECT_EQ(transport_->PauseHistory(), (std::vector<bool>{true, false}));
  EXPECT_EQ(established_->Count(), 0u);

  core_->Close(3);
  EXPECT_EQ(EndCode(), 0);
  EXPECT_EQ(transport_->DisconnectReasons(), std::vector<uint8_t>{3});
  EXPECT_EQ(upgrader->Closes(), 1);
  EXPECT_EQ(failed_->Count(), 1u);
}

TEST_F(ConnectionSessionTest, ASecondUpgradeMessageInTheSameBlockIsRefused) {
  MemoryDuplex tls = MakeMemoryDuplex();
  auto upgrader = std::make_shared<FakeStreamUpgrader>(FakeStreamUpgrader::Behaviour{tls.local, nullptr, true, {}});
  auto installed = FakeStreamUpgrader::Install(upgrader);
  StartCore();
  ReadOpening();
  peer_.Send(ShortRecord64{10}.ToBytes());
  EXPECT_EQ(peer_.NextFrame(), (std::vector<uint8_t>{0x00, 0x01, 20}));
  std::vector<uint8_t> twice = FakePeer::ShortMessage(78);
  const auto again = FakePeer::ShortMessage(78);
  twice.insert(twice.end(), again.begin(), again.end());
  peer_.Send(twice);
  ASSERT_TRUE(failed_->WaitFor(1));
  EXPECT_THROW(std::rethrow_exception(failed_->Raised().front().error), InvalidOperationError);
  EXPECT_EQ(upgrader->Upgrades(), 1);

  // The handshake completed but its block failed, so the switch to the
  // upgraded stream never comes: once the connection has ended, another
  // thread's send must not stay held until someone closes the core.
  const auto sender = core_->Sender();
  auto send = std::async(std::launch::async, [sender] { sender->SendChannelValue(2, 5); });
  peer_.End();
  EXPECT_EQ(EndCode(), static_cast<int32_t>(0xC004C005));
  EXPECT_EQ(send.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the send is still held";
  core_->Close(0);
}

// A handshake that never ends holds the other senders; past the send wait
// limit they give up and the connection fails instead of hanging.
TEST_F(ConnectionSessionTest, AHandshakeThatNeverEndsFailsTheConnectionInsteadOfHoldingItsSenders) {
  core_->SetSendWaitLimit(std::chrono::milliseconds(100));
  std::future<void> send;
  FakeStreamUpgrader::Behaviour behaviour{MakeMemoryDuplex().local, nullptr, true, {}};
  behaviour.during = [&](const std::shared_ptr<Stream>& current) {
    const auto sender = participant_->AttachedSenders().back();
    send = std::async(std::launch::async, [sender] { sender->SendChannelValue(2, 5); });
    // The peer never answers: the handshake ends only when its stream does.
    std::array<uint8_t, 1> answer{};
    if (current->Read(answer) == 0) throw IoError("the handshake's stream ended");
  };
  auto installed = FakeStreamUpgrader::Install(std::make_shared<FakeStreamUpgrader>(behaviour));

  StartCore();
  ReadOpening();
  peer_.Send(ShortRecord64{10}.ToBytes());
  EXPECT_EQ(peer_.NextFrame(), (std::vector<uint8_t>{0x00, 0x01, 20}));
  peer_.SendShort(78);  // the peer's handshake follows at once, and stalls
  ASSERT_TRUE(failed_->WaitFor(1));
  EXPECT_THROW(std::rethrow_exception(failed_->Raised().front().error), TimeoutError);
  EXPECT_EQ(EndCode(), static_cast<int32_t>(0xC004C005));
  EXPECT_EQ(send.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the held send gave up";
  EXPECT_EQ(failed_->Count(), 1u);
}

TEST_F(ConnectionSessionTest, UpgradeMessagesThatAreNotExpectedFail) {
  struct Case {
    const char* what;
    uint8_t mode;
    uint16_t version;
    uint8_t message;
    bool clientException;  // else an invalid-operation failure
  };
  const Case cases[] = {
      {"version below 10", 0, 9, 20, false},
      {"version below 10, handshake start", 0, 9, 78, false},
      {"mode other than 0", 1, 10, 78, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto upgrader = std::make_shared<FakeStreamUpgrader>(FakeStreamUpgrader::Behaviour{});
    auto installed = FakeStreamUpgrader::Install(upgrader);
    core_.reset();
    duplex_ = MakeMemoryDuplex();
    transport_ = std::make_shared<MemoryTransport>(duplex_.local);
    FakePeer peer(duplex_.remote);
    MakeCore(c.mode);
    Prepare();
    StartCore();
    for (int i = 0; i < 4; ++i) peer.NextFrame();
    peer.Send(ShortRecord64{c.version}.ToBytes());
    peer.SendShort(c.message);
    ASSERT_TRUE(failed_->WaitFor(1));
    const auto error = failed_->Raised().front().error;
    if (c.clientException) {
      EXPECT_THROW(std::rethrow_exception(error), ClientException);
    } else {
      EXPECT_THROW(std::rethrow_exception(error), InvalidOperationError);
    }
    EXPECT_EQ(upgrader->Upgrades(), 0) << "no handshake";
    EXPECT_TRUE(transport_->PauseHistory().empty());
  }
}

}  // namespace
}  // namespace korvi
