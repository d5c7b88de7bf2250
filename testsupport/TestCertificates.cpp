/*
 * Builds X.509 certificates and keys in memory for tests, or loads a pair from PEM files. MakeCa,
 * Issue and SelfSigned all go through Build, and differ in whether the result is a CA and whether
 * another identity signs it. Failures to make a key, add an extension or sign surface as
 * std::runtime_error.
 */
#include "testsupport/TestCertificates.h"

#include <openssl/pem.h>

#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace korvi {
namespace {

std::shared_ptr<EVP_PKEY> NewKey(int rsaBits) {
  // Zero or a negative size selects the P-256 key.
  EVP_PKEY* key = rsaBits > 0 ? EVP_RSA_gen(static_cast<unsigned int>(rsaBits)) : EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("test key generation failed");
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context tells OpenSSL which certificates the text refers to: "hash" is computed from the
  // subject's public key, so that key must be set before this is called.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (!extension) throw std::runtime_error("test certificate extension failed: " + value);
  // X509_add_ext stores its own copy, at the end for -1, so the extension is still ours to free.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

std::string AltNames(const TestNames& names) {
  std::string text;
  for (const auto& dns : names.dnsNames) text += (text.empty() ? "DNS:" : ",DNS:") + dns;
  for (const auto& ip : names.ipAddresses) text += (text.empty() ? "IP:" : ",IP:") + ip;
  return text;
}

TestIdentity Build(const TestNames& names, bool isCa, const TestIdentity* issuer, const TestKeyOptions& options) {
  // Shared by all calls, so each certificate made in one process gets its own serial number, from
  // 1000 up; atomic for tests that build on several threads.
  static std::atomic<long> serial{1000};
  TestIdentity identity{nullptr, NewKey(options.rsaBits)};
  X509* raw = X509_new();
  if (!raw) throw std::runtime_error("test certificate allocation failed");
  // Owned from here on, so a throw further down frees the certificate.
  identity.certificate = std::shared_ptr<X509>(raw, X509_free);
  // The field counts from zero, so 2 means version 3, the version that allows extensions.
  X509_set_version(raw, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(raw), serial++);
  X509_gmtime_adj(X509_getm_notBefore(raw), -3600);
  X509_gmtime_adj(X509_getm_notAfter(raw), 86400);
  X509_set_pubkey(raw, identity.key.get());
  X509_NAME* subject = X509_get_subject_name(raw);
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Korvi Test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(names.commonName.c_str()), -1, -1, 0);
  // Without an issuer the certificate names itself, which is why its subject must be filled in
  // before the issuer name is copied.
  X509* issuerCertificate = issuer ? issuer->certificate.get() : raw;
  X509_set_issuer_name(raw, X509_get_subject_name(issuerCertificate));
  if (isCa) {
    AddExtension(raw, issuerCertificate, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(raw, issuerCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(raw, issuerCertificate, NID_subject_key_identifier, "hash");
  } else {
    AddExtension(raw, issuerCertificate, NID_basic_constraints, "CA:FALSE");
    AddExtension(raw, issuerCertificate, NID_ext_key_usage, "serverAuth");
    const std::string alt = AltNames(names);
    if (!alt.empty()) AddExtension(raw, issuerCertificate, NID_subject_alt_name, alt);
  }
  EVP_PKEY* signer = issuer ? issuer->key.get() : identity.key.get();
  // Signing comes last because the signature covers every field set above. The key is the
  // issuer's, or the certificate's own when there is no issuer.
  if (X509_sign(raw, signer, options.signingDigest ? options.signingDigest : EVP_sha256()) <= 0) throw std::runtime_error("test certificate signing failed");
  return identity;
}

}  // namespace

TestIdentity TestCertificates::MakeCa(const std::string& commonName, const TestKeyOptions& options) {
  return Build(TestNames{commonName, {}, {}}, true, nullptr, options);
}

TestIdentity TestCertificates::Issue(const TestIdentity& ca, const TestNames& names, const TestKeyOptions& options) {
  // The ca identity must hold its private key, which signs the new certificate.
  return Build(names, false, &ca, options);
}

TestIdentity TestCertificates::SelfSigned(const TestNames& names) { return Build(names, false, nullptr, {}); }

TestIdentity TestCertificates::FromPemFiles(const std::string& certificatePath, const std::string& keyPath) {
  std::unique_ptr<BIO, decltype(&BIO_free)> certificateFile(BIO_new_file(certificatePath.c_str(), "r"), BIO_free);
  if (!certificateFile) throw std::runtime_error("cannot open the certificate file " + certificatePath);
  // Reads only the first certificate, so in a chain file the wanted one must come first.
  X509* certificate = PEM_read_bio_X509(certificateFile.get(), nullptr, nullptr, nullptr);
  if (!certificate) throw std::runtime_error("no PEM certificate in " + certificatePath);
  TestIdentity identity;
  identity.certificate.reset(certificate, X509_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> keyFile(BIO_new_file(keyPath.c_str(), "r"), BIO_free);
  if (!keyFile) throw std::runtime_error("cannot open the key file " + keyPath);
  // With no password callback, OpenSSL asks on the terminal for an encrypted key's password, so an
  // unattended test needs an unencrypted key.
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr);
  if (!key) throw std::runtime_error("no PEM private key in " + keyPath);
  identity.key.reset(key, EVP_PKEY_free);
  return identity;
}

}  // namespace korvi
