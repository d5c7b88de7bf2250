// The system trust store as the client loads it: OpenSSL's default file and
// folder (or the files the environment names instead). The store is loaded
// once per process, so each case runs in a child of its own.
#include "transports/tls/TrustAnchors.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "testsupport/TempFolder.h"
#include "testsupport/TestCertificates.h"
#include "transports/tls/CertificateChain.h"

namespace korvi {
namespace {

void WritePem(const std::filesystem::path& path, X509* certificate) {
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  PEM_write_X509(file, certificate);
  std::fclose(file);
}

// The exit code of `check` run in a child process: 0 when it returned true.
int InChild(const std::function<bool()>& check) {
  const pid_t child = fork();
  if (child == 0) _exit(check() ? 0 : 1);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class TrustAnchorsTest : public ::testing::Test {
 protected:
  bool SystemTrustsIssued() const {
    return VerifyServerChain(issued_.certificate.get(), nullptr, *TrustAnchors::System()).Statuses.empty();
  }

  testing::TempFolder folder_;
  TestIdentity ca_ = TestCertificates::MakeCa("Trust Anchors Test CA");
  TestIdentity issued_ = TestCertificates::Issue(ca_, {"server.test", {"server.test"}, {}});
};

TEST_F(TrustAnchorsTest, SystemStoreTakesTheDefaultFile) {
  const auto file = folder_.Path() / "roots.pem";
  WritePem(file, ca_.certificate.get());
  EXPECT_EQ(InChild([&] {
              setenv("SSL_CERT_FILE", file.c_str(), 1);
              setenv("SSL_CERT_DIR", (folder_.Path() / "none").c_str(), 1);
              return SystemTrustsIssued();
            }),
            0);
}

TEST_F(TrustAnchorsTest, SystemStoreLooksUpTheDefaultFolderByHash) {
  char name[16];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca_.certificate.get()));
  WritePem(folder_.Path() / name, ca_.certificate.get());
  EXPECT_EQ(InChild([&] {
              setenv("SSL_CERT_FILE", (folder_.Path() / "none.pem").c_str(), 1);
              setenv("SSL_CERT_DIR", folder_.Path().c_str(), 1);
              return SystemTrustsIssued();
            }),
            0);
}

TEST_F(TrustAnchorsTest, SystemStoreWithoutTheRootTrustsNothingOfIt) {
  EXPECT_EQ(InChild([&] {
              setenv("SSL_CERT_FILE", (folder_.Path() / "none.pem").c_str(), 1);
              setenv("SSL_CERT_DIR", folder_.Path().c_str(), 1);
              return !SystemTrustsIssued();
            }),
            0);
}

}  // namespace
}  // namespace korvi
