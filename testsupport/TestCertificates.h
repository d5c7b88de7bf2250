// Certificates made at test time with OpenSSL: a test CA, server certificates
// it issues for chosen names, and self-signed ones. P-256 keys, SHA-256
// signatures, valid from an hour ago for a day.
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

class TestCertificates {
 public:
  static TestIdentity MakeCa(const std::string& commonName);
  static TestIdentity Issue(const TestIdentity& ca, const TestNames& names);
  static TestIdentity SelfSigned(const TestNames& names);
  // A certificate and its private key from PEM files; std::runtime_error when
  // either cannot be read.
  static TestIdentity FromPemFiles(const std::string& certificatePath, const std::string& keyPath);
};

}  // namespace korvi
