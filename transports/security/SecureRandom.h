// Where channel security takes its random bytes (client challenges, nonces,
// confirmation data). Tests put a fixed source in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace korvi {

class ISecureRandom {
 public:
  virtual ~ISecureRandom() = default;
  // Fills the bytes; throws when no random bytes can be had.
  virtual void Fill(std::span<uint8_t> bytes) = 0;
};

// OpenSSL's private random generator.
class OpenSslRandom final : public ISecureRandom {
 public:
  void Fill(std::span<uint8_t> bytes) override;
};

std::shared_ptr<ISecureRandom> DefaultSecureRandom();

}  // namespace korvi
