// The TLS 1.0 PRF against a computation of its own definition from plain HMAC
// calls: P_MD5 over the first half of the secret XOR P_SHA1 over the second.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "testsupport/HexBytes.h"
#include "transports/security/Tls10Prf.h"

namespace korvi {
namespace {

// HMAC reports how many bytes it wrote, so the buffer starts at the largest digest size and is cut
// to the real one: 16 bytes for MD5, 20 for SHA-1.
std::vector<uint8_t> Mac(const EVP_MD* md, std::span<const uint8_t> key, std::span<const uint8_t> data) {
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &length);
  out.resize(length);
  return out;
}

// Builds P_hash by chaining: `a` starts as the seed, is replaced by its own MAC each round, and
// the MAC of `a` followed by the seed is appended. For 48 bytes, MD5 needs three rounds exactly,
// while SHA-1 makes 60 bytes in three rounds and loses the last 12.
std::vector<uint8_t> PHash(const EVP_MD* md, std::span<const uint8_t> secret, const std::vector<uint8_t>& seed,
                           std::size_t length) {
  std::vector<uint8_t> out, a = seed;
  while (out.size() < length) {
    // `a` has to advance before it is used, because the bare seed is only the start of the chain
    // and never yields a block itself.
    a = Mac(md, secret, a);
    std::vector<uint8_t> input = a;
    input.insert(input.end(), seed.begin(), seed.end());
    const auto block = Mac(md, secret, input);
    out.insert(out.end(), block.begin(), block.end());
  }
  out.resize(length);
  return out;
}

std::vector<uint8_t> Reference(const std::vector<uint8_t>& secret, std::string_view label,
                               const std::vector<uint8_t>& seed, std::size_t length) {
  // Rounding up makes both halves equally long, and an odd secret shares its middle byte. For 5
  // bytes, half is 3 and the second half starts at 2; for 48 bytes, half is 24 and nothing is
  // shared; for 1 byte, both halves are that byte.
  const std::size_t half = (secret.size() + 1) / 2;
  const std::span<const uint8_t> s1(secret.data(), half);
  const std::span<const uint8_t> s2(secret.data() + secret.size() / 2, half);
  std::vector<uint8_t> labelled(label.begin(), label.end());
  labelled.insert(labelled.end(), seed.begin(), seed.end());
  auto out = PHash(EVP_md5(), s1, labelled, length);
  const auto sha = PHash(EVP_sha1(), s2, labelled, length);
  for (std::size_t i = 0; i < length; ++i) out[i] ^= sha[i];
  return out;
}

TEST(Tls10Prf, MatchesItsDefinitionForOddAndEvenSecrets) {
  struct Case {
    std::vector<uint8_t> secret;
    std::size_t length;
  };
  // The lengths also exercise the final cut: 200 bytes take ten whole SHA-1 blocks but thirteen
  // MD5 blocks, of which 208 bytes are trimmed.
  const Case cases[] = {
      {HexBytes("01 02 03 04 05"), 48},       // halves share byte 2
      {CountingBytes(48, 7), 96},             // the key block of a 16-byte suite
      {CountingBytes(256, 0x80), 48},         // a shared secret
      {HexBytes("aa"), 1},
      {CountingBytes(7), 200},
  };
  const auto label = std::string_view("key expansion");
  const auto seed = CountingBytes(64, 0x40);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secret.size());
    const auto out = Tls10Prf(c.secret, {reinterpret_cast<const uint8_t*>(label.data()), label.size()}, seed, c.length);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), Reference(c.secret, label, seed, c.length));
  }
}

// The halves are written out by hand here, so the split is checked without relying on the
// arithmetic in Reference.
TEST(Tls10Prf, FiveByteSecretUsesBytesZeroToTwoAndTwoToFour) {
  // Changing byte 2 changes both halves; the result must differ from a
  // computation that splits 0-1 / 2-4.
  const auto secret = HexBytes("01 02 03 04 05");
  const auto seed = HexBytes("00");
  const uint8_t label[] = {'x'};
  const auto out = Tls10Prf(secret, label, seed, 20);
  const std::vector<uint8_t> s1 = {1, 2, 3}, s2 = {3, 4, 5};
  std::vector<uint8_t> labelled = {'x', 0};
  auto expected = PHash(EVP_md5(), s1, labelled, 20);
  const auto sha = PHash(EVP_sha1(), s2, labelled, 20);
  for (std::size_t i = 0; i < 20; ++i) expected[i] ^= sha[i];
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), expected);
}

}  // namespace
}  // namespace korvi
