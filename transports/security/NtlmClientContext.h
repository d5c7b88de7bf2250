// The client side of NTLM authentication with NTLMv2 responses, and the
// signing of messages afterwards. States: 0 idle, 1 NEGOTIATE built,
// 2 CHALLENGE parsed, 3 AUTHENTICATE built, 4 ready to sign. Not thread-safe:
// the sign-in uses it from one task at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "transports/security/NtlmEnvironment.h"
#include "transports/security/NtlmMessageSigner.h"

namespace korvi {

class NtlmClientContext {
 public:
  enum State : int32_t { kIdle = 0, kNegotiateBuilt = 1, kChallengeParsed = 2, kAuthenticateBuilt = 3, kReady = 4 };

  explicit NtlmClientContext(NtlmEnvironment environment = NtlmEnvironment::System());

  int32_t CurrentState() const { return state_; }

  // Each throws InvalidOperationError, naming the state, when called in
  // another state than the one it follows.
  std::vector<uint8_t> CreateNegotiate();
  // A message that is not a CHALLENGE message fails with ResultCodeException
  // (bad structure) and leaves the state at 1.
  std::vector<uint8_t> ProcessChallenge(std::span<const uint8_t> challenge, std::string_view domain,
                                        std::string_view userName, std::string_view password);
  void Reset();
  std::vector<uint8_t> Sign(std::span<const uint8_t> message);
  bool Verify(std::span<const uint8_t> message, std::span<const uint8_t> signature);

  // Logs (debug level) the title and one line per flag bit that is set.
  void DescribeNegotiateFlags(std::string_view title, uint32_t flags) const;

 private:
  NtlmEnvironment environment_;
  int32_t state_ = kIdle;
  std::optional<NtlmMessageSigner> signer_;
  std::optional<NtlmMessageSigner> verifier_;
};

}  // namespace korvi
