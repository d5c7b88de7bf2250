#include "testsupport/TestCipher.h"

namespace korvi {

uint8_t TestCipher::KeyByte(uint64_t seed, uint64_t position) {
  // splitmix64 of (seed, position): every byte differs from its neighbours, so
  // a byte transformed twice, skipped or out of order shows at once.
  uint64_t z = seed + (position + 1) * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint8_t>(z ^ (z >> 31));
}

void TestCipher::Apply(uint64_t seed, std::atomic<uint64_t>& position, std::span<uint8_t> bytes) {
  uint64_t p = position.fetch_add(bytes.size());
  for (uint8_t& b : bytes) b ^= KeyByte(seed, p++);
}

void TestCipher::DecryptBlock(std::span<uint8_t> bytes) {
  ++decrypt_calls_;
  Apply(receive_seed_, decrypted_, bytes);
}

void TestCipher::EncryptBlock(std::span<uint8_t> bytes) {
  ++encrypt_calls_;
  Apply(send_seed_, encrypted_, bytes);
}

}  // namespace korvi
