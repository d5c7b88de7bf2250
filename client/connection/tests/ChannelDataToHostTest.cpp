// Channel data from the owner to the host through the whole connection: the
// owner writes into its channel's pipe, the core's pump sends it as data
// chunks over TLS on loopback, and the test host counts what arrives and sums
// it into a checksum. Every byte written must arrive once, in order: rounds of
// 64 KiB, sizes just around the chunk, the pipe's ring and one TLS record,
// and bursts of small writes, each round waited for or all written back to
// back.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "testsupport/ConnectionTestKit.h"
#include "protocol/streams/BlockingPipeStream.h"
#include "protocol/wire/ChannelMessages.h"
#include "testsupport/EventRecorder.h"
#include "testsupport/FakeChannelParticipant.h"
#include "testsupport/TlsTestHost.h"
#include "transports/tls/TlsClientConnection.h"

namespace korvi {
namespace {

// A channel of the owner's, other than the sign-in's.
constexpr uint8_t kDataChannel = 3;
// The ring of the owner's pipe, as the session's own pipes have it.
constexpr int32_t kPipeBytes = 4096;
// How long one round may take to arrive, even under a sanitizer.
constexpr std::chrono::seconds kRoundWait{60};

// The owner of the connection: one participant both takes the channel's data
// and gives its outgoing stream, the pipe the test writes into.
class PipeOwner : public IConnectionHost {
 public:
  PipeOwner() { participant->SetStream(pipe); }

  void OnHostValueA(const Guid&) override {}
  void OnHostValueB(const Guid&) override {}
  void OnWideValue(int64_t, bool) override {}
  std::shared_ptr<IChannelHandler> ChannelHandler() override { return participant; }
  std::shared_ptr<IChannelSource> ChannelSource() override { return participant; }
  bool WantsExtendedNotifications() override { return false; }
  Reference ExtendedHost() override { return {}; }
  uint16_t SessionKind() override { return 0; }
  std::string ConnectArgument() override { return {}; }
  void OnPeerRecord(uint32_t, uint16_t, const Reference&) override {}
  void OnChannelReady(const Reference&) override {}
  void OnSessionReady(const Reference&) override {}

  std::shared_ptr<BlockingPipeStream> pipe = std::make_shared<BlockingPipeStream>(kPipeBytes);
  std::shared_ptr<FakeChannelParticipant> participant = std::make_shared<FakeChannelParticipant>(kDataChannel);
};

struct Case {
  std::string name;
  std::vector<std::size_t> writes;  // the sizes of the owner's writes, in order
  bool waitEachWrite;               // wait for each write to arrive before the next
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::vector<std::size_t> Repeat(std::size_t size, std::size_t times) { return std::vector<std::size_t>(times, size); }

// Sizes one byte either side of a chunk, the pipe's ring, one TLS record and
// the pump's gathered write, and a few with no relation to any of them.
const std::vector<std::size_t> kOddSizes = {1,     239,   240,   241,   4095,  4096,  4097,  16383, 16384,
                                            16385, 16449, 65535, 65537, 100003, 7,    3,     131071, 509};

const Case kCases[] = {
    {"RoundsOf64KiBEachWaitedFor", Repeat(65536, 48), true},
    {"RoundsOf64KiBBackToBack", Repeat(65536, 48), false},
    {"OddSizesEachWaitedFor", kOddSizes, true},
    {"OddSizesBackToBack", kOddSizes, false},
    {"SmallWritesBackToBack", Repeat(7, 3000), false},
};

class ChannelDataToHostTest : public ::testing::TestWithParam<Case> {
 protected:
  ChannelDataToHostTest() {
    registry_.RegisterTransport(4, std::make_shared<TlsTransportFactory>());
    connection_ = std::make_unique<ClientConnection>(ConnectionOptions{}, &registry_);
    connection_->Initialize(&owner_);
    connection_->SetCoreCodes({99});
    connection_->SetSecurity(testing::NewSignInSecurity());
    connection_->SetAcceptAnyCertificate(true);
  }
  ~ChannelDataToHostTest() override {
    owner_.pipe->Close();
    connection_->Close(false, false);
    connection_.reset();
  }

  testing::ConnectionEnvironment environment_;
  testing::TestHostAccount account_;
  testing::TlsTestHost host_{TestCertificates::SelfSigned({"127.0.0.1", {"localhost"}, {"127.0.0.1"}}), account_};
  TransportRegistry registry_;
  PipeOwner owner_;
  std::unique_ptr<ClientConnection> connection_;
};

TEST_P(ChannelDataToHostTest, EveryByteArrivesOnceAndInOrder) {
  const Case& c = GetParam();
  EventRecorder<EmptyEventArgs> connected(connection_->Connected);
  connection_->Connect("tls", "127.0.0.1", host_.Port(), account_.SignInName(), account_.Password, "session", "");
  ASSERT_TRUE(connected.WaitFor(1));
  testing::TestHostConnection* side = host_.WaitForConnection(0);
  ASSERT_NE(side, nullptr);
  // The host asks for the channel as soon as the client is online, as a host
  // does: the client's first data may then reach it before its sign-in task
  // has even recorded how the sign-in went.
  side->SendFrame(ChannelRecord4{{kDataChannel, testing::TestHostConnection::kChannelRequestValue}}.ToBytes());
  ASSERT_TRUE(owner_.participant->WaitForCall("GetStream"));

  std::size_t sent = 0;
  uint32_t checksum = 1;
  uint8_t next = 0;
  for (std::size_t i = 0; i < c.writes.size(); ++i) {
    // Counting bytes: a byte lost, repeated or moved changes the host's checksum.
    std::vector<uint8_t> bytes(c.writes[i]);
    for (uint8_t& b : bytes) b = next++ * 7 + 3;
    ++next;
    owner_.pipe->Write(bytes);
    sent += bytes.size();
    checksum = static_cast<uint32_t>(::adler32(checksum, bytes.data(), static_cast<uInt>(bytes.size())));
    if (c.waitEachWrite) {
      ASSERT_TRUE(side->WaitForClientDataBytes(sent, kRoundWait))
          << "write " << i << " of " << bytes.size() << " bytes: the host has " << side->ClientDataSoFar().bytes
          << " of " << sent << ", " << owner_.pipe->Length() << " still in the pipe";
    }
  }
  ASSERT_TRUE(side->WaitForClientDataBytes(sent, kRoundWait))
      << "the host has " << side->ClientDataSoFar().bytes << " of " << sent << ", " << owner_.pipe->Length()
      << " still in the pipe";
  // Nothing more than was written comes after it.
  owner_.pipe->Flush();
  connection_->Close(false, false);
  ASSERT_TRUE(side->WaitForClientEnd());
  const auto outcome = side->WaitForOutcome();
  ASSERT_TRUE(outcome && outcome->SignedIn);
  const testing::TestHostConnection::ClientData arrived = side->ClientDataSoFar();
  EXPECT_EQ(arrived.bytes, sent);
  EXPECT_EQ(arrived.checksum, checksum);
}

INSTANTIATE_TEST_SUITE_P(Writes, ChannelDataToHostTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace korvi
