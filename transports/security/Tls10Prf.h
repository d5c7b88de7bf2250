// The pseudo-random function of TLS 1.0: P_MD5 over the secret's first half
// XOR P_SHA1 over its second half (the halves share the middle byte when the
// length is odd), seeded with label || seed. Computed by OpenSSL's TLS1-PRF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "transports/security/SecretBytes.h"

namespace korvi {

SecretBytes Tls10Prf(std::span<const uint8_t> secret, std::span<const uint8_t> label, std::span<const uint8_t> seed,
                     std::size_t length);

}  // namespace korvi
