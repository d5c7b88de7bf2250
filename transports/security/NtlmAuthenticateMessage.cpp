/*
 * Assembles the client's final NTLM message from the parsed challenge and the credentials. The
 * constructor fixes the flags and the workstation name; Build encodes the texts as those flags
 * say, computes the NTLMv2 response, checks the lengths, and only then lays out header and
 * payload. The payload must be written in the same order in which the offsets were added up.
 */
#include "transports/security/NtlmAuthenticateMessage.h"

#include <array>
#include <limits>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/errors/ResultCodes.h"
#include "protocol/wire/ByteWriter.h"
#include "transports/security/NtlmProtocol.h"
#include "transports/security/NtlmResponseCalculator.h"
#include "transports/security/NtlmText.h"

namespace korvi {
namespace {

constexpr std::size_t kMaxFieldLength = std::numeric_limits<uint16_t>::max();

// Exactly one text encoding is chosen: Unicode if the challenge offers it, OEM otherwise. Build
// encodes the names by the same flag, so the flags and the bytes agree.
uint32_t FlagsFor(uint32_t challengeFlags, std::string_view domain) {
  uint32_t flags = ntlm::kAuthenticateBaseFlags;
  flags |= (challengeFlags & ntlm::kNegotiateUnicode) ? ntlm::kNegotiateUnicode : ntlm::kNegotiateOem;
  flags |= challengeFlags & ntlm::kExtendedSessionSecurity;
  if (!domain.empty()) flags |= ntlm::kOemDomainSupplied;
  return flags;
}

}  // namespace

// The flags are read from challenge_, not from the parameter, which has been moved from by then;
// this relies on challenge_ being declared before flags_. The environment is kept by reference and
// must outlive this object, with Random and Clock set before Build runs.
NtlmAuthenticateMessage::NtlmAuthenticateMessage(NtlmChallengeMessage challenge, std::string_view domain,
                                                 std::string_view userName, std::string_view password,
                                                 const NtlmEnvironment& environment)
    : challenge_(std::move(challenge)),
      domain_(domain),
      user_name_(userName),
      password_(password.begin(), password.end()),
      workstation_(environment.MachineName ? environment.MachineName() : std::string()),
      flags_(FlagsFor(challenge_.Flags, domain)),
      environment_(environment) {}

NtlmAuthenticateResult NtlmAuthenticateMessage::Build() const {
  const bool unicode = (flags_ & ntlm::kNegotiateUnicode) != 0;
  const SecretBytes domain = NtlmTextBytes(domain_, unicode);
  const SecretBytes user = NtlmTextBytes(user_name_, unicode);
  const SecretBytes workstation = NtlmTextBytes(workstation_, unicode);

  std::array<uint8_t, NtlmResponseCalculator::kChallengeSize> clientChallenge{};
  // Drawn anew on each call, so two builds from one challenge give different responses.
  environment_.Random->Fill(clientChallenge);
  const uint64_t time = environment_.Clock();

  // Views the stored bytes in place, so no plain string copy of the password is made here.
  const std::string_view password(reinterpret_cast<const char*>(password_.data()), password_.size());
  const SecretBytes responseKey = NtlmResponseCalculator::ResponseKey(password, user_name_, domain_);
  NtlmV2Result response = NtlmResponseCalculator::Compute(responseKey, challenge_.ServerChallenge, clientChallenge,
                                                          time, challenge_.TargetInfo);

  // Must come before the casts below, which would otherwise silently cut a length such as 65536 to
  // 0.
  for (const std::size_t length : {domain.size(), user.size(), workstation.size(), response.NtResponse.size()})
    if (length > kMaxFieldLength)
      throw ResultCodeException(result_code::kBadStructure,
                                "NTLM authenticate message: a field of " + std::to_string(length) +
                                    " bytes does not fit its 16-bit length. ");

  // With 8 bytes of domain, 6 of user, 6 of workstation and 100 of response, the offsets are 64,
  // 72, 78 and 84, and the total is 184.
  const uint32_t domainOffset = kHeaderLength;
  const uint32_t userOffset = domainOffset + static_cast<uint32_t>(domain.size());
  const uint32_t workstationOffset = userOffset + static_cast<uint32_t>(user.size());
  const uint32_t lmOffset = workstationOffset + static_cast<uint32_t>(workstation.size());
  const uint32_t ntOffset = lmOffset;  // the LM response is empty
  const uint32_t total = ntOffset + static_cast<uint32_t>(response.NtResponse.size());

  NtlmAuthenticateResult result;
  result.Bytes.resize(total);
  ByteWriter out(result.Bytes);
  const auto field = [&](std::size_t length, uint32_t offset) {
    out.U16(static_cast<uint16_t>(length));
    out.U16(static_cast<uint16_t>(length));
    out.U32(offset);
  };
  out.Bytes(ntlm::kSignature);
  out.U32(ntlm::kAuthenticateType);
  field(0, lmOffset);
  field(response.NtResponse.size(), ntOffset);
  field(domain.size(), domainOffset);
  field(user.size(), userOffset);
  field(workstation.size(), workstationOffset);
  field(0, total);  // no encrypted session key
  out.U32(flags_);
  out.Bytes(domain);
  out.Bytes(user);
  out.Bytes(workstation);
  out.Bytes(response.NtResponse);

  result.SessionBaseKey = std::move(response.SessionBaseKey);
  return result;
}

}  // namespace korvi
