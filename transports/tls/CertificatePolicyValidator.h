// The one decision about a server certificate, made afresh in every
// certificate check of a TLS connection from the caller's three inputs: the
// accept-any setting, the caller's earlier decision about a certificate and
// the host the connection was opened for.
//
// Two strategies: the managed one reads the TLS layer's verdict (policy-error
// flags and the chain's status codes); the platform one evaluates the chain
// again (PlatformTrustEvaluator). UsePlatformTrust selects one for the process.
//
// Threads: a validator serves one check, on the TLS layer's thread.
#pragma once

#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/core/KorviError.h"
#include "foundation/logging/OwnerLogger.h"
#include "foundation/records/CertificateRecords.h"
#include "transports/tls/CertificateChain.h"
#include "transports/tls/TrustAnchors.h"

namespace korvi {

// The record of one judgement: never thrown, handed back through an out value.
class CertificateRejectedException : public KorviError {
 public:
  CertificateRejectedException(std::shared_ptr<X509> certificate, std::shared_ptr<const CertificateChain> chain,
                               int32_t flags);

  const std::shared_ptr<X509>& Certificate() const { return certificate_; }
  const std::shared_ptr<const CertificateChain>& Chain() const { return chain_; }
  // The policy-error flags left after the judgement; 0 when it passed without an override.
  int32_t RemainingErrors() const { return remaining_errors_; }

 private:
  std::shared_ptr<X509> certificate_;
  std::shared_ptr<const CertificateChain> chain_;
  int32_t remaining_errors_;
};

class CertificatePolicyValidator {
 public:
  // `anchors` serve the platform strategy; the system trust store when null.
  CertificatePolicyValidator(bool acceptAny, std::optional<PinnedCertificate> pinned, std::string host,
                             std::shared_ptr<const TrustAnchors> anchors = nullptr);

  bool AcceptAny = false;
  std::optional<PinnedCertificate> Pinned;
  std::string Host;

  using Record = std::optional<CertificateRejectedException>;

  // True accepts the certificate; `record` is set on every path.
  bool Validate(std::shared_ptr<X509> certificate, std::shared_ptr<const CertificateChain> chain, int32_t flags,
                Record& record) const;
  bool ValidateManaged(const std::shared_ptr<X509>& certificate, const std::shared_ptr<const CertificateChain>& chain,
                       int32_t flags, Record& record) const;
  bool ValidateWithPlatform(const std::shared_ptr<X509>& certificate,
                            const std::shared_ptr<const CertificateChain>& chain, int32_t flags, Record& record) const;

 private:
  // AcceptAny, or mode Always, or mode MatchHash with the certificate's own hash.
  bool OverrideApplies(X509* certificate) const;
  bool StrongOverride() const;

  std::shared_ptr<const TrustAnchors> anchors_;
  OwnerLogger log_;
};

}  // namespace korvi
