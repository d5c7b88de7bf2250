/*
 * Decides whether a server certificate is accepted and leaves a record of the decision. Validate
 * logs the inputs, corrects the flags and hands over to one of two strategies. The managed
 * strategy works from the given flags and chain statuses, while the platform strategy asks
 * PlatformTrustEvaluator first. Both accept at once when no flag is set and otherwise consult the
 * caller's override, and both fill the record before returning. A nonzero flag value in the record
 * therefore does not mean rejection; the returned bool tells that.
 */
#include "transports/tls/CertificatePolicyValidator.h"

#include "transports/tls/CertificateText.h"
#include "transports/tls/PlatformTrustEvaluator.h"
#include "transports/tls/PolicyErrors.h"
#include "transports/tls/TlsModuleLog.h"

namespace korvi {
namespace {

constexpr LogModule kLog = tls_log::kCertificates;

// Compares the two names as text; the signature plays no part. A null certificate is not
// self-signed.
bool IsSelfSigned(X509* certificate) { return certificate && SubjectText(certificate) == IssuerText(certificate); }

}  // namespace

// The flags serve twice: as text they become the error message, and as a number they stay readable
// through RemainingErrors.
CertificateRejectedException::CertificateRejectedException(std::shared_ptr<X509> certificate,
                                                           std::shared_ptr<const CertificateChain> chain,
                                                           int32_t flags)
    : KorviError(PolicyErrorsText(flags)),
      certificate_(std::move(certificate)),
      chain_(std::move(chain)),
      remaining_errors_(flags) {}

// `anchors` may stay null; the system store is then looked up when the platform strategy needs it.
CertificatePolicyValidator::CertificatePolicyValidator(bool acceptAny, std::optional<PinnedCertificate> pinned,
                                                       std::string host, std::shared_ptr<const TrustAnchors> anchors)
    : AcceptAny(acceptAny),
      Pinned(std::move(pinned)),
      Host(std::move(host)),
      anchors_(std::move(anchors)),
      log_(SecSslModuleLog(), this) {}

bool CertificatePolicyValidator::Validate(std::shared_ptr<X509> certificate,
                                          std::shared_ptr<const CertificateChain> chain, int32_t flags,
                                          Record& record) const {
  record.reset();
  log_.Debug(kLog, "policy errors: {0}", PolicyErrorsText(flags));
  log_.Debug(kLog, "host {0}, accept any {1}", Host, AcceptAny);
  if (certificate) {
    // A certificate in hand contradicts this flag. Left set, it would keep the flags from being
    // zero and block the plain accept in both strategies.
    flags &= ~policy_errors::kNoCertificate;
    log_.Debug(kLog, "subject: {0}", SubjectText(certificate.get()));
    log_.Debug(kLog, "issuer: {0}", IssuerText(certificate.get()));
    log_.Debug(kLog, "serial: {0}", SerialText(certificate.get()));
    log_.Debug(kLog, "sha256: {0}", HashText(CertificateHash(certificate.get())));
  }
  if (Pinned) {
    log_.Debug(kLog, "pinned: {0}, result code {1:#x}, mode {2}",
               Pinned->Details ? Pinned->Details->DisplayName : std::string("(no details)"),
               static_cast<uint32_t>(Pinned->ResultCode), static_cast<int32_t>(Pinned->Mode));
  }
  return PlatformTrustEvaluator::UsePlatformTrust() ? ValidateWithPlatform(certificate, chain, flags, record)
                                                    : ValidateManaged(certificate, chain, flags, record);
}

// True for the overrides that ignore which certificate was presented. A hash match is weaker: it
// excuses only some problems in the managed strategy.
bool CertificatePolicyValidator::StrongOverride() const {
  return AcceptAny || (Pinned && Pinned->Mode == PinMode::Always);
}

// The checks run from broadest to narrowest. A hash match needs the pinned details and a
// certificate; if either is absent the override does not apply.
bool CertificatePolicyValidator::OverrideApplies(X509* certificate) const {
  if (AcceptAny) {
    log_.Debug(kLog, "override: any certificate is accepted");
    return true;
  }
  if (!Pinned) return false;
  if (Pinned->Mode == PinMode::Always) {
    log_.Debug(kLog, "override: the pinned record accepts any certificate");
    return true;
  }
  if (Pinned->Mode == PinMode::MatchHash && Pinned->Details && certificate &&
      Pinned->Details->Hash == CertificateHash(certificate)) {
    log_.Debug(kLog, "override: the certificate matches the pinned hash");
    return true;
  }
  return false;
}

bool CertificatePolicyValidator::ValidateManaged(const std::shared_ptr<X509>& certificate,
                                                 const std::shared_ptr<const CertificateChain>& chain, int32_t flags,
                                                 Record& record) const {
  log_.Debug(kLog, "managed check of {0}", PolicyErrorsText(flags));
  record.reset();
  if (flags == policy_errors::kNone) {
    log_.Debug(kLog, "no policy errors: accepted");
    record.emplace(certificate, chain, 0);
    return true;
  }
  if (!OverrideApplies(certificate.get())) {
    log_.Warning(kLog, "certificate rejected: {0}", PolicyErrorsText(flags));
    record.emplace(certificate, chain, flags);
    return false;
  }
  // The record keeps the flags although the certificate is accepted, so the caller can tell this
  // from a pass without errors.
  if (flags & policy_errors::kNameMismatch) {
    log_.Debug(kLog, "name mismatch accepted by the override");
    record.emplace(certificate, chain, flags);
    return true;
  }
  // Neither a name mismatch nor chain errors are flagged, so there is no chain status to weigh and
  // a hash match alone is not enough.
  if (!(flags & policy_errors::kChainErrors)) {
    const bool accepted = StrongOverride();
    log_.Warning(kLog, "no certificate to judge: {0}", accepted ? "accepted by the override" : "rejected");
    record.emplace(certificate, chain, flags);
    return accepted;
  }
  // A self-signed certificate cannot reach a known root, so for it statuses 32 and 65536 are
  // expected and skipped. With a matching hash, statuses {32} are accepted, but {32, 1} stop at 1,
  // the validity period, and are rejected unless a strong override holds.
  const bool selfSigned = IsSelfSigned(certificate.get());
  if (chain) {
    for (const ChainStatusEntry& entry : chain->Statuses) {
      if (entry.Status == chain_status::kNoError) continue;
      if (selfSigned && (entry.Status == chain_status::kUntrustedRoot || entry.Status == chain_status::kPartialChain))
        continue;
      // The first status that is not skipped settles the result; later ones are not examined.
      const bool accepted = StrongOverride();
      log_.Warning(kLog, "chain status {0} ({1}): {2}", entry.Status, entry.Text,
                   accepted ? "accepted by the override" : "rejected");
      record.emplace(certificate, chain, flags);
      return accepted;
    }
  }
  log_.Debug(kLog, "chain errors accepted by the override");
  record.emplace(certificate, chain, flags);
  return true;
}

// The override is consulted only after the platform has declined, and a hash match then suffices
// whatever the chain statuses are, unlike in the managed strategy.
bool CertificatePolicyValidator::ValidateWithPlatform(const std::shared_ptr<X509>& certificate,
                                                      const std::shared_ptr<const CertificateChain>& chain,
                                                      int32_t flags, Record& record) const {
  log_.Debug(kLog, "platform check of {0}", PolicyErrorsText(flags));
  record.reset();
  if (flags == policy_errors::kNone) {
    log_.Debug(kLog, "no policy errors: accepted");
    record.emplace(certificate, chain, 0);
    return true;
  }
  const std::shared_ptr<const TrustAnchors> anchors = anchors_ ? anchors_ : TrustAnchors::System();
  const int32_t result = PlatformTrustEvaluator::Evaluate(chain.get(), Host, *anchors);
  log_.Debug(kLog, "platform trust result {0}", result);
  // Either result clears the TLS layer's flags: the record gets 0 even if `flags` held errors.
  if (result == platform_trust::kProceed || result == platform_trust::kUnspecified) {
    log_.Debug(kLog, "the platform trusts the certificate: accepted");
    record.emplace(certificate, chain, 0);
    return true;
  }
  if (OverrideApplies(certificate.get())) {
    log_.Debug(kLog, "accepted by the override");
    record.emplace(certificate, chain, flags);
    return true;
  }
  log_.Warning(kLog, "certificate rejected: {0}", PolicyErrorsText(flags));
  record.emplace(certificate, chain, flags);
  return false;
}

}  // namespace korvi
