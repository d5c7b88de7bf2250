// The AUTHENTICATE message that answers one CHALLENGE message with an NTLMv2
// response (never an LM response), and the session base key that comes with it.
//
// Layout: a 64-byte header (signature, type 3, five field descriptors of
// length u16, maximum length u16, offset u32, the empty session key whose
// offset is the message length, the flags), then the payload: domain, user
// name, workstation, LM response (empty), NT response.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transports/security/NtlmChallengeMessage.h"
#include "transports/security/NtlmEnvironment.h"
#include "transports/security/SecretBytes.h"

namespace korvi {

struct NtlmAuthenticateResult {
  std::vector<uint8_t> Bytes;
  SecretBytes SessionBaseKey;
};

class NtlmAuthenticateMessage {
 public:
  static constexpr std::size_t kHeaderLength = 64;
  enum class ResponseLevel { NtlmV2Only };

  // The workstation is the machine's name, taken now and kept.
  NtlmAuthenticateMessage(NtlmChallengeMessage challenge, std::string_view domain, std::string_view userName,
                          std::string_view password, const NtlmEnvironment& environment);

  uint32_t Flags() const { return flags_; }
  const std::string& Workstation() const { return workstation_; }
  ResponseLevel Level() const { return ResponseLevel::NtlmV2Only; }

  // Draws the client challenge and reads the clock. Throws ResultCodeException
  // (bad structure) when a field would not fit its 16-bit length.
  NtlmAuthenticateResult Build() const;

 private:
  NtlmChallengeMessage challenge_;
  std::string domain_;
  std::string user_name_;
  SecretBytes password_;  // UTF-8
  std::string workstation_;
  uint32_t flags_;
  const NtlmEnvironment& environment_;
};

}  // namespace korvi
