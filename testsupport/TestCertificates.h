// Certificates made at test time with OpenSSL: a test CA, server certificates
// it issues for chosen names, and self-signed ones. P-256 keys, SHA-256
// signatures, valid from an hour ago for a day, unless the key options ask
// for an RSA key or another signing digest (the weak ones among them).
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace korvi {

struct TestIdentity {
  std::shared_ptr<X509> certificate;
  std::shared_ptr<EVP_PKEY> key;
};

struct TestNames {
  std::string commonName;
  std::vector<std::string> dnsNames;
  std::vector<std::string> ipAddresses;
};

// The certificate's own key (a P-256 key unless rsaBits is set) and the
// digest its issuer signs it with (SHA-256 unless set).
struct TestKeyOptions {
  int rsaBits = 0;
  const EVP_MD* signingDigest = nullptr;
};

class TestCertificates {
 public:
  static TestIdentity MakeCa(const std::string& commonName, const TestKeyOptions& options = {});
  static TestIdentity Issue(const TestIdentity& ca, const TestNames& names, const TestKeyOptions& options = {});
  static TestIdentity SelfSigned(const TestNames& names);
  // A certificate and its private key from PEM files; std::runtime_error when
  // either cannot be read.
  static TestIdentity FromPemFiles(const std::string& certificatePath, const std::string& keyPath);
};

}  // namespace korvi
