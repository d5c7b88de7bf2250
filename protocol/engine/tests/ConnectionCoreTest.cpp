#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "client/errors/ClientException.h"
#include "foundation/core/KorviError.h"
#include "foundation/errors/ResultCodes.h"
#include "protocol/engine/tests/ConnectionCoreFixture.h"

namespace korvi {
namespace {

TEST_F(ConnectionCoreTest, ImmediateEndOfStreamReportsConnectionEnded) {
  StartCore();
  peer_.End();
  EXPECT_EQ(EndCode(), result_code::kConnectionEnded);
  EXPECT_EQ(failed_->Count(), 0u);
}

TEST_F(ConnectionCoreTest, OwnCloseReportsZeroAndDisconnectsOnce) {
  StartCore();
  ReadOpening();
  core_->Close(7);
  core_->Close(8);
  EXPECT_EQ(EndCode(), 0);
  EXPECT_EQ(transport_->DisconnectReasons(), std::vector<uint8_t>{7});
  EXPECT_EQ(failed_->Count(), 0u);
}

TEST_F(ConnectionCoreTest, SecondStartWhileRunningIsRefused) {
  StartCore();
  ReadOpening();
  auto other = std::make_shared<MemoryTransport>(MakeMemoryDuplex().local);
  EXPECT_THROW(core_->Start(other, TransportKind::WebSocket, "host.example", 443, {}), InvalidOperationError);
  EXPECT_THROW(core_->AttachTransport(other), InvalidOperationError);
  core_->Close(3);
  EXPECT_EQ(EndCode(), 0);
  EXPECT_EQ(transport_->DisconnectReasons(), std::vector<uint8_t>{3});  // the first transport stayed
  EXPECT_TRUE(other->DisconnectReasons().empty());
}

TEST_F(ConnectionCoreTest, CloseBeforeStartTouchesNoTransport) {
  core_->Close(1);
  EXPECT_TRUE(core_->IsClosed());
  EXPECT_TRUE(transport_->DisconnectReasons().empty());
}

TEST_F(ConnectionCoreTest, PeerReasonIsTheEndCode) {
  EventRecorder<PeerReasonArgs> reasons(core_->PeerReasonReceived);
  StartCore();
  ReadOpening();
  peer_.Send(ShortRecord6{5}.ToBytes());
  ASSERT_TRUE(reasons.WaitFor(1));
  EXPECT_EQ(reasons.Raised()[0].reason, 5);
  peer_.End();
  EXPECT_EQ(EndCode(), 5);
}

TEST_F(ConnectionCoreTest, PeerReasonIsKeptAfterOwnClose) {
  EventRecorder<PeerReasonArgs> reasons(core_->PeerReasonReceived);
  StartCore();
  ReadOpening();
  peer_.Send(ShortRecord6{9}.ToBytes());
  ASSERT_TRUE(reasons.WaitFor(1));
  core_->Close(0);
  EXPECT_EQ(EndCode(), 9);
}

TEST_F(ConnectionCoreTest, ProcessingFailureIsReportedOnceAndLaterBlocksAreDropped) {
  EventRecorder<PeerReasonArgs> reasons(core_->PeerReasonReceived);
  StartCore();
  ReadOpening();
  // A short message whose length byte leaves no room for its code.
  peer_.Send(std::vector<uint8_t>{0x00, 0x00});
  ASSERT_TRUE(failed_->WaitFor(1));
  EXPECT_THROW(std::rethrow_exception(failed_->Raised()[0].error), ProtocolException);

  // Read and dropped: neither a second failure nor the reason gets through.
  peer_.Send(std::vector<uint8_t>{0x00, 0x00});
  peer_.Send(ShortRecord6{5}.ToBytes());
  peer_.End();
  EXPECT_EQ(EndCode(), result_code::kConnectionEnded);
  EXPECT_EQ(failed_->Count(), 1u);
  EXPECT_EQ(reasons.Count(), 0u);
}

TEST_F(ConnectionCoreTest, ConnectFailureIsReportedWithoutEndReport) {
  EventRecorder<StatusChangedArgs> statuses(core_->StatusChanged);
  transport_->SetConnectBehaviour({3, 4}, std::make_exception_ptr(IoError("connection refused")));
  StartCore();
  ASSERT_TRUE(failed_->WaitFor(1));
  EXPECT_THROW(std::rethrow_exception(failed_->Raised()[0].error), IoError);

  core_.reset();  // joins the worker: whatever it was going to raise, it has
  EXPECT_EQ(ended_->Count(), 0u);
  ASSERT_EQ(statuses.Count(), 2u);
  EXPECT_EQ(statuses.Raised()[0].status, 3);
  EXPECT_EQ(statuses.Raised()[1].status, 4);
}

TEST_F(ConnectionCoreTest, FailingEndReportSubscriberIsReportedAsFailure) {
  auto throwing = core_->Disconnected.Subscribe([](const DisconnectedArgs&) { throw std::runtime_error("x"); });
  StartCore();
  peer_.End();
  ASSERT_TRUE(failed_->WaitFor(1));
  EXPECT_THROW(std::rethrow_exception(failed_->Raised()[0].error), std::runtime_error);
}

TEST_F(ConnectionCoreTest, NewSessionReportsFailureAgain) {
  peer_.Send(std::vector<uint8_t>{0x00, 0x00});
  StartCore();
  ASSERT_TRUE(failed_->WaitFor(1));
  peer_.End();
  ASSERT_TRUE(ended_->WaitFor(1));

  auto second = MakeMemoryDuplex();
  FakePeer secondPeer(second.remote);
  secondPeer.Send(std::vector<uint8_t>{0x00, 0x00});
  core_->Start(std::make_shared<MemoryTransport>(second.local), TransportKind::WebSocket, "host.example", 443, {});
  EXPECT_TRUE(failed_->WaitFor(2));
  secondPeer.End();
  EXPECT_TRUE(ended_->WaitFor(2));
}

// Holds the worker inside the failure report of the first session, between the
// end of that session and its report, until the test has started the next one
// (or a bound has passed, for a Start that waits for the old worker).
class FailureReportGate final : public ILogSink {
 public:
  void Error(std::string_view, int32_t, std::string_view, LogArgs) override {}
  void Info(std::string_view, int32_t, std::string_view, LogArgs) override {}
  void Warning(std::string_view, int32_t, std::string_view, LogArgs) override {}
  void Exception(std::string_view, int32_t, const std::exception&) override {}
  void Debug(std::string_view, int32_t, std::string_view format, LogArgs) override {
    // The core's first line of its failure report (after the owner prefix).
    if (!format.ends_with(": failure: {0}")) return;
    std::unique_lock lock(mutex_);
    if (reached_) return;
    reached_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::milliseconds(500), [&] { return opened_; });
  }
  bool WaitReached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return reached_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    opened_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool opened_ = false;
};

TEST_F(ConnectionCoreTest, RestartRightAfterAFailureStillReportsTheNextSessionsFailure) {
  auto gate = std::make_shared<FailureReportGate>();
  struct SinkScope {
    std::shared_ptr<ILogSink> previous = Logger::Sink();
    explicit SinkScope(std::shared_ptr<ILogSink> sink) {
      Logger::SetSink(std::move(sink));
      Logger::SetLevel(kLogDebug);
      Logger::SetModuleMask(~uint64_t{0});
    }
    ~SinkScope() {
      Logger::SetLevel(kLogNone);
      Logger::SetModuleMask(0);
      Logger::SetSink(previous);
    }
  } scope(gate);
  transport_->SetConnectBehaviour({}, std::make_exception_ptr(IoError("refused")));
  StartCore();
  ASSERT_TRUE(gate->WaitReached());

  auto second = std::make_shared<MemoryTransport>(MakeMemoryDuplex().local);
  second->SetConnectBehaviour({}, std::make_exception_ptr(IoError("refused again")));
  core_->Start(second, TransportKind::WebSocket, "host.example", 443, {});
  gate->Open();

  EXPECT_TRUE(failed_->WaitFor(2)) << "the old session's report used up the new session's";
  core_.reset();  // joins the worker while the gate is still the sink
}

struct BadStart {
  const char* name;
  std::function<void(ConnectionCore&)> spoil;
  bool nullTransport = false;
};

class ConnectionCoreStartTest : public ConnectionCoreTest, public ::testing::WithParamInterface<BadStart> {};

TEST_P(ConnectionCoreStartTest, RefusesBadArgumentAndStoresNothing) {
  const BadStart& bad = GetParam();
  if (bad.spoil) bad.spoil(*core_);
  const auto transport = bad.nullTransport ? nullptr : transport_;
  EXPECT_THROW(core_->Start(transport, TransportKind::Tls, "host.example", 443, {}), InvalidArgumentError);
  EXPECT_EQ(core_->Kind(), TransportKind::WebSocket);
  core_->Close(0);
  core_.reset();
  EXPECT_EQ(transport_->ConnectCount(), 0);
  EXPECT_TRUE(transport_->DisconnectReasons().empty());
}

INSTANTIATE_TEST_SUITE_P(
    EachArgument, ConnectionCoreStartTest,
    ::testing::Values(BadStart{"NullTransport", nullptr, true},
                      BadStart{"EmptySessionId", [](ConnectionCore& c) { c.SetSessionId(Guid{}); }},
                      BadStart{"EmptySessionText", [](ConnectionCore& c) { c.SetSessionText(""); }},
                      BadStart{"EmptyClientName", [](ConnectionCore& c) { c.SetClientName(""); }}),
    [](const ::testing::TestParamInfo<BadStart>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvi
