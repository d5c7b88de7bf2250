// The engine's notifications after the sign-in, sent by the test host as
// real messages: each reaches the owner's event and the host member the
// connection's table names, and a host that does not want the extended
// notifications gets none of them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "testsupport/ConnectionTestKit.h"
#include "foundation/clienterrors/ClientException.h"
#include "foundation/text/GuidText.h"
#include "protocol/wire/ChannelMessages.h"
#include "protocol/wire/FrameLayer.h"
#include "protocol/wire/ShortMessages.h"
#include "testsupport/EventRecorder.h"

namespace korvi {
namespace {

// Writes each host call as one line.
class RecordingHost : public IConnectionHost, public IConnectionHostEvents {
 public:
  explicit RecordingHost(bool extended) : extended_(extended) {}

  void OnHostValueA(const Guid&) override { Add("host value A"); }
  void OnHostValueB(const Guid&) override { Add("host value B"); }
  void OnWideValue(int64_t value, bool second) override {
    Add("wide " + std::to_string(value) + (second ? " second" : " first"));
  }
  std::shared_ptr<IChannelHandler> ChannelHandler() override { return nullptr; }
  std::shared_ptr<IChannelSource> ChannelSource() override { return nullptr; }
  bool WantsExtendedNotifications() override { return extended_; }
  Reference ExtendedHost() override { return {}; }
  uint16_t SessionKind() override { return 0; }
  std::string ConnectArgument() override { return {}; }
  void OnPeerRecord(uint32_t number, uint16_t code, const Reference&) override {
    Add("peer record " + std::to_string(number) + " " + std::to_string(code));
  }
  void OnChannelReady(const Reference&) override { Add("channel ready"); }
  void OnSessionReady(const Reference&) override { Add("session ready"); }

  void OnValueA(uint32_t value) override { Add("value A " + std::to_string(value)); }
  void OnNotice() override { Add("notice"); }
  void OnValueB(uint32_t value) override { Add("value B " + std::to_string(value)); }
  void OnValueC(uint32_t value) override { Add("value C " + std::to_string(value)); }
  void OnId(const Guid& id) override { Add("id " + GuidToText(id)); }
  void OnValue(int64_t value) override { Add("value " + std::to_string(value)); }

  // Waits until a line starting with `prefix` has been written.
  bool WaitForLine(const std::string& prefix) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, std::chrono::seconds(10), [&] { return Has(prefix); });
  }
  bool HasLine(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    return Has(prefix);
  }

 private:
  void Add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    wake_.notify_all();
  }
  bool Has(const std::string& prefix) const {
    for (const auto& line : lines_)
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }

  bool extended_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::string> lines_;
};

const Guid kId = ParseGuid("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");

class ClientConnectionNotificationsTest : public ::testing::TestWithParam<bool> {
 protected:
  ClientConnectionNotificationsTest() : host_(GetParam()) {
    registry_.RegisterTransport(4, factory_);
    connection_ = std::make_unique<ClientConnection>(ConnectionOptions{}, &registry_);
    connection_->SetCoreCodes({99});
    connection_->SetSecurity(testing::NewSignInSecurity());
    connection_->Initialize(&host_);
  }

  // Online, with the host's side of the connection.
  testing::TestHostConnection* GoOnline() {
    EventRecorder<EmptyEventArgs> connected(connection_->Connected);
    connection_->Connect("tls", "host.example", 2303, account_.SignInName(), account_.Password, "session", "");
    if (!connected.WaitFor(1)) return nullptr;
    return factory_->LatestHost();
  }

  testing::ConnectionEnvironment environment_;
  testing::TestHostAccount account_;
  std::shared_ptr<testing::MemoryHostFactory> factory_ = std::make_shared<testing::MemoryHostFactory>(account_);
  TransportRegistry registry_;
  RecordingHost host_;
  std::unique_ptr<ClientConnection> connection_;
};

TEST_P(ClientConnectionNotificationsTest, EachMessageReachesItsEventAndHostMember) {
  const bool extended = GetParam();
  EventRecorder<OptionalIdEventArgs> ids(connection_->IdOrValueReceived);
  EventRecorder<ChunkHolder> chunks(connection_->ChunkReceived);
  testing::TestHostConnection* side = GoOnline();
  ASSERT_NE(side, nullptr);
  // The session information's identities reached the host before online.
  EXPECT_TRUE(host_.HasLine("host value A"));
  EXPECT_TRUE(host_.HasLine("host value B"));

  side->SendFrame(ChannelRecord160{2, 77}.ToBytes());
  side->SendFrame(ChannelRecord161{2, kId}.ToBytes());
  ASSERT_TRUE(ids.WaitFor(2));
  EXPECT_FALSE(ids.Raised()[0].HasId);
  EXPECT_EQ(ids.Raised()[0].Value, 77);
  EXPECT_TRUE(ids.Raised()[1].HasId);
  EXPECT_EQ(ids.Raised()[1].Id, kId);

  side->SendFrame(ChannelRecord129{2, {7, 8, 9}}.ToBytes());
  ASSERT_TRUE(chunks.WaitFor(1));
  const ChunkHolder chunk = chunks.Raised()[0];
  EXPECT_EQ(chunk.Kind, ChannelRecord129::kCode);
  EXPECT_EQ(chunk.Flag, 7);
  EXPECT_EQ(chunk.Data[2], 9);
  EXPECT_EQ(chunk.Data[3], 0);

  // The wide value's number picks the host's flag; any other number reaches nobody.
  side->SendFrame(ShortRecord73{3, 555}.ToBytes());
  side->SendFrame(ShortRecord73{2, 1234}.ToBytes());
  side->SendFrame(ShortRecord73{1, 99}.ToBytes());
  ASSERT_TRUE(host_.WaitForLine("wide 99 first"));
  EXPECT_TRUE(host_.HasLine("wide 1234 second"));
  EXPECT_FALSE(host_.HasLine("wide 555"));

  // The extended notifications go to the host only when it wants them; the
  // owner's event is raised either way (it was waited for above).
  side->SendFrame(TwoByteRecord{frame_byte::kTwoByteFD, 9}.ToBytes());
  side->SendFrame(ChannelRecord160{2, 78}.ToBytes());
  ASSERT_TRUE(ids.WaitFor(3));
  EXPECT_EQ(host_.HasLine("value B 9"), extended);
  EXPECT_EQ(host_.HasLine("value 77"), extended);
  EXPECT_EQ(host_.HasLine("id " + GuidToText(kId)), extended);
}

TEST_P(ClientConnectionNotificationsTest, EngineQueriesAndRefreshNeedARunningEngine) {
  EXPECT_THROW(connection_->RefreshHostChannels(), StateException);
  EXPECT_THROW(connection_->EngineIdA(), StateException);
  EXPECT_THROW(connection_->EngineFlag(), StateException);
  ASSERT_NE(GoOnline(), nullptr);
  EXPECT_NO_THROW(connection_->RefreshHostChannels());
  EXPECT_EQ(connection_->EngineIdA(), Guid{});  // the test host announces empty identities
  EXPECT_FALSE(connection_->EngineFlag());
}

INSTANTIATE_TEST_SUITE_P(Hosts, ClientConnectionNotificationsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Extended" : "Plain"; });

}  // namespace
}  // namespace korvi
