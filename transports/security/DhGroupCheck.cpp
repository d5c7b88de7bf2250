#include "transports/security/DhGroupCheck.h"

#include <algorithm>
#include <memory>
#include <string>

#include <openssl/bn.h>

#include "client/errors/ClientException.h"
#include "transports/security/CryptoLibrary.h"
#include "transports/security/SecurityConstants.h"

namespace korvi {
namespace {

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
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

bool IsOurGroup(std::span<const uint8_t> prime) {
  // Leading zero bytes do not change the value.
  const auto first = std::find_if(prime.begin(), prime.end(), [](uint8_t b) { return b != 0; });
  return std::equal(first, prime.end(), security::kGroupPrime.begin(), security::kGroupPrime.end());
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
  if (!IsOurGroup(prime)) {
    std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new_ex(Crypto().Context));
    const int prime_check = ctx ? BN_check_prime(p.get(), ctx.get(), nullptr) : -1;
    if (prime_check < 0) ThrowCryptoFailure("testing the group's modulus");
    if (prime_check == 0) Refuse("the group's modulus is not prime");
  }
}

void CheckPublicValue(std::span<const uint8_t> prime, std::span<const uint8_t> publicValue) {
  const Bn p = CheckedPrime(prime);
  const Bn y = ToBn(publicValue, "the public value");
  CheckInRange(y.get(), p.get(), "the public value");
}

}  // namespace korvi
