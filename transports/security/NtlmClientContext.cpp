/*
 * Walks the client through the NTLM exchange, with state_ deciding which call is allowed next.
 * CreateNegotiate yields the first message, ProcessChallenge turns the peer's reply into the final
 * one and derives the signing keys, and after that Sign and Verify work. Reset returns to idle
 * from any state and drops both signers.
 */
#include "transports/security/NtlmClientContext.h"

#include <functional>

#include <fmt/format.h>

#include "foundation/core/KorviError.h"
#include "protocol/wire/ByteWriter.h"
#include "transports/security/NtlmAuthenticateMessage.h"
#include "transports/security/NtlmChallengeMessage.h"
#include "transports/security/NtlmProtocol.h"
#include "transports/security/NtlmResponseCalculator.h"
#include "transports/security/SecurityLog.h"

namespace korvi {
namespace {

// Signature, type, flags, empty domain and workstation fields.
constexpr std::size_t kNegotiateLength = 32;

// The format is chosen by the caller at run time, so fmt's compile-time check has to be bypassed.
[[noreturn]] void WrongState(std::string_view format, int32_t state) {
  throw InvalidOperationError(fmt::format(fmt::runtime(format), state));
}

}  // namespace

NtlmClientContext::NtlmClientContext(NtlmEnvironment environment) : environment_(std::move(environment)) {}

std::vector<uint8_t> NtlmClientContext::CreateNegotiate() {
  if (state_ != kIdle) WrongState("An NTLM negotiate message cannot be made in state {0}.", state_);
  std::vector<uint8_t> message(kNegotiateLength);
  ByteWriter out(message);
  out.Bytes(ntlm::kSignature);
  out.U32(ntlm::kNegotiateType);
  out.U32(ntlm::kClientNegotiateFlags);
  for (int field = 0; field < 2; ++field) {  // domain, then workstation: empty
    out.U16(0);
    out.U16(0);
    // An empty field points at the end of the message: 8 bytes of signature, 4 of type, 4 of flags
    // and two 8-byte fields make 32.
    out.U32(kNegotiateLength);
  }
  DescribeNegotiateFlags("NTLM NEGOTIATE", ntlm::kClientNegotiateFlags);
  state_ = kNegotiateBuilt;
  return message;
}

std::vector<uint8_t> NtlmClientContext::ProcessChallenge(std::span<const uint8_t> challenge, std::string_view domain,
                                                         std::string_view userName, std::string_view password) {
  if (state_ != kNegotiateBuilt) WrongState("An NTLM challenge cannot be answered in state {0}.", state_);
  NtlmChallengeMessage parsed = NtlmChallengeMessage::Parse(challenge);
  DescribeNegotiateFlags("NTLM CHALLENGE", parsed.Flags);
  // Advanced only after parsing succeeded, so a malformed challenge can be followed by another
  // attempt. If a later step throws, the state stays between parsed and ready, and only Reset
  // leads out.
  state_ = kChallengeParsed;

  const NtlmAuthenticateMessage message(std::move(parsed), domain, userName, password, environment_);
  NtlmAuthenticateResult result = message.Build();
  state_ = kAuthenticateBuilt;

  SecretBytes signingKey, verifyingKey;
  NtlmResponseCalculator::DeriveSigningKeys(result.SessionBaseKey, signingKey, verifyingKey);
  signer_.emplace(signingKey);
  verifier_.emplace(verifyingKey);
  // Set last, because Sign and Verify check only the state before they dereference the signers.
  state_ = kReady;
  return std::move(result.Bytes);
}

void NtlmClientContext::Reset() {
  state_ = kIdle;
  signer_.reset();
  verifier_.reset();
}

std::vector<uint8_t> NtlmClientContext::Sign(std::span<const uint8_t> message) {
  if (state_ != kReady) WrongState("An NTLM signature cannot be made in state {0}.", state_);
  return signer_->Sign(message);
}

bool NtlmClientContext::Verify(std::span<const uint8_t> message, std::span<const uint8_t> signature) {
  if (state_ != kReady) WrongState("An NTLM signature cannot be checked in state {0}.", state_);
  return verifier_->Verify(message, signature);
}

void NtlmClientContext::DescribeNegotiateFlags(std::string_view title, uint32_t flags) const {
  const Logger& log = SecurityLog();
  if (Logger::Level() < kLogDebug) return;
  // Hashes the object's address so that log lines of different contexts can be told apart.
  const auto id = static_cast<uint32_t>(std::hash<const void*>{}(this));
  log.Debug("NTLM context {0:X8}: {1} flags 0x{2:08X}", id, title, flags);
  // The loop ends when the shift pushes the bit out of 32 bits and leaves zero. Flags 0x00000201
  // log two lines, for 0x00000001 and 0x00000200.
  for (uint32_t bit = 1; bit != 0; bit <<= 1)
    if (flags & bit) log.Debug("  0x{0:08X} {1}", bit, ntlm::NegotiateFlagName(bit));
}

}  // namespace korvi
