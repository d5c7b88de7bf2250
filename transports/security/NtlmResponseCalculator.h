// The NTLMv2 computations: the response key from the credentials, the NT
// response with its session base key, and the two signing keys.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "transports/security/SecretBytes.h"

namespace korvi {

struct NtlmV2Result {
  // NTProofStr (16 bytes) followed by the blob.
  std::vector<uint8_t> NtResponse;
  SecretBytes SessionBaseKey;
};

class NtlmResponseCalculator {
 public:
  static constexpr std::size_t kChallengeSize = 8;
  static constexpr std::size_t kProofSize = 16;

  // NTOWFv2: HMAC-MD5(MD4(UTF-16LE password), UTF-16LE(upper-case user followed by the domain)).
  static SecretBytes ResponseKey(std::string_view password, std::string_view user, std::string_view domain);

  // The NT response for the server challenge. `time` counts 100-nanosecond
  // units since 1601-01-01 (UTC).
  static NtlmV2Result Compute(std::span<const uint8_t> responseKey, std::span<const uint8_t, kChallengeSize> serverChallenge,
                              std::span<const uint8_t, kChallengeSize> clientChallenge, uint64_t time,
                              std::span<const uint8_t> targetInfo);

  // first = MD5(key || client-to-server magic || 0), second = MD5(key || server-to-client magic || 0).
  static void DeriveSigningKeys(std::span<const uint8_t> sessionBaseKey, SecretBytes& first, SecretBytes& second);
};

}  // namespace korvi
