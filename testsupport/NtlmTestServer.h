// The server's side of NTLM for tests and the test host: it makes a CHALLENGE
// message, checks a client's AUTHENTICATE message against its own user and
// password as a real server would (recomputing the NTLMv2 proof from the
// client's blob), and then signs and checks messages with the keys of its
// direction. It reuses the client's calculator and signer, so both sides read
// the same constants.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "transports/security/NtlmMessageSigner.h"

namespace korvi::testing {

// The fields of a client's AUTHENTICATE message, each checked against the
// message's length while reading.
struct ParsedAuthenticate {
  uint32_t Flags = 0;
  std::vector<uint8_t> LmResponse, NtResponse, Domain, User, Workstation;
  uint32_t SessionKeyOffset = 0;
  // Each field's (length, offset), in header order: LM, NT, domain, user, workstation.
  std::array<std::pair<uint16_t, uint32_t>, 5> Fields{};
};

// Throws std::runtime_error when a field points outside the message.
ParsedAuthenticate ParseAuthenticate(std::span<const uint8_t> message);

class NtlmTestServer {
 public:
  NtlmTestServer(std::string domain, std::string user, std::string password,
                 std::array<uint8_t, 8> serverChallenge = {1, 2, 3, 4, 5, 6, 7, 8});

  // A CHALLENGE message with the given flags and target information.
  std::vector<uint8_t> Challenge(uint32_t flags, std::span<const uint8_t> targetInfo = {}) const;

  // Whether the AUTHENTICATE message proves the password; on success the
  // server's signer and verifier are ready.
  bool Authenticate(std::span<const uint8_t> message);

  std::vector<uint8_t> Sign(std::span<const uint8_t> message);
  bool Verify(std::span<const uint8_t> message, std::span<const uint8_t> signature);

 private:
  std::string domain_, user_, password_;
  std::array<uint8_t, 8> server_challenge_;
  std::vector<uint8_t> target_info_;
  std::optional<NtlmMessageSigner> signer_, verifier_;
};

}  // namespace korvi::testing
