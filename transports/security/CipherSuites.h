// The five cipher suites of the handshake, their 16-bit ids and two-letter
// names, and the two forms a suite list travels in: names concatenated
// ("A4A2R2") or 16-bit ids, each little-endian.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

namespace korvi {

struct CipherSuiteInfo {
  uint16_t Id;
  std::string_view Name;        // the id's two bytes as ASCII, high byte first
  std::string_view DisplayName;
  int KeySize;                  // bytes
};

namespace cipher_suite {
constexpr uint16_t kTripleDes = 0x3333;
constexpr uint16_t kAes128 = 0x4132;
constexpr uint16_t kAes192 = 0x4133;
constexpr uint16_t kAes256 = 0x4134;
constexpr uint16_t kRc4 = 0x5232;
}  // namespace cipher_suite

// The five suites; nullptr for any other id.
const CipherSuiteInfo* FindCipherSuite(uint16_t id);
std::span<const CipherSuiteInfo> AllCipherSuites();

// Key size in bytes (0 for an unknown id), name ("" for an unknown id).
int CipherSuiteKeySize(uint16_t id);
std::string_view CipherSuiteName(uint16_t id);
// A display text for the five suites and one for any other value.
std::string_view CipherSuiteDisplayName(uint16_t id);

// The ids of the known names at even positions, in order; unknown pairs and a
// trailing odd character are skipped.
std::vector<uint16_t> ParseSuiteList(std::string_view text);
// Little-endian ids (a trailing odd byte ignored) to the names of the known ones.
std::string SuiteIdsToNames(std::span<const uint8_t> ids);
// Ids to their little-endian byte form.
std::vector<uint8_t> SuiteIdsToBytes(std::span<const uint16_t> ids);
// The local list's ASCII bytes, each pair read high byte first (no name check).
std::vector<uint16_t> LocalSuiteIds();

// The OpenSSL cipher of a suite (its CBC form; RC4 is a stream cipher); throws
// InvalidOperationError for an unknown id.
const EVP_CIPHER* CipherSuiteCipher(uint16_t id);

}  // namespace korvi
