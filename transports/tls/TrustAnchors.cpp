#include "transports/tls/TrustAnchors.h"

#include "foundation/core/KorviError.h"

namespace korvi {

std::shared_ptr<const TrustAnchors> TrustAnchors::System() {
  static const std::shared_ptr<const TrustAnchors> system = [] {
    X509StorePtr store(X509_STORE_new());
    if (!store) throw KorviError("the trust store could not be created");
    // A system without a trust store trusts nothing, which fails safe.
    X509_STORE_set_default_paths(store.get());
    return std::shared_ptr<const TrustAnchors>(new TrustAnchors(std::move(store)));
  }();
  return system;
}

std::shared_ptr<const TrustAnchors> TrustAnchors::FromCertificates(const std::vector<X509*>& roots) {
  X509StorePtr store(X509_STORE_new());
  if (!store) throw KorviError("the trust store could not be created");
  for (X509* root : roots) {
    if (root && X509_STORE_add_cert(store.get(), root) != 1) throw KorviError("a root certificate could not be added");
  }
  return std::shared_ptr<const TrustAnchors>(new TrustAnchors(std::move(store)));
}

}  // namespace korvi
