// The remote client without a connection: its construction rules, the two
// ready signals, the receive side (dropped early data, reopening), and the
// commands through a recording sender.
#include <gtest/gtest.h>

#include <zlib.h>

#include "foundation/clienterrors/ClientException.h"
#include "client/sessions/RemoteClient.h"
#include "client/sessions/RemoteClientWire.h"
#include "testsupport/ClientSessionTestKit.h"
#include "foundation/core/KorviError.h"
#include "testsupport/EventRecorder.h"
#include "testsupport/RecordingChannelSender.h"
#include "testsupport/RecordingLogSink.h"

namespace korvi {
namespace {

// compressBound gives the worst-case size, so the buffer always suffices. compress then writes the
// real length into size, and the buffer is cut to it so that no padding reaches the client.
std::vector<uint8_t> Compress(std::string_view text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::vector<uint8_t> out(size);
  compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
  out.resize(size);
  return out;
}

// One Read may return less than was asked for, so the loop asks only for what is left: with count
// 8 and a first read of 5 bytes, the next asks for 3. A read of 0 is the end of the stream and
// gives a shorter text.
std::string ReadSome(Stream& stream, std::size_t count) {
  std::string text;
  std::vector<uint8_t> buffer(count);
  while (text.size() < count) {
    const std::size_t n = stream.Read(std::span(buffer).first(count - text.size()));
    if (n == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), n);
  }
  return text;
}

// Only a view of the text, which must live as long as the span is used; the tests pass string
// literals.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class RemoteClientTest : public ::testing::Test {
 protected:
  // Passes no security object, which the constructor accepts only while a security provider is
  // set. The client writes into sender_, so a test can check what was sent and in which order.
  std::shared_ptr<RemoteClient> NewClient(bool serviceMode = false) {
    auto client = std::make_shared<RemoteClient>(serviceMode, nullptr, false, true);
    client->AttachSender(sender_);
    return client;
  }
  // Gives both signals that a client outside service mode needs. In service mode they are not
  // enough, since a service must be selected too.
  static void MakeReady(RemoteClient& client) {
    client.OnSessionReady({});
    client.ServiceReady({});
  }

  testing::ScopedLogCapture capture_;
  testing::RemoteClientProviders providers_;
  std::shared_ptr<RecordingChannelSender> sender_ = std::make_shared<RecordingChannelSender>();
};

TEST_F(RemoteClientTest, ConstructionNeedsASecurityObjectThenAnOptionProvider) {
  RemoteClient::SetSecurityProvider(nullptr);
  EXPECT_THROW(RemoteClient(false, nullptr, false, false), ClientException);
  RemoteClient::SetOptionProvider(nullptr);
  // With a security object of its own, the client gets past the first check, so the missing option
  // provider is what makes this construction fail.
  auto security = testing::HandshakeSecurityFactory().Create();
  EXPECT_THROW(RemoteClient(false, security, false, false), ClientException);
}

TEST_F(RemoteClientTest, DataBeforeReadyIsDroppedAndCounted) {
  auto client = NewClient();
  // The channel is already open here, so it is the missing ready state that causes the drop.
  client->OnChannelOpened(ChannelOpenMessage{0, ChannelEncoding::Plain, 0});
  client->Receive(Bytes("early"));
  EXPECT_EQ(client->ReceiveStream(), nullptr);
  // Counts calls to Receive, not bytes: the five bytes of "early" are one chunk.
  EXPECT_EQ(client->DroppedChunks(), 1);
  bool logged = false;
  for (const auto& line : capture_.Records())
    if (line.message.find("dropped 5 bytes") != std::string::npos) logged = true;
  EXPECT_TRUE(logged);

  // Attached only after the drop, so the count below covers the time from here on. The text read
  // at the end holds only "late", so the early bytes were not kept and delivered afterwards.
  EventRecorder<EmptyEventArgs> created(client->Notice3);
  MakeReady(*client);
  ASSERT_EQ(client->State(), RemoteClient::kReady);
  client->Receive(Bytes("late"));
  ASSERT_NE(client->ReceiveStream(), nullptr);
  EXPECT_EQ(created.Count(), 1u);
  EXPECT_EQ(ReadSome(*client->ReceiveStream(), 4), "late");
}

TEST_F(RemoteClientTest, ReadyNeedsBothSignalsAndHappensOnce) {
  auto client = NewClient();
  EventRecorder<EmptyEventArgs> ready(client->Notice4);
  client->OnSessionReady({});
  EXPECT_EQ(client->State(), RemoteClient::kIdle);
  client->ServiceReady({});
  // Both signals are repeated once the client is ready; neither the event nor the session kind may
  // go out again.
  client->ServiceReady({});
  client->OnSessionReady({});
  EXPECT_EQ(client->State(), RemoteClient::kReady);
  EXPECT_EQ(ready.Count(), 1u);
  // Not in service mode and not an extended connect: the session kind goes out once.
  std::size_t kinds = 0;
  for (const auto& op : sender_->Ops()) kinds += op == "SendValueAndText";
  EXPECT_EQ(kinds, 1u);
}

TEST_F(RemoteClientTest, ServiceModeWithoutSelectionNeverGetsReady) {
  auto client = NewClient(true);
  client->ServiceReady({});
  // Given twice to show that repeating a signal does not stand in for the missing service
  // selection.
  client->OnSessionReady({});
  client->OnSessionReady({});
  EXPECT_NE(client->State(), RemoteClient::kReady);
  EXPECT_TRUE(sender_->Ops().empty());
}

