#include "transports/security/DhGroupCheck.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "foundation/clienterrors/ClientException.h"
#include "transports/security/CryptoLibrary.h"
#include "transports/security/SecurityConstants.h"

namespace korvi {
namespace {

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Values longer than this are refused before they are converted: nothing
// valid is, and converting costs time.
constexpr std::size_t kMaxValueBytes = security::kMaxPrimeBits / 8 + 1;

[[noreturn]] void Refuse(const std::string& why) {
  throw ResultCodeException(security::kBadPeerKeyCode, "Key exchange refused: " + why + ". ");
}

Bn ToBn(std::span<const uint8_t> bytes, const char* what) {
  if (bytes.size() > kMaxValueBytes)
    Refuse(std::string(what) + " of " + std::to_string(bytes.size()) + " bytes is too long");
  Bn value(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  if (!value) ThrowCryptoFailure("reading a Diffie-Hellman value");
  return value;
}

// 1 < value < prime - 1.
void CheckInRange(const BIGNUM* value, const BIGNUM* prime, const char* what) {
  Bn upper(BN_dup(prime));
  if (!upper || !BN_sub_word(upper.get(), 1)) ThrowCryptoFailure("checking a Diffie-Hellman value");
  if (BN_cmp(value, BN_value_one()) <= 0 || BN_cmp(value, upper.get()) >= 0)
    Refuse(std::string(what) + " is not between 1 and P-1");
}

// A peer's group must be one of these well-known groups, each a safe prime
// P = 2Q + 1 published for Diffie-Hellman: RFC 3526's MODP groups (ours is
// the 2048-bit one) and RFC 7919's ffdhe groups of 2048 to 4096 bits. With a
// safe prime every generator strictly between 1 and P-1 has order Q or 2Q, so
// the shared secret cannot be forced into a handful of values; and a
// comparison with a list costs nothing, where testing an unknown 4096-bit
// modulus and its half for primality costs seconds on the connect path.
constexpr const char* kFfdheGroups[] = {"ffdhe2048", "ffdhe3072", "ffdhe4096"};

Bn FfdhePrime(const char* name) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_name(Crypto().Context, "DH", nullptr), EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_paramgen_init(ctx.get()) <= 0) return nullptr;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(name), 0),
      OSSL_PARAM_construct_end()};
  EVP_PKEY* made = nullptr;
  if (EVP_PKEY_CTX_set_params(ctx.get(), params) <= 0 || EVP_PKEY_generate(ctx.get(), &made) <= 0) return nullptr;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(made, EVP_PKEY_free);
  BIGNUM* prime = nullptr;
  if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_FFC_P, &prime) <= 0) return nullptr;
  return Bn(prime);
}

const std::vector<Bn>& KnownGroups() {
  static const std::vector<Bn> groups = [] {
    std::vector<Bn> made;
    made.emplace_back(BN_get_rfc3526_prime_2048(nullptr));
    made.emplace_back(BN_get_rfc3526_prime_3072(nullptr));
    made.emplace_back(BN_get_rfc3526_prime_4096(nullptr));
    for (const char* name : kFfdheGroups) made.push_back(FfdhePrime(name));
    // A group the library could not give is simply not offered by anyone we accept.
    std::erase_if(made, [](const Bn& p) { return !p; });
    return made;
  }();
  return groups;
}

bool IsKnownGroup(const BIGNUM* prime) {
  const auto& groups = KnownGroups();
  return std::any_of(groups.begin(), groups.end(), [&](const Bn& known) { return BN_cmp(known.get(), prime) == 0; });
}

Bn CheckedPrime(std::span<const uint8_t> prime) {
  Bn p = ToBn(prime, "the prime");
  const int bits = BN_num_bits(p.get());
  if (bits < security::kMinPrimeBits || bits > security::kMaxPrimeBits)
    Refuse("a group of " + std::to_string(bits) + " bits, need " + std::to_string(security::kMinPrimeBits) + " to " +
           std::to_string(security::kMaxPrimeBits));
  if (!BN_is_odd(p.get())) Refuse("the group's modulus is even");
  return p;
}

}  // namespace

void CheckOfferedGroup(std::span<const uint8_t> prime, std::span<const uint8_t> generator) {
  const Bn p = CheckedPrime(prime);
  const Bn g = ToBn(generator, "the generator");
  CheckInRange(g.get(), p.get(), "the generator");
  if (!IsKnownGroup(p.get())) Refuse("the group is not one of the well-known safe-prime groups");
}

void CheckPublicValue(std::span<const uint8_t> prime, std::span<const uint8_t> publicValue) {
  const Bn p = CheckedPrime(prime);
  const Bn y = ToBn(publicValue, "the public value");
  CheckInRange(y.get(), p.get(), "the public value");
}

}  // namespace korvi
