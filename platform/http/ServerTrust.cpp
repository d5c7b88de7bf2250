#include "platform/http/ServerTrust.h"

#include <openssl/x509_vfy.h>

namespace korvi {

ServerTrustResult EvaluateServerTrust(const ServerTrust& trust) {
  switch (trust.verifyError) {
    case X509_V_OK:
      return ServerTrustResult::Unspecified;
    // A certificate that was tampered with or withdrawn is never acceptable.
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_CERT_REVOKED:
      return ServerTrustResult::FatalTrustFailure;
    default:
      return ServerTrustResult::RecoverableTrustFailure;
  }
}

}  // namespace korvi