TEST_F(RemoteClientTest, ReopeningStartsANewReceiveSideThatFollowsTheNewEncoding) {
  auto client = NewClient();
  client->OnChannelOpened(ChannelOpenMessage{0, ChannelEncoding::Plain, 0});
  MakeReady(*client);
  client->Receive(Bytes("plain"));
  // Holding the pointer keeps the first stream readable after the client has let go of it, which
  // the end-of-stream check below needs.
  const auto first = client->ReceiveStream();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ReadSome(*first, 5), "plain");

  client->OnChannelOpened(ChannelOpenMessage{0, ChannelEncoding::Zlib, 9});
  // Opening alone makes no stream; the next one appears when the first data for the new encoding
  // arrives.
  EXPECT_EQ(client->ReceiveStream(), nullptr);
  // The old stream ends: its reader sees the end, not the new bytes.
  std::array<uint8_t, 4> rest{};
  EXPECT_EQ(first->Read(rest), 0u);

  client->Receive(Compress("inflated"));
  const auto second = client->ReceiveStream();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(ReadSome(*second, 8), "inflated");
}

TEST_F(RemoteClientTest, AnUnknownEncodingIsAProtocolFailure) {
  auto client = NewClient();
  // The cast makes an enum value the client does not accept, as a peer could send it.
  EXPECT_THROW(client->OnChannelOpened(ChannelOpenMessage{0, static_cast<ChannelEncoding>(1), 0}), ProtocolException);
}

TEST_F(RemoteClientTest, TripleWithFewerThanFourValuesSendsNothing) {
  auto client = NewClient();
  const std::vector<uint16_t> three{1, 2, 3};
  // The length is checked before anything goes to the sender, so a refused call leaves no partial
  // message.
  EXPECT_THROW(client->SendTriple(7, 8, three), InvalidArgumentError);
  EXPECT_TRUE(sender_->Ops().empty());
  // Five values pass, so four is a minimum and not an exact count.
  const std::vector<uint16_t> five{1, 2, 3, 4, 5};
  client->SendTriple(7, 8, five);
  ASSERT_EQ(sender_->Ops().size(), 1u);
  EXPECT_EQ(sender_->Ops()[0], "SendValuesAndWords");
}

TEST_F(RemoteClientTest, ChannelRequestsWaitForChannelReadyAndASender) {
  // Built without NewClient so that no sender is attached at first. The requests report false
  // instead of throwing.
  auto client = std::make_shared<RemoteClient>(false, nullptr, false, false);
  EXPECT_FALSE(client->SendChannelOption());
  EXPECT_FALSE(client->OpenChannel());
  EXPECT_FALSE(client->SendShortValue(3));
  client->AttachSender(sender_);
  // Now the sender is there but the channel is not ready, which shows that each condition is
  // needed on its own.
  EXPECT_FALSE(client->SendChannelOption());
  EventRecorder<EmptyEventArgs> channelReady(client->Notice1);
  client->OnChannelReady({});
  client->OnChannelReady({});
  EXPECT_EQ(channelReady.Count(), 1u);
  EXPECT_TRUE(client->SendChannelOption());
  EXPECT_TRUE(client->OpenChannel());
  const auto ops = sender_->Ops();
  // Two calls make three sends, and the open request must come last.
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0], "SendChannelValue");
  EXPECT_EQ(ops[1], "SendChannelNotice1");
  EXPECT_EQ(ops[2], "SendChannelOpen");
}

TEST_F(RemoteClientTest, ChannelOptionMustMatchTheProposal) {
  auto client = NewClient();
  // The test proposes no option itself; 0 is accepted and 5 is refused as a protocol failure.
  EXPECT_NO_THROW(client->OnChannelOption(0));
  EXPECT_THROW(client->OnChannelOption(5), ProtocolException);
}

TEST_F(RemoteClientTest, SelectServiceInServiceModeNeedsTheServiceOffered) {
  auto client = NewClient(true);
  EventRecorder<ConnectionEventArgs> failed(client->Failed);
  // The refusal arrives through the Failed event and the state, not as an exception.
  client->SelectService("FileClient");
  EXPECT_EQ(failed.Count(), 1u);
  EXPECT_EQ(client->State(), RemoteClient::kDisconnecting);
}

TEST_F(RemoteClientTest, SendStreamIsCompressedIntoTheSendPipe) {
  auto client = NewClient();
  // The send side is made before the connect fails on its unknown scheme.
  EXPECT_THROW(client->ConnectWithOptions("gopher", 0, "Console", "h", "", "", 3, 4, 0, nullptr), ClientException);
  ASSERT_NE(client->SendStream(), nullptr);
  client->SendStream()->Write(Bytes("hello, host"));
  // The compressor may hold back such a short text; the flush pushes it into the pipe, so the read
  // below has the whole message.
  client->SendStream()->Flush();
  const auto pipe = client->GetStream();
  std::vector<uint8_t> compressed(256);
  const std::size_t n = pipe->Read(compressed);
  std::vector<uint8_t> plain(64);
  z_stream zs{};
  ASSERT_EQ(inflateInit(&zs), Z_OK);
  zs.next_in = compressed.data();
  zs.avail_in = static_cast<uInt>(n);
  zs.next_out = plain.data();
  zs.avail_out = static_cast<uInt>(plain.size());
  // The sender has only flushed its stream, not finished it, so Z_SYNC_FLUSH asks for whatever can
  // be decoded so far instead of expecting an end marker.
  inflate(&zs, Z_SYNC_FLUSH);
  // avail_out counts the unused room: the 11 characters leave 53 of 64 bytes, and 64 - 53 = 11.
  const std::size_t produced = plain.size() - zs.avail_out;
  inflateEnd(&zs);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.data()), produced), "hello, host");
}

}  // namespace
}  // namespace korvi
