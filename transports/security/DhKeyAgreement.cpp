/*
 * Performs one side of a finite-field Diffie-Hellman exchange with a single OpenSSL key held in
 * key_. Initialize has to run first: it either computes the public value from a given private
 * value or has OpenSSL generate the pair. PublicValue and Agree then work from that key and throw
 * InvalidOperationError while it is null. Agree wraps the peer's number in a key on the same
 * group, because OpenSSL derives between two keys, not between raw numbers.
 */
#include "transports/security/DhKeyAgreement.h"

#include <memory>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dh.h>
#include <openssl/param_build.h>

#include "foundation/core/KorviError.h"
#include "transports/security/CryptoLibrary.h"
#include "transports/security/SecurityConstants.h"

namespace korvi {
namespace {

// Wipes the number before freeing it, since some of these hold the private value.
struct BnFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct BldFree {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamsFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Bn ToBn(std::span<const uint8_t> bytes) {
  // Reads big-endian bytes; an empty span becomes zero.
  Bn value(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  if (!value) ThrowCryptoFailure("reading a Diffie-Hellman value");
  return value;
}

// A DH key from the group and, when given, the public and private values.
Pkey MakeKey(const BIGNUM* p, const BIGNUM* g, const BIGNUM* pub, const BIGNUM* priv) {
  // The builder keeps pointers to the numbers rather than copies, so all of them must stay alive
  // until OSSL_PARAM_BLD_to_param has run.
  std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
  if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_P, p) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_G, g) ||
      (pub && !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pub)) ||
      (priv && !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv)))
    ThrowCryptoFailure("building Diffie-Hellman parameters");
  std::unique_ptr<OSSL_PARAM, ParamsFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(Crypto().Context, "DH", nullptr));
  EVP_PKEY* key = nullptr;
  // Tells OpenSSL which parts to import. Agree passes only a public value and gets a public key;
  // Initialize passes neither value when it needs bare parameters to generate from.
  const int selection = priv ? EVP_PKEY_KEYPAIR : pub ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEY_PARAMETERS;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1)
    ThrowCryptoFailure("making a Diffie-Hellman key");
  return Pkey(key);
}

}  // namespace

// Takes the first row whose prime size is at least the group's, so the table has to run from small
// primes to large. A result of 0 makes Initialize leave the length unset.
int DhPrivateValueBits(int primeBits) {
  for (const auto& row : security::kPrivateValueLengths) {
    if (primeBits <= row.primeBits) return row.privateBits;
  }
  // Larger groups are refused before a key is made; the library's own full
  // length serves should one ever get here.
  return 0;
}

DhKeyAgreement::~DhKeyAgreement() { EVP_PKEY_free(key_); }

void DhKeyAgreement::Initialize(std::span<const uint8_t> prime, std::span<const uint8_t> generator,
                                std::optional<std::span<const uint8_t>> privateValue) {
  const Bn p = ToBn(prime), g = ToBn(generator);
  Pkey key;
  if (privateValue) {
    const Bn priv = ToBn(*privateValue);
    const Bn pub(BN_new());
    // Intermediate results of the exponentiation depend on the private value, so they come from
    // OpenSSL's secure heap where one is set up.
    std::unique_ptr<BN_CTX, BnCtxFree> bnCtx(BN_CTX_secure_new());
    if (!pub || !bnCtx || BN_mod_exp(pub.get(), g.get(), priv.get(), p.get(), bnCtx.get()) != 1)
      ThrowCryptoFailure("computing a Diffie-Hellman public value");
    key = MakeKey(p.get(), g.get(), pub.get(), priv.get());
  } else {
    // A key holding only the group serves as the template: generation takes P and G from it and
    // adds a new pair.
    const Pkey params = MakeKey(p.get(), g.get(), nullptr, nullptr);
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(Crypto().Context, params.get(), nullptr));
    int privateBits = DhPrivateValueBits(BN_num_bits(p.get()));
    const OSSL_PARAM length[] = {OSSL_PARAM_construct_int(OSSL_PKEY_PARAM_DH_PRIV_LEN, &privateBits),
                                 OSSL_PARAM_construct_end()};
    EVP_PKEY* generated = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        (privateBits > 0 && EVP_PKEY_CTX_set_params(ctx.get(), length) != 1) ||
        EVP_PKEY_generate(ctx.get(), &generated) != 1)
      ThrowCryptoFailure("generating a Diffie-Hellman key");
    key.reset(generated);
  }
  // Reached only once the new key exists. A failure above throws first and leaves the previous key
  // in place, while success on a second call replaces it.
  EVP_PKEY_free(key_);
  key_ = key.release();
  prime_bytes_ = static_cast<std::size_t>(BN_num_bytes(p.get()));
}

std::vector<uint8_t> DhKeyAgreement::PublicValue() const {
  if (!key_) throw InvalidOperationError("The key agreement has not been initialized.");
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key_, OSSL_PKEY_PARAM_PUB_KEY, &raw) != 1) ThrowCryptoFailure("reading the public value");
  const Bn pub(raw);
  // Sized to the number itself, without leading zeros. With a 2048-bit prime the result is usually
  // 256 bytes, but 255 when the top byte happens to be zero.
  std::vector<uint8_t> out(static_cast<std::size_t>(BN_num_bytes(pub.get())));
  BN_bn2bin(pub.get(), out.data());
  return out;
}

SecretBytes DhKeyAgreement::Agree(std::span<const uint8_t> peerPublicValue) {
  if (!key_) throw InvalidOperationError("The key agreement has not been initialized.");
  BIGNUM *rawP = nullptr, *rawG = nullptr;
  if (EVP_PKEY_get_bn_param(key_, OSSL_PKEY_PARAM_FFC_P, &rawP) != 1 ||
      EVP_PKEY_get_bn_param(key_, OSSL_PKEY_PARAM_FFC_G, &rawG) != 1) {
    // Neither number has an owner yet, so a first read that succeeded must be released by hand
    // before the throw.
    BN_free(rawP);
    ThrowCryptoFailure("reading the group");
  }
  const Bn p(rawP), g(rawG);
  const Bn peerValue = ToBn(peerPublicValue);
  const Pkey peer = MakeKey(p.get(), g.get(), peerValue.get(), nullptr);

  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(Crypto().Context, key_, nullptr));
  // Validating the peer makes OpenSSL refuse a public value outside 2..P-2.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_dh_pad(ctx.get(), 1) != 1 ||
      EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 1) != 1)
    ThrowCryptoFailure("accepting the peer's public value");
  // The call without a buffer only reports the size needed. Because padding is on, a 2048-bit
  // group gives 256 bytes even when the secret begins with zeros; without it the two sides could
  // hash inputs of different length from a peer that pads.
  std::size_t length = 0;
  if (EVP_PKEY_derive(ctx.get(), nullptr, &length) != 1) ThrowCryptoFailure("sizing the shared secret");
  SecretBytes secret(length);
  if (EVP_PKEY_derive(ctx.get(), secret.data(), &length) != 1) ThrowCryptoFailure("computing the shared secret");
  secret.resize(length);
  return secret;
}

}  // namespace korvi
