// Arbitrary bytes as a peer's key-exchange offer (to a responder) or answer
// (to an initiator). The first byte picks which; then come fields of a 16-bit
// little-endian length and that many bytes (a missing field is empty):
//   offer:  prime, generator, public value, nonce, suite ids
//   answer: public value, nonce, confirmation random, proof, chosen suite
// A bad offer or answer may only be refused with ResultCodeException (the
// bad-peer-key code) or InvalidOperationError (no common or unsupported
// suite); an accepted one must give working keystreams.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/core/KorviError.h"
#include "transports/security/SecureChannelHandshake.h"
#include "transports/security/SecurityConstants.h"

namespace {

class Fields {
 public:
  explicit Fields(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  std::vector<uint8_t> Next() {
    if (bytes_.size() < 2) {
      bytes_ = {};
      return {};
    }
    std::size_t length = bytes_[0] | (bytes_[1] << 8);
    bytes_ = bytes_.subspan(2);
    length = std::min(length, bytes_.size());
    std::vector<uint8_t> field(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(length));
    bytes_ = bytes_.subspan(length);
    return field;
  }

 private:
  std::span<const uint8_t> bytes_;
};

void ExpectWorkingChannel(korvi::SecureChannelHandshake& handshake) {
  std::vector<uint8_t> bytes(40, 0x5A);
  handshake.TransformOutgoing(bytes, bytes);
  handshake.TransformIncoming(bytes, 0, 17, bytes, 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvi;
  if (size == 0) return 0;
  Fields fields(std::span<const uint8_t>(data + 1, size - 1));
  const bool asOffer = (data[0] & 1) == 0;
  try {
    if (asOffer) {
      KeyExchangeOffer offer;
      offer.Prime = fields.Next();
      offer.Generator = fields.Next();
      offer.PublicValue = fields.Next();
      offer.Nonce = fields.Next();
      const auto suites = fields.Next();
      SecureChannelHandshake responder;
      KeyExchangeAnswer answer;
      KeyConfirmation confirmation;
      uint16_t chosen = 0;
      responder.CreateConfirmation(offer, suites, "fuzz", answer, confirmation, chosen);
      if (answer.Nonce.size() != security::kNonceSize || chosen == 0) std::abort();
      responder.Complete(true);
      ExpectWorkingChannel(responder);
    } else {
      KeyExchangeAnswer answer;
      answer.PublicValue = fields.Next();
      answer.Nonce = fields.Next();
      KeyConfirmation confirmation;
      confirmation.Random = fields.Next();
      confirmation.Proof = fields.Next();
      const auto suite = fields.Next();
      const uint16_t chosen = suite.size() >= 2 ? static_cast<uint16_t>(suite[0] | (suite[1] << 8)) : 0;
      SecureChannelHandshake initiator;
      KeyExchangeOffer offer;
      std::vector<uint16_t> ids;
      initiator.StartInitiator(offer, ids);
      bool accepted = true;
      initiator.FinishInitiator(answer, confirmation, chosen, "fuzz", accepted);
      if (!initiator.IsCompleted()) std::abort();
      ExpectWorkingChannel(initiator);
    }
  } catch (const ResultCodeException& e) {
    if (e.Code() != security::kBadPeerKeyCode) std::abort();
  } catch (const InvalidOperationError&) {
  }
  return 0;
}
