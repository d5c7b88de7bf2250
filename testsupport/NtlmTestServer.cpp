/*
 * Plays the server in an NTLM exchange: Challenge builds the message carrying the server's 8
 * bytes, Authenticate parses the client's answer and recomputes its proof over those same bytes,
 * and Sign and Verify then work with the keys derived from that proof. The order matters, because
 * the signer and verifier exist only after Authenticate has returned true. ParseAuthenticate
 * stands alone, so tests can also inspect a message's layout.
 */
#include "testsupport/NtlmTestServer.h"

#include <stdexcept>

#include "protocol/wire/ByteReader.h"
#include "protocol/wire/ByteWriter.h"
#include "transports/security/CryptoPrimitives.h"
#include "transports/security/NtlmProtocol.h"
#include "transports/security/NtlmResponseCalculator.h"

namespace korvi::testing {

ParsedAuthenticate ParseAuthenticate(std::span<const uint8_t> message) {
  ByteReader in(message);
  in.Skip(8);
  if (in.U32() != ntlm::kAuthenticateType) throw std::runtime_error("not an AUTHENTICATE message");
  ParsedAuthenticate parsed;
  // Must list the fields in header order, because the loop pairs the i-th descriptor with the i-th
  // target.
  std::vector<uint8_t>* targets[] = {&parsed.LmResponse, &parsed.NtResponse, &parsed.Domain, &parsed.User,
                                     &parsed.Workstation};
  for (std::size_t i = 0; i < 5; ++i) {
    const uint16_t length = in.U16();
    const uint16_t maximum = in.U16();
    const uint32_t offset = in.U32();
    if (maximum != length) throw std::runtime_error("maximum length differs from length");
    // The offset is tested first so that the subtraction cannot wrap. In a 100-byte message,
    // offset 90 with length 20 throws (20 > 10), while offset 100 with length 0 passes as an empty
    // field.
    if (offset > message.size() || length > message.size() - offset) throw std::runtime_error("field outside");
    parsed.Fields[i] = {length, offset};
    targets[i]->assign(message.begin() + offset, message.begin() + offset + length);
  }
  // Reads the session key's length and maximum length as one number, so both must be zero.
  if (in.U32() != 0) throw std::runtime_error("unexpected session key");
  parsed.SessionKeyOffset = in.U32();
  parsed.Flags = in.U32();
  return parsed;
}

NtlmTestServer::NtlmTestServer(std::string domain, std::string user, std::string password,
                               std::array<uint8_t, 8> serverChallenge)
    : domain_(std::move(domain)),
      user_(std::move(user)),
      password_(std::move(password)),
      server_challenge_(serverChallenge) {}

std::vector<uint8_t> NtlmTestServer::Challenge(uint32_t flags, std::span<const uint8_t> targetInfo) const {
  // Signature 8, type 4, target name 8, flags 4, challenge 8, reserved 8 and target information 8
  // make 48, which is where the payload starts.
  constexpr uint32_t kHeader = 48;
  std::vector<uint8_t> message(kHeader + targetInfo.size());
  ByteWriter out(message);
  out.Bytes(ntlm::kSignature);
  out.U32(ntlm::kChallengeType);
  out.U16(0), out.U16(0), out.U32(kHeader);  // no target name
  out.U32(flags);
  out.Bytes(server_challenge_);
  out.U64(0);
  out.U16(static_cast<uint16_t>(targetInfo.size()));
  out.U16(static_cast<uint16_t>(targetInfo.size()));
  out.U32(kHeader);
  out.Bytes(targetInfo);
  return message;
}

bool NtlmTestServer::Authenticate(std::span<const uint8_t> message) {
  const ParsedAuthenticate parsed = ParseAuthenticate(message);
  constexpr std::size_t kProof = NtlmResponseCalculator::kProofSize;
  // Keeps the blob's length below from wrapping, and turns down a 24-byte NTLMv1 response with
  // false instead of an exception.
  if (parsed.NtResponse.size() < kProof + 28) return false;
  // Built from the server's own user and domain, not the parsed ones, so a client that used other
  // names fails at the proof.
  const SecretBytes key = NtlmResponseCalculator::ResponseKey(password_, user_, domain_);
  const std::span<const uint8_t> blob(parsed.NtResponse.data() + kProof, parsed.NtResponse.size() - kProof);
  const SecretBytes proof = HmacMd5(key, {server_challenge_, blob});
  if (!EqualInConstantTime(proof, std::span(parsed.NtResponse.data(), kProof))) return false;
  const SecretBytes sessionBaseKey = HmacMd5(key, {proof});
  SecretBytes clientToServer, serverToClient;
  NtlmResponseCalculator::DeriveSigningKeys(sessionBaseKey, clientToServer, serverToClient);
  // The server signs with the key the client checks with, and the reverse. Each successful call
  // replaces both objects.
  signer_.emplace(serverToClient);
  verifier_.emplace(clientToServer);
  return true;
}

std::vector<uint8_t> NtlmTestServer::Sign(std::span<const uint8_t> message) {
  if (!signer_) throw std::logic_error("not authenticated");
  return signer_->Sign(message);
}

bool NtlmTestServer::Verify(std::span<const uint8_t> message, std::span<const uint8_t> signature) {
  if (!verifier_) throw std::logic_error("not authenticated");
  return verifier_->Verify(message, signature);
}

}  // namespace korvi::testing
