/*
 * Derives secret bytes from a secret, a label and a seed with one call to OpenSSL's TLS1-PRF. The
 * result is written straight into a SecretBytes of the requested length, and a failure throws, so
 * a caller never receives partial output.
 */
#include "transports/security/Tls10Prf.h"

#include <memory>

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "transports/security/CryptoLibrary.h"

namespace korvi {
namespace {

struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};

// OSSL_PARAM takes non-const pointers even for inputs; the derivation only reads through them.
void* Writable(std::span<const uint8_t> bytes) { return const_cast<uint8_t*>(bytes.data()); }

}  // namespace

SecretBytes Tls10Prf(std::span<const uint8_t> secret, std::span<const uint8_t> label, std::span<const uint8_t> seed,
                     std::size_t length) {
  SecretBytes out(length);
  if (length == 0) return out;
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(Crypto().Tls1Prf));
  if (!ctx) ThrowCryptoFailure("creating the TLS 1.0 PRF");
  // MD5-SHA1 is TLS 1.0's split of the secret between P_MD5 and P_SHA1.
  static char kDigest[] = "MD5-SHA1";
  // OpenSSL joins the seed parameters in order: the label, then the seed.
  static const uint8_t kEmpty = 0;
  // The parameters hold pointers, not copies, so the spans must stay valid until the derivation
  // returns. An empty span may have a null pointer, so an empty secret is passed as a real address
  // with size 0.
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, kDigest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET,
                                        secret.empty() ? const_cast<uint8_t*>(&kEmpty) : Writable(secret),
                                        secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, Writable(label), label.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, Writable(seed), seed.size()),
      OSSL_PARAM_construct_end()};
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) ThrowCryptoFailure("the TLS 1.0 PRF");
  return out;
}

}  // namespace korvi
