// The root certificates a server's chain must lead to: the system's trust
// store, or a set of certificates a caller (a test) supplies instead.
#pragma once

#include <openssl/x509.h>

#include <memory>
#include <vector>

#include "transports/tls/OpenSslHandles.h"

namespace korvi {

class TrustAnchors {
 public:
  // The system trust store (OpenSSL's default locations), loaded once.
  static std::shared_ptr<const TrustAnchors> System();
  // Exactly the given roots.
  static std::shared_ptr<const TrustAnchors> FromCertificates(const std::vector<X509*>& roots);

  X509_STORE* Store() const { return store_.get(); }

 private:
  explicit TrustAnchors(X509StorePtr store) : store_(std::move(store)) {}
  X509StorePtr store_;
};

}  // namespace korvi
