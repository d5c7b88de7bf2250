/*
 * Reduces a set of policy-error flags to one result code, or spells the set out as text. The code
 * can carry a single problem, so the order of the tests decides which one wins, while the text
 * names them all.
 */
#include "transports/tls/PolicyErrors.h"

#include "foundation/errors/ResultCodes.h"

namespace korvi {

int32_t PolicyErrorsToCode(int32_t flags) {
  if (flags == policy_errors::kNone) return result_code::kOk;
  if (flags & policy_errors::kNoCertificate) return result_code::kNoServerCertificate;
  // Flags 6, chain and name together, give the chain code here, but both names in
  // PolicyErrorsText.
  if (flags & policy_errors::kChainErrors) return result_code::kCertificateChainErrors;
  if (flags & policy_errors::kNameMismatch) return result_code::kCertificateNameMismatch;
  return result_code::kCertificateRejected;
}

std::string PolicyErrorsText(int32_t flags) {
  if (flags == policy_errors::kNone) return "None";
  std::string text;
  auto add = [&](const char* name) { text += text.empty() ? name : std::string(", ") + name; };
  if (flags & policy_errors::kNoCertificate) add("RemoteCertificateNotAvailable");
  if (flags & policy_errors::kNameMismatch) add("RemoteCertificateNameMismatch");
  if (flags & policy_errors::kChainErrors) add("RemoteCertificateChainErrors");
  // A bit outside the three known ones, such as 8, still shows.
  if (flags & ~(policy_errors::kNoCertificate | policy_errors::kNameMismatch | policy_errors::kChainErrors))
    add("Other");
  return text;
}

}  // namespace korvi
