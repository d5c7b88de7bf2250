// The peer's CHALLENGE message, read with every field checked against the
// message's length. Only what the client uses is kept.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace korvi {

struct NtlmChallengeMessage {
  uint32_t Flags = 0;
  std::array<uint8_t, 8> ServerChallenge{};
  std::vector<uint8_t> TargetInfo;

  // Throws ResultCodeException (bad structure) when the bytes are not a
  // CHALLENGE message: wrong signature or type, too short, or a field that
  // points outside the message.
  static NtlmChallengeMessage Parse(std::span<const uint8_t> message);
};

}  // namespace korvi
