#include "transports/tls/TrustAnchors.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include "foundation/core/KorviError.h"

namespace korvi {

std::shared_ptr<const TrustAnchors> TrustAnchors::System() {
  static const std::shared_ptr<const TrustAnchors> system = [] {
    X509StorePtr store(X509_STORE_new());
    if (!store) throw KorviError("the trust store could not be created");
    // OpenSSL's default roots: its default file (or SSL_CERT_FILE), read into
    // memory, and its default folder (or SSL_CERT_DIR), looked up by subject
    // hash. The library's own set of default paths adds a third lookup over
    // that same folder, which lists the whole folder for every issuer not
    // found in memory (on every connect to a host with a certificate of its
    // own); it finds nothing the hash lookup does not, so it is left out.
    // A system without a trust store trusts nothing, which fails safe.
    if (X509_LOOKUP* file = X509_STORE_add_lookup(store.get(), X509_LOOKUP_file()))
      X509_LOOKUP_load_file(file, nullptr, X509_FILETYPE_DEFAULT);
    if (X509_LOOKUP* folder = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir()))
      X509_LOOKUP_add_dir(folder, nullptr, X509_FILETYPE_DEFAULT);
    // A missing file or folder is no failure of the store.
    ERR_clear_error();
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
