/*
 * Turns the raw challenge bytes into flags, server challenge and target information, reading
 * fields strictly in wire order. Anything malformed throws before a result is returned, so a
 * caller never sees a half-filled structure.
 */
#include "transports/security/NtlmChallengeMessage.h"

#include <algorithm>
#include <string>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/errors/ResultCodes.h"
#include "protocol/wire/ByteReader.h"
#include "transports/security/NtlmProtocol.h"

namespace korvi {
namespace {

// Signature, type, target-name field, flags and server challenge.
constexpr std::size_t kMinimumLength = 32;
// With the reserved bytes and the target-information field.
constexpr std::size_t kLengthWithTargetInfo = 48;

[[noreturn]] void Malformed(const std::string& why) {
  throw ResultCodeException(result_code::kBadStructure, "NTLM challenge message: " + why + ". ");
}

}  // namespace

NtlmChallengeMessage NtlmChallengeMessage::Parse(std::span<const uint8_t> message) {
  if (message.size() < kMinimumLength)
    Malformed(std::to_string(message.size()) + " bytes, need at least " + std::to_string(kMinimumLength));
  ByteReader in(message);
  const auto signature = in.Bytes(ntlm::kSignature.size());
  if (!std::equal(signature.begin(), signature.end(), ntlm::kSignature.begin())) Malformed("wrong signature");
  const uint32_t type = in.U32();
  if (type != ntlm::kChallengeType) Malformed("message type " + std::to_string(type));
  in.Skip(8);  // target name: not used by the client

  NtlmChallengeMessage parsed;
  parsed.Flags = in.U32();
  const auto challenge = in.Bytes(parsed.ServerChallenge.size());
  std::copy(challenge.begin(), challenge.end(), parsed.ServerChallenge.begin());
  // A message of 32 to 47 bytes is still accepted and simply has empty target information.
  if (message.size() >= kLengthWithTargetInfo) {
    in.Skip(8);  // reserved
    const uint16_t length = in.U16();
    in.Skip(2);  // maximum length
    const uint32_t offset = in.U32();
    if (length > 0) {
      // Subtracting after the first test avoids a 32-bit sum that could wrap: offset 0xFFFFFFF0
      // plus length 0x20 would come to 0x10 and look valid. In a 60-byte message, offset 50 leaves
      // 10 bytes, so a length of 20 is refused. An empty field skips the check, whatever its
      // offset.
      if (offset > message.size() || length > message.size() - offset)
        Malformed("target information of " + std::to_string(length) + " bytes at offset " + std::to_string(offset) +
                  " runs past the message's " + std::to_string(message.size()) + " bytes");
      parsed.TargetInfo.assign(message.begin() + offset, message.begin() + offset + length);
    }
  }
  return parsed;
}

}  // namespace korvi
