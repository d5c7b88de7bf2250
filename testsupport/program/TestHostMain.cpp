// korvi-testhost: the test host as a program. It listens on loopback only,
// serves TLS (kind 4) with a certificate made at start, and signs a client in
// with its test user and password. It runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "testsupport/TlsTestHost.h"

namespace {

struct Arguments {
  korvi::testing::TestHostAccount account;
  bool ok = true;
};

Arguments Parse(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const bool hasValue = i + 1 < argc;
    if (name == "--user" && hasValue) {
      args.account.User = argv[++i];
    } else if (name == "--password" && hasValue) {
      args.account.Password = argv[++i];
    } else {
      std::fprintf(stderr, "unknown or incomplete option: %s\n", name.c_str());
      args.ok = false;
    }
  }
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments args = Parse(argc, argv);
  if (!args.ok) {
    std::fprintf(stderr, "usage: korvi-testhost [--user NAME --password TEXT]\n");
    return 2;
  }
  // Block the stop signals before any thread starts, so that only sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  const auto identity = korvi::TestCertificates::SelfSigned({"127.0.0.1", {"localhost"}, {"127.0.0.1"}});
  korvi::testing::TlsTestHost host(identity, args.account);
  std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(host.Port()));
  std::printf("test user %s password %s\n", args.account.SignInName().c_str(), args.account.Password.c_str());
  std::printf("launch tls://127.0.0.1:%u\n", static_cast<unsigned>(host.Port()));
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopSignals, &signal);
  return 0;
}
