// A random source for tests: fills every request with one byte value, or with
// bytes counting up from a start, so computed values can be checked.
#pragma once

#include <cstdint>
#include <span>

#include "transports/security/SecureRandom.h"

namespace korvi::testing {

class FixedSecureRandom final : public ISecureRandom {
 public:
  enum class Mode { Repeat, Count };
  explicit FixedSecureRandom(uint8_t value, Mode mode = Mode::Repeat) : next_(value), mode_(mode) {}

  void Fill(std::span<uint8_t> bytes) override {
    for (auto& b : bytes) b = mode_ == Mode::Repeat ? next_ : next_++;
  }

 private:
  uint8_t next_;
  Mode mode_;
};

}  // namespace korvi::testing
