// Bytes that hold a secret (a password's hash, key material, a shared secret):
// their buffer is wiped with OPENSSL_cleanse whenever it is given back, also
// when a vector grows and moves its contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <openssl/crypto.h>

namespace korvi {

template <class T>
struct CleansingAllocator {
  using value_type = T;
  CleansingAllocator() noexcept = default;
  template <class U>
  CleansingAllocator(const CleansingAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    OPENSSL_cleanse(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const CleansingAllocator<U>&) const noexcept {
    return true;
  }
};

using SecretBytes = std::vector<uint8_t, CleansingAllocator<uint8_t>>;

inline SecretBytes ToSecret(std::span<const uint8_t> bytes) { return SecretBytes(bytes.begin(), bytes.end()); }

// Wipes an ordinary buffer that held secret bytes, before it is reused or freed.
inline void Cleanse(std::vector<uint8_t>& bytes) noexcept {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace korvi
