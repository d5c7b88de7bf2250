// What the policy and the transports read of a certificate: its DER bytes,
// its SHA-256 hash, its names as text and its validity, and the record built
// from them.
#pragma once

#include <openssl/x509.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/records/CertificateRecords.h"

namespace korvi {

std::vector<uint8_t> CertificateDer(X509* certificate);
// SHA-256 of the DER bytes: the one digest every hash of a certificate uses.
std::vector<uint8_t> CertificateHash(X509* certificate);
std::string SubjectText(X509* certificate);
std::string IssuerText(X509* certificate);
std::string SerialText(X509* certificate);
std::chrono::system_clock::time_point CertificateNotBefore(X509* certificate);
std::chrono::system_clock::time_point CertificateNotAfter(X509* certificate);
// Hex of the hash, for log lines.
std::string HashText(const std::vector<uint8_t>& hash);
// One line for logs: subject, issuer and hash.
std::string DescribeCertificate(X509* certificate);

// Format 1, the DER bytes, their hash, the subject as display name and the validity.
CertificateDetails DetailsOf(X509* certificate);

}  // namespace korvi
