// A deterministic stand-in for the channel cipher: each direction XORs its
// bytes with its own keystream, which continues from call to call, so the
// result never depends on how the bytes are split into calls. A peer's cipher
// is the same object with the two seeds swapped (Peer()).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "protocol/packets/ChannelCipher.h"

namespace korvi {

class TestCipher : public IChannelCipher {
 public:
  explicit TestCipher(uint64_t sendSeed = 0x5EED0001, uint64_t receiveSeed = 0x5EED0002)
      : send_seed_(sendSeed), receive_seed_(receiveSeed) {}

  // A cipher for the other end: it encrypts with this one's receive keystream
  // and decrypts with its send keystream.
  std::shared_ptr<TestCipher> Peer() const { return std::make_shared<TestCipher>(receive_seed_, send_seed_); }

  void DecryptBlock(std::span<uint8_t> bytes) override;
  void EncryptBlock(std::span<uint8_t> bytes) override;

  // The keystream byte at `position` of the stream with `seed`.
  static uint8_t KeyByte(uint64_t seed, uint64_t position);

  // Bytes transformed so far in each direction, and the number of calls.
  uint64_t Decrypted() const { return decrypted_.load(); }
  uint64_t Encrypted() const { return encrypted_.load(); }
  uint64_t DecryptCalls() const { return decrypt_calls_.load(); }
  uint64_t EncryptCalls() const { return encrypt_calls_.load(); }

 private:
  static void Apply(uint64_t seed, std::atomic<uint64_t>& position, std::span<uint8_t> bytes);

  uint64_t send_seed_;
  uint64_t receive_seed_;
  std::atomic<uint64_t> decrypted_{0};
  std::atomic<uint64_t> encrypted_{0};
  std::atomic<uint64_t> decrypt_calls_{0};
  std::atomic<uint64_t> encrypt_calls_{0};
};

}  // namespace korvi
