// What the transports keep of a server certificate they judged, and the
// caller's decision about one: shown to the user after a rejection and handed
// back on the next connect.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvi {

struct CertificateDetails {
  // The format of RawData: 1, one DER-encoded certificate.
  static constexpr int32_t kDerFormat = 1;

  int32_t Format = kDerFormat;
  std::vector<uint8_t> RawData;
  // The SHA-256 digest of RawData; one certificate always gives the same bytes.
  std::vector<uint8_t> Hash;
  // The certificate's subject name as text.
  std::string DisplayName;
  std::chrono::system_clock::time_point NotBefore;
  std::chrono::system_clock::time_point NotAfter;

  bool operator==(const CertificateDetails&) const = default;
};

enum class PinMode : int32_t {
  None = 0,
  MatchHash = 1,  // accept this certificate when its hash equals Details->Hash
  Always = 2,     // accept whatever the certificate
};

struct PinnedCertificate {
  std::optional<CertificateDetails> Details;
  // The result code of the policy errors that remained when the certificate was judged; 0 when none did.
  int32_t ResultCode = 0;
  PinMode Mode = PinMode::None;
  // In the record of a rejected certificate: whether a pin of its hash
  // (MatchHash, what the user's yes makes) would admit it. False for a
  // certificate no pin admits (expired, weak, from an unknown issuer), about
  // which the user is not asked.
  bool PinAdmits = false;

  bool operator==(const PinnedCertificate&) const = default;
};

}  // namespace korvi
