// A growable little-endian writer for the sign-in payloads: each payload is
// laid out into a fresh buffer before its record header is written.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace korvi::signin {

class PayloadWriter {
 public:
  void U16(uint16_t value) { Put(value, 2); }
  void U32(uint32_t value) { Put(value, 4); }
  void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
  void Bytes(std::span<const uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  const std::vector<uint8_t>& Data() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  std::vector<uint8_t> bytes_;
};

}  // namespace korvi::signin
