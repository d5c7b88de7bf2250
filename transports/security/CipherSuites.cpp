/*
 * Looks up cipher suites in one constant table and converts suite lists between names, ids and
 * bytes. The size and name getters share the lookup by id and turn a miss into a neutral value,
 * whereas choosing the OpenSSL cipher throws. List conversions work in steps of two and drop an
 * incomplete last pair.
 */
#include "transports/security/CipherSuites.h"

#include <algorithm>
#include <array>

#include "foundation/core/KorviError.h"
#include "transports/security/CryptoLibrary.h"
#include "transports/security/SecurityConstants.h"

namespace korvi {
namespace {

// Each name must spell its id: "A4" is 0x41 0x34, hence 0x4134. Key sizes are in bytes, so 192
// bits are 24. The views handed out point to string literals and stay valid for the whole run.
constexpr std::array<CipherSuiteInfo, 5> kSuites = {{
    {cipher_suite::kTripleDes, "33", "Triple DES (192-bit)", 24},
    {cipher_suite::kAes128, "A2", "AES (128-bit)", 16},
    {cipher_suite::kAes192, "A3", "AES (192-bit)", 24},
    {cipher_suite::kAes256, "A4", "AES (256-bit)", 32},
    {cipher_suite::kRc4, "R2", "RC4 (128-bit)", 16},
}};

constexpr std::string_view kUnknownSuiteDisplayName = "no cipher suite";

const CipherSuiteInfo* FindByName(std::string_view name) {
  for (const auto& suite : kSuites)
    if (suite.Name == name) return &suite;
  return nullptr;
}

}  // namespace

const CipherSuiteInfo* FindCipherSuite(uint16_t id) {
  for (const auto& suite : kSuites)
    if (suite.Id == id) return &suite;
  return nullptr;
}

std::span<const CipherSuiteInfo> AllCipherSuites() { return kSuites; }

int CipherSuiteKeySize(uint16_t id) {
  const auto* suite = FindCipherSuite(id);
  return suite ? suite->KeySize : 0;
}

std::string_view CipherSuiteName(uint16_t id) {
  const auto* suite = FindCipherSuite(id);
  return suite ? suite->Name : std::string_view();
}

std::string_view CipherSuiteDisplayName(uint16_t id) {
  const auto* suite = FindCipherSuite(id);
  return suite ? suite->DisplayName : kUnknownSuiteDisplayName;
}

std::vector<uint16_t> ParseSuiteList(std::string_view text) {
  std::vector<uint16_t> ids;
  // Writing i + 1 < size avoids the wrap-around that size() - 1 would have on empty text. Pairs
  // are never realigned: "A4xxR2" gives 0x4134 and 0x5232, but "xA4" gives nothing.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    if (const auto* suite = FindByName(text.substr(i, 2))) ids.push_back(suite->Id);
  return ids;
}

std::string SuiteIdsToNames(std::span<const uint8_t> ids) {
  std::string names;
  for (std::size_t i = 0; i + 1 < ids.size(); i += 2)
    names += CipherSuiteName(static_cast<uint16_t>(ids[i] | (ids[i + 1] << 8)));
  return names;
}

std::vector<uint8_t> SuiteIdsToBytes(std::span<const uint16_t> ids) {
  std::vector<uint8_t> bytes;
  bytes.reserve(ids.size() * 2);
  for (uint16_t id : ids) {
    bytes.push_back(static_cast<uint8_t>(id & 0xFF));
    bytes.push_back(static_cast<uint8_t>(id >> 8));
  }
  return bytes;
}

std::vector<uint16_t> LocalSuiteIds() {
  const std::string_view text = security::kSupportedSuites;
  std::vector<uint16_t> ids;
  // The characters 'A' and '4' give 0x41 << 8 | 0x34 = 0x4134. The casts to uint8_t keep a char
  // above 0x7F from sign-extending into the high byte.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    ids.push_back(static_cast<uint16_t>((static_cast<uint8_t>(text[i]) << 8) | static_cast<uint8_t>(text[i + 1])));
  return ids;
}

const EVP_CIPHER* CipherSuiteCipher(uint16_t id) {
  // Runs before the switch, so if the library can't be loaded, even an unknown id reports that
  // error first.
  const CryptoAlgorithms& crypto = Crypto();
  switch (id) {
    case cipher_suite::kTripleDes: return crypto.TripleDesCbc;
    case cipher_suite::kAes128: return crypto.Aes128Cbc;
    case cipher_suite::kAes192: return crypto.Aes192Cbc;
    case cipher_suite::kAes256: return crypto.Aes256Cbc;
    case cipher_suite::kRc4: return crypto.Rc4;
    default: throw InvalidOperationError("The cipher suite is not supported.");
  }
}

}  // namespace korvi
