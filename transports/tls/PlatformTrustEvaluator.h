// The platform's own trust evaluation of a server chain for a host: our
// stand-in verifies the chain against the trust store and checks the name,
// and answers in the platform's trust results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transports/tls/CertificateChain.h"
#include "transports/tls/TrustAnchors.h"

namespace korvi {

namespace platform_trust {
constexpr int32_t kInvalid = 0;
constexpr int32_t kProceed = 1;      // trusted by an explicit user setting
constexpr int32_t kDeny = 3;         // the evaluation could not be made
constexpr int32_t kUnspecified = 4;  // trusted by the system's roots
constexpr int32_t kRecoverableTrustFailure = 5;  // the chain or the name did not pass
}  // namespace platform_trust

class PlatformTrustEvaluator {
 public:
  // Which strategy the policy uses, fixed for the life of the process: read
  // once from the environment variable KORVI_PLATFORM_TRUST ("1" selects the
  // platform evaluation; anything else the TLS layer's verdict).
  static bool UsePlatformTrust();

  // kUnspecified when the chain leads to a root of `anchors` without any
  // problem and its first certificate names `host`; kRecoverableTrustFailure
  // when it does not; kDeny for a missing or empty chain. Never throws.
  static int32_t Evaluate(const CertificateChain* chain, const std::string& host, const TrustAnchors& anchors) noexcept;
};

}  // namespace korvi
