/*
 * Judges a server chain for a host in two independent steps, chain verification against the
 * anchors and a name check on the first certificate, and folds both into one platform trust
 * result. The choice to use this evaluation at all is read from the environment on first use and
 * then kept.
 */
#include "transports/tls/PlatformTrustEvaluator.h"

#include <cstdlib>
#include <cstring>

#include "transports/tls/TlsModuleLog.h"

namespace korvi {

bool PlatformTrustEvaluator::UsePlatformTrust() {
  static const bool use = [] {
    const char* value = std::getenv("KORVI_PLATFORM_TRUST");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return use;
}

int32_t PlatformTrustEvaluator::Evaluate(const CertificateChain* chain, const std::string& host,
                                         const TrustAnchors& anchors) noexcept {
  try {
    if (!chain || chain->Elements.empty() || !chain->Elements.front()) return platform_trust::kDeny;
    X509StackPtr untrusted(sk_X509_new_null());
    if (!untrusted) return platform_trust::kDeny;
    // Element 0 is the leaf and is passed separately; the rest only help to build the path.
    for (std::size_t i = 1; i < chain->Elements.size(); ++i) {
      if (!chain->Elements[i] || !sk_X509_push(untrusted.get(), chain->Elements[i].get())) return platform_trust::kDeny;
      // The stack's deleter frees each certificate in it, so each needs a reference of its own,
      // taken only once the push has succeeded.
      X509_up_ref(chain->Elements[i].get());
    }
    X509* leaf = chain->Elements.front().get();
    const CertificateChain verified = VerifyServerChain(leaf, untrusted.get(), anchors);
    const bool nameMatches = CertificateMatchesHost(leaf, host);
    PlatformTrustLog().Debug(tls_log::kCertificates, "platform evaluation: {0} chain problems, name {1}",
                             verified.Statuses.size(), nameMatches ? "matches" : "does not match");
    return verified.Statuses.empty() && nameMatches ? platform_trust::kUnspecified
                                                    : platform_trust::kRecoverableTrustFailure;
  } catch (...) {
    return platform_trust::kDeny;
  }
}

}  // namespace korvi
