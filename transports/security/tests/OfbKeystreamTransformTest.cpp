/*
 * Checks that the stream transform yields the right keystream and keeps its place in it between
 * calls. One helper builds transforms with a repeatable key and IV, so two of them for the same
 * suite can be compared byte by byte, or one can undo the other. The output is measured against
 * OpenSSL's own ciphers, and refused calls must leave the position in the keystream where it was.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "foundation/core/KorviError.h"
#include "testsupport/HexBytes.h"
#include "transports/security/CipherSuites.h"
#include "transports/security/CryptoLibrary.h"
#include "transports/security/OfbKeystreamTransform.h"

namespace korvi {
namespace {

// Two calls with the same suite give transforms with identical keystreams, which the comparisons
// below rely on. The 32-byte IV is longer than any of these ciphers needs, so a surplus must be
// accepted.
OfbKeystreamTransform Make(uint16_t suite) {
  const EVP_CIPHER* cipher = CipherSuiteCipher(suite);
  return OfbKeystreamTransform(cipher, CountingBytes(static_cast<std::size_t>(CipherSuiteKeySize(suite)), 1),
                               CountingBytes(32, 0x90));
}

TEST(OfbKeystreamTransform, SevenThenThirteenBytesEqualTwentyInOneCall) {
  for (const auto& suite : AllCipherSuites()) {
    SCOPED_TRACE(suite.Name);
    const auto input = CountingBytes(20, 0x30);
    auto whole = Make(suite.Id);
    std::vector<uint8_t> once(20);
    whole.Transform(input, once);

    auto split = Make(suite.Id);
    std::vector<uint8_t> twice(20);
    // Seven bytes end inside a block, whether it has 8 or 16 bytes, so the second call must go on
    // with the unused rest of that block.
    split.Transform(input, 0, 7, twice, 0);
    split.Transform(input, 7, 13, twice, 7);
    EXPECT_EQ(once, twice);
    // Guards against a transform that merely copies its input, which would pass the comparison
    // above.
    EXPECT_NE(once, input);
  }
}

TEST(OfbKeystreamTransform, TheSameOperationDecryptsAcrossManySplits) {
  for (const auto& suite : AllCipherSuites()) {
    SCOPED_TRACE(suite.Name);
    const auto plain = CountingBytes(1000, 3);
    auto encryptor = Make(suite.Id);
    auto decryptor = Make(suite.Id);
    std::vector<uint8_t> cipher(plain.size());
    encryptor.Transform(plain, cipher);
    std::vector<uint8_t> back = cipher;
    // Uneven pieces across block and chunk boundaries, in place.
    std::size_t at = 0, step = 1;
    while (at < back.size()) {
      const std::size_t n = std::min(step, back.size() - at);
      decryptor.Transform(back, at, n, back, at);
      at += n;
      // Gives steps of 1, 4, 13, 40, 24, 73 and so on. The added 1 keeps the step from ever being
      // 0, which would loop forever.
      step = step * 3 % 97 + 1;
    }
    EXPECT_EQ(back, plain);
  }
}

TEST(OfbKeystreamTransform, BlockSuitesGiveOutputFeedbackAndRc4ItsKeystream) {
  // OpenSSL's own OFB mode and RC4, from the same key and IV.
  struct Row {
    uint16_t suite;
    const char* reference;
  };
  const Row rows[] = {{0x4132, "AES-128-OFB"}, {0x4133, "AES-192-OFB"}, {0x4134, "AES-256-OFB"},
                      {0x3333, "DES-EDE3-OFB"}, {0x5232, "RC4"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.reference);
    // OpenSSL 3 keeps RC4 in its legacy provider, so the fetch names the library context of
    // Crypto() and does not count on the default one.
    EVP_CIPHER* reference = EVP_CIPHER_fetch(Crypto().Context, r.reference, nullptr);
    ASSERT_NE(reference, nullptr);
    const auto key = CountingBytes(static_cast<std::size_t>(CipherSuiteKeySize(r.suite)), 1);
    const auto iv = CountingBytes(32, 0x90);
    // 77 is a multiple of neither 8 nor 16, so the last block is used in part: 4 x 16 + 13 for
    // AES, 9 x 8 + 5 for triple DES.
    const auto plain = CountingBytes(77, 5);
    std::vector<uint8_t> expected(plain.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    // OpenSSL reads as much of the IV as the cipher takes: 16 bytes for AES, 8 for triple DES,
    // none for RC4.
    ASSERT_EQ(EVP_EncryptInit_ex2(ctx, reference, key.data(), iv.data(), nullptr), 1);
    ASSERT_EQ(EVP_EncryptUpdate(ctx, expected.data(), &written, plain.data(), static_cast<int>(plain.size())), 1);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(reference);

    auto transform = Make(r.suite);
    std::vector<uint8_t> actual(plain.size());
    transform.Transform(plain, actual);
    EXPECT_EQ(actual, expected);
  }
}

TEST(OfbKeystreamTransform, RangesOutsideTheBuffersAreRefusedBeforeAnythingMoves) {
  auto transform = Make(0x4132);
  std::vector<uint8_t> in(10), out(10);
  // 5 + 6 = 11 passes the end of the 10-byte input; the next call does the same to the output.
  EXPECT_THROW(transform.Transform(in, 5, 6, out, 0), InvalidArgumentError);
  EXPECT_THROW(transform.Transform(in, 0, 6, out, 5), InvalidArgumentError);
  // An offset beyond the end is refused even when no bytes are asked for.
  EXPECT_THROW(transform.Transform(in, 11, 0, out, 0), InvalidArgumentError);
  // SIZE_MAX + 2 wraps round to 1, so a check that simply added offset and count would let this
  // through.
  EXPECT_THROW(transform.Transform(in, SIZE_MAX, 2, out, 0), InvalidArgumentError);
  EXPECT_THROW(transform.Transform(std::vector<uint8_t>(11), out), InvalidArgumentError);
  // Nothing was consumed from the keystream by the refused calls.
  auto fresh = Make(0x4132);
  std::vector<uint8_t> a(10), b(10);
  // The input is all zeros, so the output is the keystream itself and a single consumed byte would
  // show as a shift.
  transform.Transform(in, a);
  fresh.Transform(in, b);
  EXPECT_EQ(a, b);
}

TEST(OfbKeystreamTransform, WrongKeyOrShortIvIsRefused) {
  const EVP_CIPHER* aes = CipherSuiteCipher(0x4134);
  // AES-256 takes a 32-byte key and a 16-byte IV. Each call gets one of the two wrong, so neither
  // check can hide behind the other.
  EXPECT_THROW(OfbKeystreamTransform(aes, CountingBytes(16), CountingBytes(16)), InvalidArgumentError);
  EXPECT_THROW(OfbKeystreamTransform(aes, CountingBytes(32), CountingBytes(15)), InvalidArgumentError);
}

}  // namespace
}  // namespace korvi
