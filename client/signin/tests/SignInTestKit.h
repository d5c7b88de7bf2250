// A negotiator on channel 16 with a recording sender, and the peer's end of its
// two pipes: records written to the negotiator (compressed or plain) and the
// negotiator's records read back inflated.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "client/signin/AuthNegotiator.h"
#include "client/signin/NegotiationRecordReader.h"
#include "client/signin/SignInLimits.h"
#include "client/signin/ZlibChannelStreams.h"
#include "protocol/wire/ChannelMessages.h"
#include "testsupport/EventRecorder.h"
#include "testsupport/RecordingChannelSender.h"
#include "transports/security/SecureChannelHandshake.h"

namespace korvi::signin {

// Hands every write to a function.
class ForwardStream final : public Stream {
 public:
  explicit ForwardStream(std::function<void(std::span<const uint8_t>)> to) : to_(std::move(to)) {}
  // There is nothing to read back: this stream works in one direction, and 0 is the usual sign for
  // the end of a stream.
  std::size_t Read(std::span<uint8_t>, std::stop_token) override { return 0; }
  void Write(std::span<const uint8_t> data, std::stop_token) override { to_(data); }
  void Close() override {}

 private:
  std::function<void(std::span<const uint8_t>)> to_;
};

// Call OpenChannel before SendToClient or NextClientRecord, since it sets up the streams that both
// of them use.
struct NegotiatorKit {
  explicit NegotiatorKit(bool startOnOpen, std::shared_ptr<INegotiationSecurity> security = nullptr,
                         std::shared_ptr<INegotiationCredentials> credentials = nullptr, bool credentialMode = false)
      : negotiator(std::make_shared<AuthNegotiator>(startOnOpen, credentialMode, std::move(credentials),
                                                    std::move(security), 0, "connect-argument")) {}

  // Stops the negotiator while the kit's other members still exist, as they are destroyed after
  // this body has run.
  ~NegotiatorKit() { negotiator->StopNegotiation(); }

  // The core's part: open the channel, take the outgoing stream, then the peer's open message.
  void OpenChannel(ChannelEncoding encoding, int32_t peerValue = 5) {
    this->encoding = encoding;
    negotiator->Open(sender, peerValue);
    auto pipe = negotiator->GetStream();
    // A record that never comes then fails the read instead of hanging the test run.
    pipe->SetReadTimeout(10000);
    // Inflates whatever the encoding is: the negotiator's own records are always compressed, and
    // the encoding applies to the peer's direction alone.
    fromClient = std::make_shared<InflatingStream>(pipe, kMaxInflatedChannelBytes);
    if (encoding == ChannelEncoding::Zlib) {
      // One writer serves the whole channel, so its compression state carries over from record to
      // record. Its output goes straight into Receive.
      deflate = std::make_unique<DeflatingWriter>(
          std::make_shared<ForwardStream>([this](std::span<const uint8_t> b) { negotiator->Receive(b); }));
    }
    // Comes last, because a negotiator that starts on open may send its first record from inside
    // this call.
    negotiator->OnChannelOpened(ChannelOpenMessage{kSignInChannel, encoding, kChannelOpenParameter});
  }

  void SendToClient(const std::vector<uint8_t>& record) {
    // The presence of the writer is the switch: it exists for a Zlib channel, and otherwise the
    // record goes in as it is.
    if (deflate) {
      deflate->WriteRecord(record);
    } else {
      negotiator->Receive(record);
    }
  }

  NegotiationRecord NextClientRecord() { return ReadNegotiationRecord(*fromClient); }

  // Reads the record's payload into a new object and doesn't report bytes left over behind it.
  template <class Payload>
  static Payload Decode(const NegotiationRecord& record) {
    Payload payload;
    ByteReader in = record.PayloadReader();
    payload.Read(in);
    return payload;
  }

  std::shared_ptr<AuthNegotiator> negotiator;
  std::shared_ptr<RecordingChannelSender> sender = std::make_shared<RecordingChannelSender>();
  // Null until OpenChannel has run. The writer below also stays null on a plain channel.
  std::shared_ptr<InflatingStream> fromClient;
  std::unique_ptr<DeflatingWriter> deflate;
  ChannelEncoding encoding = ChannelEncoding::Zlib;
};

// Each call makes a new handshake, so two kits never share key state.
inline std::shared_ptr<HandshakeNegotiationSecurity> NewSecurity() {
  return std::make_shared<HandshakeNegotiationSecurity>(std::make_shared<SecureChannelHandshake>());
}

}  // namespace korvi::signin
