// The connect's one bound as a person meets it: korvi, given a launch link,
// ends with the connect's failure, its line naming the bound, within that
// bound, whether the host completes the transport and then stays quiet
// (ws, wss, kind 4; korvi-testhost --quiet-after-transport) or the name
// server never answers (a resolver configuration of the test's own, mounted
// over /etc/resolv.conf in a mount namespace of korvi's own).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"
#include "testsupport/TestCertificates.h"
#include "protocol/transport/ConnectLimits.h"

namespace korvi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What a run may take beyond the connect's bound: the program's start and end.
constexpr auto kSlack = 8s;

std::optional<std::string> ReadUntil(ChildProcess& program, const std::string& prefix) {
  for (std::string line = program.ReadLine(); !line.empty(); line = program.ReadLine()) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return std::nullopt;
}

void WritePem(const fs::path& path, X509* certificate, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  if (certificate) PEM_write_X509(file, certificate);
  if (key) PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(file);
}

// A name server that takes every question and answers none, on a loopback
// address of its own.
class SilentNameServer {
 public:
  SilentNameServer() {
    std::random_device random;
    for (int attempt = 0; attempt < 20 && fd_ < 0; ++attempt) {
      address_ = "127.53." + std::to_string(random() % 250 + 1) + "." + std::to_string(random() % 250 + 1);
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in where{};
      where.sin_family = AF_INET;
      where.sin_port = htons(53);
      inet_pton(AF_INET, address_.c_str(), &where.sin_addr);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0) {
        fd_ = fd;
      } else {
        ::close(fd);
      }
    }
  }
  ~SilentNameServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Listening() const { return fd_ >= 0; }
  const std::string& Address() const { return address_; }

 private:
  int fd_ = -1;
  std::string address_;
};

struct ProgramRun {
  std::string name;
  std::optional<ChildProcess> host;
  std::optional<ChildProcess> korvi;
  Clock::time_point started;
  std::string expected;
};

TEST(ConnectBoundTest, AQuietHostOrASilentNameServerEndsTheRunWithinTheConnectsBound) {
  testing::TempFolder home;
  ASSERT_EQ(::setenv("XDG_DATA_HOME", home.Path().c_str(), 1), 0);
  ASSERT_EQ(::unsetenv("DISPLAY"), 0);
  ASSERT_EQ(::unsetenv("WAYLAND_DISPLAY"), 0);
  // The hosts' certificate comes from a CA the program is told to trust, so
  // that the quiet part is the host's, not a certificate question.
  const TestIdentity ca = TestCertificates::MakeCa("Connect Bound Test CA");
  const TestIdentity server = TestCertificates::Issue(ca, {"127.0.0.1", {"localhost"}, {"127.0.0.1"}});
  const fs::path caFile = home.Path() / "ca.pem";
  const fs::path certificateFile = home.Path() / "host.pem";
  const fs::path keyFile = home.Path() / "host.key";
  WritePem(caFile, ca.certificate.get(), nullptr);
  WritePem(certificateFile, server.certificate.get(), nullptr);
  WritePem(keyFile, nullptr, server.key.get());
  ASSERT_EQ(::setenv("SSL_CERT_FILE", caFile.c_str(), 1), 0);

  const std::string bound = std::to_string(kConnectTimeout.count()) + " ms";
  std::deque<ProgramRun> runs;
  // All at once: the test takes one bound, not one per case.
  for (const char* transport : {"ws", "wss", "tls"}) {
    ProgramRun& run = runs.emplace_back();
    run.name = transport;
    run.host.emplace(std::vector<std::string>{KORVI_TESTHOST_PATH, "--transport", transport, "--once",
                                              "--quiet-after-transport", "--cert", certificateFile.string(), "--key",
                                              keyFile.string()});
    const auto link = ReadUntil(*run.host, "launch ");
    ASSERT_TRUE(link.has_value()) << transport;
    run.expected = "The host 127.0.0.1 did not answer within " + bound + ".";
    run.started = Clock::now();
    run.korvi.emplace(std::vector<std::string>{KORVI_PROGRAM, "--output", (home.Path() / "screen.png").string(), *link},
                      true);
  }

  // The silent name server needs a mount namespace of korvi's own: as root, with unshare.
  const fs::path resolverFile = home.Path() / "resolv.conf";
  SilentNameServer nameServer;
  const bool canIsolate = ::geteuid() == 0 && nameServer.Listening() && ChildProcess::Available("unshare") &&
                          ChildProcess({"unshare", "-m", "true"}).WaitForExit() == 0;
  if (canIsolate) {
    // The resolver alone would wait 30 s five times over.
    std::ofstream(resolverFile) << "nameserver " << nameServer.Address() << "\noptions timeout:30 attempts:5\n";
    ProgramRun& run = runs.emplace_back();
    run.name = "silent name server";
    run.expected = "The name pc.silent-name-server.test was not resolved within " + bound + ".";
    run.started = Clock::now();
    run.korvi.emplace(std::vector<std::string>{
                          "unshare", "-m", "--", "sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"",
                          resolverFile.string(), KORVI_PROGRAM, "--output", (home.Path() / "screen.png").string(),
                          "korvi://open?host=pc.silent-name-server.test&protocol=ws|8080&target=pc&username=ann&password=x"},
                      true);
  }

  for (ProgramRun& run : runs) {
    SCOPED_TRACE(run.name);
    const std::string output = run.korvi->ReadToEnd();
    EXPECT_EQ(run.korvi->WaitForExit(), 1) << output;
    EXPECT_LT(Clock::now() - run.started, kConnectTimeout + kSlack) << output;
    EXPECT_NE(output.find("korvi: Error: The connection failed: " + run.expected), std::string::npos) << output;
    if (run.host) {
      EXPECT_EQ(ReadUntil(*run.host, "session "), "failed");
      EXPECT_EQ(run.host->WaitForExit(), 1);
    }
  }
  ::unsetenv("SSL_CERT_FILE");
  if (!canIsolate) GTEST_SKIP() << "the silent name server needs root and unshare; the quiet hosts were tested";
}

}  // namespace
}  // namespace korvi
