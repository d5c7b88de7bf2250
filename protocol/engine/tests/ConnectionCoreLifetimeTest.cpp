// The owner destroys the core from inside its own events, as a client does
// when it drops a failed connection: the core must close, raise nothing more,
// and be freed only once its worker no longer uses it (the sanitizers judge).
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "foundation/core/KorviError.h"
#include "testsupport/ConnectionCoreFixture.h"
#include "protocol/wire/ChannelMessages.h"
#include "testsupport/FakeChannelParticipant.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;

class ConnectionCoreLifetimeTest : public ConnectionCoreTest {
 protected:
  void SetUp() override {
    ConnectionCoreTest::SetUp();
    // The core holds the only reference: its release tells that the core was freed.
    std::shared_ptr<FakeChannelParticipant> participant(new FakeChannelParticipant(2), [this](FakeChannelParticipant* p) {
      delete p;
      freed_.set_value();
    });
    participant_ = participant.get();
    core_->RegisterChannelHandler(participant);
    core_->RegisterChannel(participant);
    // From here on only the event handler and the test's own thread before
    // the start touch the owner's pointer.
    owner_ = std::move(core_);
  }

  void TearDown() override {
    owner_.reset();
    ConnectionCoreTest::TearDown();
  }

  void Start() { owner_->Start(transport_, TransportKind::WebSocket, "host.example", 443, {}); }

  // Subscribes a handler that deletes the core, and tells when it has.
  template <class Args>
  std::future<void> DeleteCoreOn(Event<Args>& event) {
    subscription_ = event.Subscribe([this](const Args&) {
      owner_.reset();
      deleted_.set_value();
    });
    return deleted_.get_future();
  }

  bool CoreFreed() { return freed_future_.wait_for(10s) == std::future_status::ready; }

  void EstablishSession() {
    ShortRecord18 host;
    host.firstId = SequentialGuid();
    host.text = "host";
    peer_.Send(ShortRecord64{9}.ToBytes());
    peer_.Send(ShortRecord15(1).ToBytes());
    peer_.Send(host.ToBytes());
  }

  std::unique_ptr<ConnectionCore> owner_;
  FakeChannelParticipant* participant_ = nullptr;  // alive until the core is freed
  Subscription subscription_;
  std::promise<void> deleted_;
  std::promise<void> freed_;
  std::future<void> freed_future_ = freed_.get_future();
};

TEST_F(ConnectionCoreLifetimeTest, DeletingTheCoreFromAFailureReportAfterAProcessingFailure) {
  auto deleted = DeleteCoreOn(owner_->ConnectionFailed);
  Start();
  ReadOpening();
  peer_.Send(std::vector<uint8_t>{0x00, 0x00});  // a block the receiver cannot process
  ASSERT_EQ(deleted.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(CoreFreed()) << "the worker frees the core it was let go of";
  EXPECT_EQ(transport_->DisconnectReasons(), std::vector<uint8_t>{0}) << "deleting closes the connection";
  EXPECT_EQ(ended_->Count(), 0u) << "nothing is raised once the owner has deleted the core";
}

TEST_F(ConnectionCoreLifetimeTest, DeletingTheCoreWhenTheSessionIsEstablished) {
  auto deleted = DeleteCoreOn(owner_->SessionEstablished);
  Start();
  ReadOpening();
  // Held until the session is established, then opened by the readiness check
  // right after the event that deleted the core.
  peer_.Send(ChannelRecord4{{2, 7}}.ToBytes());
  EstablishSession();
  ASSERT_EQ(deleted.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(CoreFreed());
  EXPECT_EQ(transport_->DisconnectReasons(), std::vector<uint8_t>{0});
  EXPECT_EQ(ended_->Count(), 0u);
  EXPECT_EQ(failed_->Count(), 0u);
}

TEST_F(ConnectionCoreLifetimeTest, DeletingTheCoreFromAPumpFailureWhileTheWorkerRuns) {
  auto deleted = DeleteCoreOn(owner_->ConnectionFailed);
  Start();
  ReadOpening();
  EstablishSession();
  peer_.Send(ChannelRecord4{{2, 1}}.ToBytes());
  ASSERT_TRUE(participant_->WaitForCall("Open 1"));
  participant_->Outgoing()->PushFailure(std::make_exception_ptr(IoError("participant broke")));
  ASSERT_EQ(deleted.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(CoreFreed());
  EXPECT_EQ(transport_->DisconnectReasons(), std::vector<uint8_t>{0});
}

}  // namespace
}  // namespace korvi
