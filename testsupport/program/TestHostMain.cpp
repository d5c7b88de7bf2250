// korvi-testhost: the test host as a program. It listens on loopback only,
// serves TLS (kind 4) with a certificate made at start, and signs a client in
// with its test user and password. After the sign-in it serves the
// remote-control channel: the built-in demo screen, a screen file (the decoded
// host stream as raw bytes) or a recording file (see HostRecordingFile.h),
// and it records the client's input, written to the input log at exit.
// It runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

#include "testsupport/DemoHostScreen.h"
#include "testsupport/HostRecordingFile.h"
#include "testsupport/TlsTestHost.h"

namespace {

struct Arguments {
  korvi::testing::TestHostAccount account;
  std::string screenFile;
  std::string recordingFile;
  std::string inputLogFile;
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
    } else if (name == "--screen" && hasValue) {
      args.screenFile = argv[++i];
    } else if (name == "--recording" && hasValue) {
      args.recordingFile = argv[++i];
    } else if (name == "--input-log" && hasValue) {
      args.inputLogFile = argv[++i];
    } else {
      std::fprintf(stderr, "unknown or incomplete option: %s\n", name.c_str());
      args.ok = false;
    }
  }
  return args;
}

// One line per input message, in the order each connection received them.
void WriteInputLog(const std::string& path, korvi::testing::TlsTestHost& host) {
  std::ofstream out(path, std::ios::trunc);
  for (std::size_t i = 0;; ++i) {
    korvi::testing::TestHostConnection* connection = host.WaitForConnection(i, std::chrono::milliseconds(0));
    if (!connection) break;
    for (const korvi::ReceivedInput& m : connection->Input()) {
      if (m.kind == korvi::ReceivedInput::Kind::Key) {
        out << "connection " << i << " key vk " << unsigned{m.virtualKey} << (m.released ? " up" : " down")
            << " scan " << m.scanCode << "\n";
      } else {
        out << "connection " << i << " pointer flags " << m.flags << " x " << m.x << " y " << m.y << " wheel "
            << m.wheel << "\n";
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments args = Parse(argc, argv);
  if (!args.ok) {
    std::fprintf(stderr,
                 "usage: korvi-testhost [--user NAME --password TEXT] [--screen FILE] [--recording FILE] "
                 "[--input-log FILE]\n");
    return 2;
  }
  korvi::testing::RemoteControlPlan plan;
  try {
    if (!args.recordingFile.empty()) plan.recording = korvi::recording_file::Read(args.recordingFile);
    plan.screen = args.screenFile.empty() ? korvi::DemoHostScreen::Stream()
                                          : korvi::recording_file::ReadAll(args.screenFile);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "korvi-testhost: %s\n", error.what());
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
  host.ServeRemoteControl(std::move(plan));
  std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(host.Port()));
  std::printf("test user %s password %s\n", args.account.SignInName().c_str(), args.account.Password.c_str());
  std::printf("launch tls://127.0.0.1:%u\n", static_cast<unsigned>(host.Port()));
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopSignals, &signal);
  if (!args.inputLogFile.empty()) WriteInputLog(args.inputLogFile, host);
  return 0;
}
