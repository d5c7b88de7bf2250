/*
 * Keeps one process-wide set of host, port and DER certificate, guarded by one mutex. Accept and
 * IsAccepted both convert the PEM text through DerOf before they take the lock, so parsing never
 * holds up other threads. Comparing DER means that two PEM texts of one certificate match even if
 * their line breaks differ.
 */
#include "WebViewControl/helpers/AcceptedCertificates.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <mutex>
#include <optional>
#include <set>
#include <tuple>

#include "foundation/text/AsciiCase.h"

namespace korvi {

namespace {

using Key = std::tuple<std::string, int32_t, std::string>;

std::mutex accepted_mutex;
std::set<Key>& Accepted() {
  static std::set<Key> accepted;
  return accepted;
}

// The first certificate of a PEM text as DER bytes; none when it holds none.
std::optional<std::string> DerOf(const std::string& pem) {
  if (pem.empty()) return std::nullopt;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return std::nullopt;
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (certificate == nullptr) return std::nullopt;
  std::optional<std::string> der;
  unsigned char* bytes = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself, so the bytes are copied out and
  // then released with OPENSSL_free.
  const int size = i2d_X509(certificate, &bytes);
  if (size > 0 && bytes != nullptr) der = std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  OPENSSL_free(bytes);
  X509_free(certificate);
  return der;
}

}  // namespace

void AcceptedCertificates::Accept(const std::string& host, int32_t port, const std::string& certificatePem) {
  auto der = DerOf(certificatePem);
  // An empty host is never stored, so IsAccepted finds nothing for one.
  if (!der || host.empty()) return;
  std::lock_guard lock(accepted_mutex);
  Accepted().emplace(ascii::ToLower(host), port, std::move(*der));
}

bool AcceptedCertificates::IsAccepted(const std::string& host, int32_t port, const std::string& certificatePem) {
  const auto der = DerOf(certificatePem);
  if (!der) return false;
  std::lock_guard lock(accepted_mutex);
  return Accepted().contains(Key{ascii::ToLower(host), port, *der});
}

void AcceptedCertificates::Clear() {
  std::lock_guard lock(accepted_mutex);
  Accepted().clear();
}

}  // namespace korvi
