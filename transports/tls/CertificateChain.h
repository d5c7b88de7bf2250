// The chain of a server certificate as the TLS layer judged it: the
// certificates from the server's own up to the root found, and one status per
// problem found on the way, in the chain status codes the policy reads.
#pragma once

#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transports/tls/TrustAnchors.h"

namespace korvi {

// Chain status codes. Only 32 and 65536 have a meaning of their own to the
// policy; every other nonzero code is a failure.
namespace chain_status {
constexpr int32_t kNoError = 0;
constexpr int32_t kNotTimeValid = 1;
constexpr int32_t kRevoked = 4;
constexpr int32_t kNotSignatureValid = 8;
constexpr int32_t kNotValidForUsage = 16;
constexpr int32_t kUntrustedRoot = 32;
constexpr int32_t kInvalidBasicConstraints = 1024;
constexpr int32_t kPartialChain = 65536;
// A key or signature digest weaker than the process's security level allows.
constexpr int32_t kWeakCryptography = 0x20000000;
constexpr int32_t kOtherFailure = 0x40000000;
}  // namespace chain_status

// The one table from OpenSSL's verification errors to chain status codes.
int32_t ChainStatusOf(int opensslVerifyError);

struct ChainStatusEntry {
  int32_t Status = chain_status::kNoError;
  std::string Text;
};

struct CertificateChain {
  std::vector<std::shared_ptr<X509>> Elements;  // the server's certificate first
  std::vector<ChainStatusEntry> Statuses;       // empty when the chain verified
};

// Verifies `leaf` with the server's other certificates `untrusted` (may be
// null) against `anchors` for a TLS server, collecting every problem instead
// of stopping at the first. The name is not checked here. `handshake` is the
// verification the TLS layer prepared (may be null): its parameters, the
// security level's key-size and digest checks among them, apply here too.
CertificateChain VerifyServerChain(X509* leaf, STACK_OF(X509) * untrusted, const TrustAnchors& anchors,
                                   X509_STORE_CTX* handshake = nullptr);

// Whether the certificate is issued for `host`: an IP literal is matched
// against the IP addresses it names, anything else as a DNS name.
bool CertificateMatchesHost(X509* certificate, const std::string& host);

}  // namespace korvi
