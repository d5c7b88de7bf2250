// The engine's sender and receiver over an in-memory connection, encrypting
// with the keystreams of two of our own handshakes (initiator and responder)
// behind the engine's one channel-cipher seam.
#include <gtest/gtest.h>

#include "foundation/core/KorviError.h"
#include "protocol/packets/PacketReceiver.h"
#include "protocol/packets/PacketSender.h"
#include "protocol/wire/ChannelMessages.h"
#include "testsupport/HexBytes.h"
#include "testsupport/MemoryDuplex.h"
#include "testsupport/RecordingPacketListener.h"
#include "transports/security/CipherSuites.h"
#include "transports/security/HandshakeChannelCipher.h"

namespace korvi {
namespace {

// Runs a complete exchange between two handshakes in the constructor, so both can supply
// transforms afterwards.
struct Handshakes {
  std::shared_ptr<SecureChannelHandshake> initiator = std::make_shared<SecureChannelHandshake>();
  std::shared_ptr<SecureChannelHandshake> responder = std::make_shared<SecureChannelHandshake>();
  explicit Handshakes(uint16_t suite) {
    KeyExchangeOffer offer;
    std::vector<uint16_t> ids;
    initiator->StartInitiator(offer, ids);
    KeyExchangeAnswer answer;
    KeyConfirmation confirmation;
    uint16_t chosen = 0;
    // The responder is offered a single suite, which forces its choice and lets the caller pick
    // the suite under test. Both sides must use the same context for the proof, here the empty
    // one.
    responder->CreateConfirmation(offer, SuiteIdsToBytes(std::vector<uint16_t>{suite}), "", answer, confirmation,
                                  chosen);
    bool accepted = false;
    initiator->FinishInitiator(answer, confirmation, chosen, "", accepted);
    // The responder completes last, because it needs the initiator's verdict on the proof. The
    // initiator is already completed by FinishInitiator.
    responder->Complete(accepted);
  }
};

// One side sends a message, switches encryption on, sends a chunk and a
// message; the other side reads it all in 7-byte blocks.
void ExpectPeerReads(const std::shared_ptr<IChannelCipher>& sending, const std::shared_ptr<IChannelCipher>& receiving) {
  MemoryDuplex duplex = MakeMemoryDuplex();
  PacketSender sender(duplex.local, true, true);
  sender.SetCipher(sending);
  // This goes out before encryption starts, so the receiver has to read plain bytes first and
  // change over at the right place in the stream.
  sender.SendShortValue(10);
  sender.StartEncryption();
  const std::vector<uint8_t> payload = CountingBytes(200, 1);
  sender.WriteChunk(payload);
  sender.SendChannelOpen(2, ChannelEncoding::Zlib, 9);
  // Closing the sending end before reading lets the loop below drain what was sent and then stop
  // when Read returns 0.
  duplex.local->Close();

  RecordingPacketListener peer;
  PacketReceiver receiver(peer);
  receiver.SetCipher(receiving);
  // The 200-byte payload alone needs at least 29 reads of 7 bytes, so the receiver must carry its
  // parsing and keystream position from one block to the next.
  std::vector<uint8_t> block(7);
  while (const std::size_t n = duplex.remote->Read(block)) receiver.Process(std::span<uint8_t>(block.data(), n));

  // Four sender calls give four operations in the order sent; starting encryption appears as a
  // message of its own. Equal payload bytes show that both keystreams stayed in step.
  EXPECT_EQ(peer.Operations(),
            (std::vector<std::string>{"OnShortMessage06", "OnShortMessage09", "OnChunkData", "OnChannelMessage3"}));
  EXPECT_EQ(peer.ChunkBytes(), payload);
}

TEST(HandshakeChannelCipher, EngineSenderAndReceiverAgreeInBothDirectionsForEverySuite) {
  for (const auto& suite : AllCipherSuites()) {
    SCOPED_TRACE(suite.Name);
    Handshakes h(suite.Id);
    auto client = std::make_shared<HandshakeChannelCipher>(h.initiator);
    auto host = std::make_shared<HandshakeChannelCipher>(h.responder);
    // The two calls use opposite directions of the same ciphers: first the initiator's outgoing
    // and the responder's incoming keystream, then the other pair. Each call therefore starts on
    // keystreams that the other has not advanced.
    ExpectPeerReads(client, host);
    ExpectPeerReads(host, client);
  }
}

TEST(HandshakeChannelCipher, NeedsACompletedHandshake) {
  // A handshake that was never run has no transforms to offer, and a null one is refused with the
  // same error type.
  EXPECT_THROW(HandshakeChannelCipher{std::make_shared<SecureChannelHandshake>()}, InvalidOperationError);
  EXPECT_THROW(HandshakeChannelCipher{nullptr}, InvalidOperationError);
}

}  // namespace
}  // namespace korvi
