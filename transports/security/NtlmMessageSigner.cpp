/*
 * Builds and checks 16-byte message signatures bound to a running counter. Sign and Verify share
 * the const SignatureFor and differ only in when they advance the counter, so messages must reach
 * an object in the order the peer handles them.
 */
#include "transports/security/NtlmMessageSigner.h"

#include <algorithm>
#include <array>

#include "transports/security/CryptoPrimitives.h"
#include "transports/security/NtlmProtocol.h"

namespace korvi {
namespace {

void PutLe32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

NtlmMessageSigner::NtlmMessageSigner(std::span<const uint8_t> key) : key_(ToSecret(key)) {}

std::vector<uint8_t> NtlmMessageSigner::SignatureFor(std::span<const uint8_t> message) const {
  std::array<uint8_t, 4> sequence{};
  PutLe32(sequence.data(), sequence_);
  const SecretBytes mac = HmacMd5(key_, {sequence, message});
  std::vector<uint8_t> signature(ntlm::kSignatureLength);
  // With sequence_ at 2 the bytes are 01 00 00 00, eight MAC bytes, then 02 00 00 00.
  PutLe32(signature.data(), ntlm::kSignatureVersion);
  std::copy_n(mac.begin(), ntlm::kMacLength, signature.begin() + 4);
  PutLe32(signature.data() + 12, sequence_);
  return signature;
}

std::vector<uint8_t> NtlmMessageSigner::Sign(std::span<const uint8_t> message) {
  auto signature = SignatureFor(message);
  // Advancing after the signature is built makes 0 the first message's number.
  ++sequence_;
  return signature;
}

bool NtlmMessageSigner::Verify(std::span<const uint8_t> message, std::span<const uint8_t> signature) {
  if (!EqualInConstantTime(SignatureFor(message), signature)) return false;
  ++sequence_;
  return true;
}

}  // namespace korvi
