/*
 * XORs data with a keystream that is made one chunk at a time by encrypting zeros. The constructor
 * leaves the chunk marked as used up, so the first byte transformed causes the first refill. The
 * cipher context and read position carry over between calls, so both peers must process the same
 * bytes in the same order.
 */
#include "transports/security/OfbKeystreamTransform.h"

#include <algorithm>
#include <array>
#include <string>

#include "foundation/core/KorviError.h"
#include "transports/security/CryptoLibrary.h"
#include "transports/security/SecurityConstants.h"

namespace korvi {
namespace {

const std::array<uint8_t, security::kKeystreamChunk> kZeros{};

bool RangeFits(std::size_t size, std::size_t offset, std::size_t count) {
  // Subtracting avoids a wrapping sum: for size 10, offset 4 and count SIZE_MAX, offset + count
  // would wrap to 3 and seem to fit.
  return offset <= size && count <= size - offset;
}

}  // namespace

OfbKeystreamTransform::OfbKeystreamTransform(const EVP_CIPHER* cipher, std::span<const uint8_t> key,
                                             std::span<const uint8_t> iv) {
  const auto keyLength = static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher));
  const auto ivLength = static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher));
  if (key.size() != keyLength)
    throw InvalidArgumentError("a key of " + std::to_string(key.size()) + " bytes for a cipher that takes " +
                               std::to_string(keyLength));
  if (iv.size() < ivLength)
    throw InvalidArgumentError("IV material of " + std::to_string(iv.size()) + " bytes, need " +
                               std::to_string(ivLength));
  block_size_ = static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher));
  // With padding off the cipher puts out whole blocks only, so a chunk must be a multiple of the
  // block size for Refill to fill it. A stream cipher reports 1 and passes.
  if (block_size_ == 0 || security::kKeystreamChunk % block_size_ != 0)
    throw InvalidArgumentError("a cipher block size the keystream cannot be cut into");
  ctx_ = EVP_CIPHER_CTX_new();
  if (!ctx_ || EVP_EncryptInit_ex2(ctx_, cipher, key.data(), ivLength ? iv.data() : nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx_, 0) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here; freeing
    // null is allowed.
    EVP_CIPHER_CTX_free(ctx_);
    ThrowCryptoFailure("setting up a keystream cipher");
  }
  keystream_.resize(security::kKeystreamChunk);
  position_ = keystream_.size();
}

OfbKeystreamTransform::~OfbKeystreamTransform() { EVP_CIPHER_CTX_free(ctx_); }

void OfbKeystreamTransform::Refill() {
  int written = 0;
  // The context keeps the chaining state, so each refill continues where the last one ended.
  if (EVP_EncryptUpdate(ctx_, keystream_.data(), &written, kZeros.data(), static_cast<int>(kZeros.size())) != 1 ||
      static_cast<std::size_t>(written) != keystream_.size())
    ThrowCryptoFailure("making keystream");
  position_ = 0;
}

void OfbKeystreamTransform::Transform(std::span<const uint8_t> input, std::size_t inOffset, std::size_t count,
                                      std::span<uint8_t> output, std::size_t outOffset) {
  if (!RangeFits(input.size(), inOffset, count) || !RangeFits(output.size(), outOffset, count))
    throw InvalidArgumentError("a keystream transform range outside its buffers");
  const uint8_t* in = input.data() + inOffset;
  uint8_t* out = output.data() + outOffset;
  while (count > 0) {
    if (position_ == keystream_.size()) Refill();
    // With 10 keystream bytes left, a count of 12 becomes a run of 10, a refill and a run of 2.
    const std::size_t run = std::min(count, keystream_.size() - position_);
    const uint8_t* key = keystream_.data() + position_;
    for (std::size_t i = 0; i < run; ++i) out[i] = static_cast<uint8_t>(in[i] ^ key[i]);
    in += run, out += run, count -= run, position_ += run;
  }
}

void OfbKeystreamTransform::Transform(std::span<const uint8_t> input, std::span<uint8_t> output) {
  Transform(input, 0, input.size(), output, 0);
}

}  // namespace korvi
