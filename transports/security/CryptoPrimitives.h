// One-shot hashes and keyed hashes over OpenSSL, for the NTLM computations and
// the handshake's proofs. Results are SecretBytes: most of them are keys.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include <openssl/evp.h>

#include "transports/security/SecretBytes.h"

namespace korvi {

using ByteParts = std::initializer_list<std::span<const uint8_t>>;

// The digest of the parts, one after the other.
SecretBytes Digest(const EVP_MD* md, ByteParts parts);
// HMAC with the given digest over the parts, one after the other.
SecretBytes Hmac(const EVP_MD* md, std::span<const uint8_t> key, ByteParts parts);

SecretBytes Md4(std::span<const uint8_t> data);
SecretBytes Md5(ByteParts parts);
SecretBytes HmacMd5(std::span<const uint8_t> key, ByteParts parts);

// Equal length and equal bytes, compared in time that does not depend on
// where they differ.
bool EqualInConstantTime(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace korvi
