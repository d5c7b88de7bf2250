/*
 * Computes digests, HMACs and a constant-time comparison on top of OpenSSL's EVP interface. Input
 * comes as a list of parts that are fed in order, so the result equals that of their concatenation
 * without building a joined buffer. The short wrappers only select an algorithm from the shared
 * set, whose loading may throw on first use. Any failing step throws instead of returning a
 * partial result.
 */
#include "transports/security/CryptoPrimitives.h"

#include <memory>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>

#include "transports/security/CryptoLibrary.h"

namespace korvi {
namespace {

// These deleters let unique_ptr release the contexts on every exit, including when
// ThrowCryptoFailure throws midway.
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

}  // namespace

SecretBytes Digest(const EVP_MD* md, ByteParts parts) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex2(ctx.get(), md, nullptr) != 1) ThrowCryptoFailure("starting a digest");
  for (auto part : parts)
    if (!part.empty() && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1)
      ThrowCryptoFailure("hashing");
  SecretBytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out.data(), &length) != 1) ThrowCryptoFailure("finishing a digest");
  // The buffer is allocated from the digest's nominal size, then cut to the length actually
  // written.
  out.resize(length);
  return out;
}

SecretBytes Hmac(const EVP_MD* md, std::span<const uint8_t> key, ByteParts parts) {
  std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(Crypto().Hmac));
  if (!ctx) ThrowCryptoFailure("creating an HMAC");
  // The MAC interface takes its digest by name, not as an object. The length 0 passed with it
  // below makes OpenSSL measure the string itself.
  const char* digestName = EVP_MD_get0_name(md);
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digestName), 0),
      OSSL_PARAM_construct_end()};
  // An empty key is valid for HMAC; OpenSSL wants a non-null pointer for it.
  static const uint8_t kNoKey = 0;
  if (EVP_MAC_init(ctx.get(), key.empty() ? &kNoKey : key.data(), key.size(), params) != 1)
    ThrowCryptoFailure("starting an HMAC");
  for (auto part : parts)
    if (!part.empty() && EVP_MAC_update(ctx.get(), part.data(), part.size()) != 1) ThrowCryptoFailure("keyed hashing");
  // The size is known only after initialisation has set the digest, so this can't move above
  // EVP_MAC_init.
  SecretBytes out(EVP_MAC_CTX_get_mac_size(ctx.get()));
  std::size_t length = 0;
  if (EVP_MAC_final(ctx.get(), out.data(), &length, out.size()) != 1) ThrowCryptoFailure("finishing an HMAC");
  out.resize(length);
  return out;
}

SecretBytes Md4(std::span<const uint8_t> data) { return Digest(Crypto().Md4, {data}); }
SecretBytes Md5(ByteParts parts) { return Digest(Crypto().Md5, parts); }
SecretBytes HmacMd5(std::span<const uint8_t> key, ByteParts parts) { return Hmac(Crypto().Md5, key, parts); }

bool EqualInConstantTime(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  // Different lengths return at once, so only the contents are compared in constant time, not the
  // length. Two empty inputs count as equal.
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace korvi
