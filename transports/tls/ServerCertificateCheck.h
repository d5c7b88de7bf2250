// The certificate check of a TLS client handshake, shared by the TLS
// transport and the in-place upgrade: OpenSSL hands over the server's
// certificates, the check computes the policy-error flags (chain against the
// trust anchors, name against the host), lets the policy decide, and keeps
// the record of the certificate for the caller.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/logging/OwnerLogger.h"
#include "foundation/records/CertificateRecords.h"
#include "transports/tls/OpenSslHandles.h"
#include "transports/tls/TrustAnchors.h"

namespace korvi {

struct ServerCertificatePolicy {
  bool acceptAny = false;
  std::optional<PinnedCertificate> pinned;
  std::string host;
  std::shared_ptr<const TrustAnchors> anchors;  // the system trust store when null
};

// What one check left behind; written on the handshake's thread before the
// handshake completes, read after it.
class ServerCertificateCheck {
 public:
  ServerCertificateCheck(ServerCertificatePolicy policy, const OwnerLogger& log);

  // The verdict for the certificates in `context`: true accepts.
  bool Judge(X509_STORE_CTX* context);

  std::optional<PinnedCertificate> Record() const;
  bool Trusted() const;
  // Whether the last verdict refused the certificate (and so ended the handshake).
  bool Rejected() const;

 private:
  ServerCertificatePolicy policy_;
  const OwnerLogger& log_;
  mutable std::mutex mutex_;
  std::optional<PinnedCertificate> record_;
  bool trusted_ = false;
  bool rejected_ = false;
};

// The failure of a handshake that `check` took part in: PinnedCertificateException
// with the certificate's record only when the check refused the certificate;
// any other failure (a weak group, no common cipher, the server's alert) is a
// connect failure that names the TLS layer's error.
[[noreturn]] void ThrowHandshakeFailure(const ServerCertificateCheck& check, const std::exception& error);

// The process's one client context for TLS 1.2 only (a new reference to it):
// no session cache, no tickets, and the certificate decision of each session
// is the check that session carries.
SslCtxPtr SharedTlsClientContext();

// A client session of `context` for `host` whose certificate decision is
// `check` (which must outlive the session's handshake); the host goes into SNI
// unless it is an IP address.
SslPtr MakeTlsClientSession(SSL_CTX* context, const std::string& host, ServerCertificateCheck& check);

}  // namespace korvi
