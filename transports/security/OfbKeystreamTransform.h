// One direction's keystream cipher: the suite's cipher encrypts zero blocks in
// CBC mode, so each keystream block is the encryption of the previous one,
// starting from the IV (output-feedback mode; for RC4 the plain RC4
// keystream). Data is XORed with the keystream, which continues across calls,
// so encrypting and decrypting are the same operation and the split of the
// bytes into calls does not change the result. One caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <openssl/evp.h>

#include "transports/security/SecretBytes.h"

namespace korvi {

class OfbKeystreamTransform {
 public:
  // `key` must be the cipher's key length; `iv` at least its IV length (the
  // first IV-length bytes are taken). Throws InvalidArgumentError otherwise.
  OfbKeystreamTransform(const EVP_CIPHER* cipher, std::span<const uint8_t> key, std::span<const uint8_t> iv);
  ~OfbKeystreamTransform();
  OfbKeystreamTransform(const OfbKeystreamTransform&) = delete;
  OfbKeystreamTransform& operator=(const OfbKeystreamTransform&) = delete;

  std::size_t BlockSize() const { return block_size_; }

  // output[outOffset + i] = input[inOffset + i] XOR keystream, for i < count.
  // Input and output may be the same bytes. A range outside either buffer
  // throws InvalidArgumentError before anything is transformed.
  void Transform(std::span<const uint8_t> input, std::size_t inOffset, std::size_t count, std::span<uint8_t> output,
                 std::size_t outOffset);
  // All of input to the start of output.
  void Transform(std::span<const uint8_t> input, std::span<uint8_t> output);
  void TransformInPlace(std::span<uint8_t> bytes) { Transform(bytes, 0, bytes.size(), bytes, 0); }

 private:
  void Refill();

  EVP_CIPHER_CTX* ctx_ = nullptr;
  std::size_t block_size_ = 0;
  SecretBytes keystream_;
  std::size_t position_;  // next unused keystream byte; keystream_.size() when none is left
};

}  // namespace korvi
