/*
 * Reads certificates through OpenSSL into plain strings, byte vectors and time points, and
 * combines them into a log line or a CertificateDetails record. The readers share one convention:
 * a null certificate or a failed conversion gives an empty value or the epoch instead of an
 * exception, so callers must treat those as unknown.
 */
#include "transports/tls/CertificateText.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/err.h>

#include <ctime>
#include <fmt/format.h>

#include "transports/tls/OpenSslHandles.h"

namespace korvi {

// Takes the oldest queued error, then empties this thread's queue so that leftovers are not blamed
// on a later call. The fallback is used when nothing was queued.
std::string TakeOpenSslError(const std::string& fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

namespace {

// Prints into a memory BIO. The bytes belong to the BIO and carry no terminator, so they are
// copied by length before it is freed.
std::string NameText(const X509_NAME* name) {
  if (!name) return {};
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253) < 0) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// The null check matters because ASN1_TIME_to_tm takes null as the current time. timegm reads the
// parts as UTC; mktime would shift them by the local zone.
std::chrono::system_clock::time_point TimeOf(const ASN1_TIME* time) {
  std::tm parts{};
  if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return {};
  return std::chrono::system_clock::from_time_t(timegm(&parts));
}

}  // namespace

std::vector<uint8_t> CertificateDer(X509* certificate) {
  if (!certificate) return {};
  const int size = i2d_X509(certificate, nullptr);
  if (size <= 0) return {};
  std::vector<uint8_t> der(static_cast<std::size_t>(size));
  // i2d_X509 advances the pointer it is given, so it gets a copy and not the vector's own.
  unsigned char* out = der.data();
  i2d_X509(certificate, &out);
  return der;
}

std::vector<uint8_t> CertificateHash(X509* certificate) {
  if (!certificate) return {};
  std::vector<uint8_t> hash(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (X509_digest(certificate, EVP_sha256(), hash.data(), &size) != 1) return {};
  hash.resize(size);
  return hash;
}

std::string SubjectText(X509* certificate) { return certificate ? NameText(X509_get_subject_name(certificate)) : ""; }
std::string IssuerText(X509* certificate) { return certificate ? NameText(X509_get_issuer_name(certificate)) : ""; }

// Goes through a BIGNUM because a serial can be longer than any built-in integer. Both the number
// and the hex string must be freed here.
std::string SerialText(X509* certificate) {
  if (!certificate) return {};
  BIGNUM* number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr);
  if (!number) return {};
  char* hex = BN_bn2hex(number);
  std::string text = hex ? hex : "";
  OPENSSL_free(hex);
  BN_free(number);
  return text;
}

std::chrono::system_clock::time_point CertificateNotBefore(X509* certificate) {
  return certificate ? TimeOf(X509_get0_notBefore(certificate)) : std::chrono::system_clock::time_point{};
}
std::chrono::system_clock::time_point CertificateNotAfter(X509* certificate) {
  return certificate ? TimeOf(X509_get0_notAfter(certificate)) : std::chrono::system_clock::time_point{};
}

std::string HashText(const std::vector<uint8_t>& hash) {
  std::string text;
  // Two digits per byte keep leading zeros: 10 becomes 0A, and a SHA-256 hash gives 64 characters.
  for (uint8_t b : hash) text += fmt::format("{:02X}", b);
  return text;
}

std::string DescribeCertificate(X509* certificate) {
  if (!certificate) return "(no certificate)";
  return fmt::format("subject [{0}] issuer [{1}] sha256 {2}", SubjectText(certificate), IssuerText(certificate),
                     HashText(CertificateHash(certificate)));
}

CertificateDetails DetailsOf(X509* certificate) {
  CertificateDetails details;
  details.Format = CertificateDetails::kDerFormat;
  details.RawData = CertificateDer(certificate);
  details.Hash = CertificateHash(certificate);
  details.DisplayName = SubjectText(certificate);
  details.NotBefore = CertificateNotBefore(certificate);
  details.NotAfter = CertificateNotAfter(certificate);
  return details;
}

}  // namespace korvi
