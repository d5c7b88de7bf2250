/*
 * Verifies a server certificate with OpenSSL and translates what goes wrong into chain status
 * codes. VerifyServerChain sets up a verification context, and its callback records each new
 * status in a local vector while letting the verification continue. ChainStatusOf does the
 * translation from one table, so several OpenSSL errors can end in the same status. The host name
 * is a separate question, answered by CertificateMatchesHost, and a caller needs both results.
 */
#include "transports/tls/CertificateChain.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <utility>

namespace korvi {
namespace {

// Several errors may share a status, but each error should appear once, since the lookup stops at
// the first match.
constexpr std::pair<int, int32_t> kVerifyErrorTable[] = {
    {X509_V_ERR_CERT_NOT_YET_VALID, chain_status::kNotTimeValid},
    {X509_V_ERR_CERT_HAS_EXPIRED, chain_status::kNotTimeValid},
    {X509_V_ERR_CERT_REVOKED, chain_status::kRevoked},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, chain_status::kNotSignatureValid},
    {X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE, chain_status::kNotSignatureValid},
    {X509_V_ERR_INVALID_PURPOSE, chain_status::kNotValidForUsage},
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, chain_status::kUntrustedRoot},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, chain_status::kUntrustedRoot},
    {X509_V_ERR_CERT_UNTRUSTED, chain_status::kUntrustedRoot},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, chain_status::kPartialChain},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, chain_status::kPartialChain},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, chain_status::kPartialChain},
    {X509_V_ERR_INVALID_CA, chain_status::kInvalidBasicConstraints},
    {X509_V_ERR_PATH_LENGTH_EXCEEDED, chain_status::kInvalidBasicConstraints},
    {X509_V_ERR_EE_KEY_TOO_SMALL, chain_status::kWeakCryptography},
    {X509_V_ERR_CA_KEY_TOO_SMALL, chain_status::kWeakCryptography},
    {X509_V_ERR_CA_MD_TOO_WEAK, chain_status::kWeakCryptography},
};

// The security level of the process's OpenSSL configuration, as a client
// handshake would get it; read once.
int DefaultSecurityLevel() {
  // A function-local static is initialised once even when several threads arrive together, so the
  // temporary SSL_CTX is built a single time.
  static const int level = [] {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) return 2;  // the library's own default when the configuration cannot be read
    const int found = SSL_CTX_get_security_level(context);
    SSL_CTX_free(context);
    return found;
  }();
  return level;
}

}  // namespace

// An error without a table row, such as a chain that is too long, still becomes a nonzero status
// and so counts as a failure.
int32_t ChainStatusOf(int error) {
  if (error == X509_V_OK) return chain_status::kNoError;
  for (const auto& [openssl, status] : kVerifyErrorTable) {
    if (openssl == error) return status;
  }
  return chain_status::kOtherFailure;
}

// A null leaf yields no elements and no statuses; every other path returns at least the leaf as an
// element.
CertificateChain VerifyServerChain(X509* leaf, STACK_OF(X509) * untrusted, const TrustAnchors& anchors,
                                   X509_STORE_CTX* handshake) {
  CertificateChain chain;
  if (!leaf) return chain;
  X509StoreCtxPtr context(X509_STORE_CTX_new());
  // The context borrows the store, the leaf and the untrusted stack, so all three must outlive the
  // verification.
  if (!context || X509_STORE_CTX_init(context.get(), anchors.Store(), leaf, untrusted) != 1) {
    chain.Elements.push_back(ShareCertificate(leaf));
    chain.Statuses.push_back({chain_status::kOtherFailure, "the chain could not be prepared"});
    return chain;
  }
  // Selects the TLS server purpose and trust settings. This comes before the inherit below, which
  // by default keeps fields already set.
  X509_STORE_CTX_set_default(context.get(), "ssl_server");
  // The TLS layer's parameters carry the security level of the process's
  // configuration as the authentication level; without them a leaf signed
  // with MD5 or holding a 1024-bit key would pass as sound.
  // A check outside a handshake takes the level the configuration gives a handshake.
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
  if (handshake) X509_VERIFY_PARAM_inherit(param, X509_STORE_CTX_get0_param(handshake));
  // A negative level means none was set. Testing after the inherit lets the handshake's level win,
  // and an explicit level of 0 is kept.
  if (X509_VERIFY_PARAM_get_auth_level(param) < 0) X509_VERIFY_PARAM_set_auth_level(param, DefaultSecurityLevel());
  // Every error is recorded and the verification goes on, so the whole list is known.
  std::vector<ChainStatusEntry> statuses;
  // The context holds a plain pointer to this vector, so it may be moved out only after
  // X509_verify_cert has returned. The callback is a C function pointer and cannot capture it.
  X509_STORE_CTX_set_app_data(context.get(), &statuses);
  X509_STORE_CTX_set_verify_cb(context.get(), [](int ok, X509_STORE_CTX* ctx) -> int {
    if (!ok) {
      auto* found = static_cast<std::vector<ChainStatusEntry>*>(X509_STORE_CTX_get_app_data(ctx));
      const int error = X509_STORE_CTX_get_error(ctx);
      const int32_t status = ChainStatusOf(error);
      // One entry per status, with the text of the first error. A missing local issuer followed by
      // an unverifiable leaf signature are both 65536 and leave one entry.
      const bool known = std::any_of(found->begin(), found->end(), [&](const auto& e) { return e.Status == status; });
      if (!known) found->push_back({status, X509_verify_cert_error_string(error)});
    }
    // Returning 1 overrides the error and continues, so X509_verify_cert can report success
    // although problems were found; the statuses carry the verdict.
    return 1;
  });
  const int verified = X509_verify_cert(context.get());
  // A failure that never reached the callback would otherwise look like a verified chain.
  if (verified != 1 && statuses.empty()) {
    statuses.push_back({ChainStatusOf(X509_STORE_CTX_get_error(context.get())),
                        X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get()))});
  }
  // The context keeps ownership of this stack and frees it on return, hence the shared pointers
  // made for the elements.
  if (STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(context.get())) {
    for (int i = 0; i < sk_X509_num(built); ++i) chain.Elements.push_back(ShareCertificate(sk_X509_value(built, i)));
  }
  if (chain.Elements.empty()) chain.Elements.push_back(ShareCertificate(leaf));
  chain.Statuses = std::move(statuses);
  return chain;
}

// The address bytes are discarded; inet_pton only decides whether `host` is an IP literal. Both
// OpenSSL checks return 1 for a match and a negative value on error, so comparing with 1 turns
// errors into a mismatch. A wildcard must fill a whole label: `*.name` can match, `w*.name`
// cannot.
bool CertificateMatchesHost(X509* certificate, const std::string& host) {
  if (!certificate || host.empty()) return false;
  unsigned char address[16];
  const bool isIp = inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
  if (isIp) return X509_check_ip_asc(certificate, host.c_str(), 0) == 1;
  return X509_check_host(certificate, host.data(), host.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

}  // namespace korvi
