// What the transports keep of a server certificate they have judged, and the
// caller's decision about it, handed back on the next connect.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvi {

struct CertificateDetails {
  // The only format of RawData: one DER-encoded certificate.
  static constexpr int32_t kDerFormat = 1;

  int32_t Format = kDerFormat;
  std::vector<uint8_t> RawData;
  // A digest of the certificate that identifies it.
  std::vector<uint8_t> Hash;
  // A distinguished name of the certificate, for showing to the user.
  std::string DisplayName;
  std::chrono::system_clock::time_point NotBefore{};
  std::chrono::system_clock::time_point NotAfter{};

  friend bool operator==(const CertificateDetails&, const CertificateDetails&) = default;
};

enum class PinMode : int32_t {
  None = 0,       // a transport's verdict, no decision yet
  MatchHash = 1,  // accept this certificate when its hash equals Details->Hash
  Always = 2,     // accept whatever the certificate
};

struct PinnedCertificate {
  std::optional<CertificateDetails> Details;
  // The result code of the policy errors that remained; 0 when none did.
  int32_t ResultCode = 0;
  PinMode Mode = PinMode::None;

  friend bool operator==(const PinnedCertificate&, const PinnedCertificate&) = default;
};

}  // namespace korvi
