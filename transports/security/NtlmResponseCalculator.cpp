/*
 * Chains hashes from the credentials to the signing keys: the response key produces the proof, the
 * proof produces the session base key, and that key produces the two signing keys. No state is
 * kept between calls, so the caller carries each result to the next step.
 */
#include "transports/security/NtlmResponseCalculator.h"

#include "transports/security/CryptoPrimitives.h"
#include "transports/security/NtlmProtocol.h"
#include "transports/security/NtlmText.h"

namespace korvi {
namespace {

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

void AppendLe64(std::vector<uint8_t>& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

SecretBytes NtlmResponseCalculator::ResponseKey(std::string_view password, std::string_view user,
                                                std::string_view domain) {
  const SecretBytes ntHash = Md4(Utf16Le(password));
  // Only the user name is upper-cased. The domain is hashed as given, so "corp" and "CORP" lead to
  // different keys.
  const SecretBytes userUpper = UpperCaseUtf16Le(user);
  const SecretBytes domainBytes = Utf16Le(domain);
  return HmacMd5(ntHash, {userUpper, domainBytes});
}

NtlmV2Result NtlmResponseCalculator::Compute(std::span<const uint8_t> responseKey,
                                             std::span<const uint8_t, kChallengeSize> serverChallenge,
                                             std::span<const uint8_t, kChallengeSize> clientChallenge, uint64_t time,
                                             std::span<const uint8_t> targetInfo) {
  std::vector<uint8_t> blob = {0x01, 0x01, 0, 0, 0, 0, 0, 0};
  // With empty target info the blob is 8 + 8 + 8 + 4 + 0 + 4 = 32 bytes.
  blob.reserve(blob.size() + 8 + kChallengeSize + 4 + targetInfo.size() + 4);
  AppendLe64(blob, time);
  blob.insert(blob.end(), clientChallenge.begin(), clientChallenge.end());
  blob.insert(blob.end(), 4, 0);
  blob.insert(blob.end(), targetInfo.begin(), targetInfo.end());
  blob.insert(blob.end(), 4, 0);

  // The server challenge is hashed but not put in the response; the blob follows the proof there
  // so that the server can repeat the hash.
  const SecretBytes proof = HmacMd5(responseKey, {serverChallenge, blob});
  NtlmV2Result result;
  result.NtResponse.reserve(proof.size() + blob.size());
  result.NtResponse.assign(proof.begin(), proof.end());
  result.NtResponse.insert(result.NtResponse.end(), blob.begin(), blob.end());
  result.SessionBaseKey = HmacMd5(responseKey, {proof});
  return result;
}

void NtlmResponseCalculator::DeriveSigningKeys(std::span<const uint8_t> sessionBaseKey, SecretBytes& first,
                                               SecretBytes& second) {
  // AsBytes covers a text without its terminator, so the zero byte must be hashed as a separate
  // part.
  static constexpr uint8_t kZero[1] = {0};
  first = Md5({sessionBaseKey, AsBytes(ntlm::kClientSigningMagic), kZero});
  second = Md5({sessionBaseKey, AsBytes(ntlm::kServerSigningMagic), kZero});
}

}  // namespace korvi
