// The test host on loopback TCP with TLS (transport kind 4): it accepts
// connections on 127.0.0.1 with a port the system picks, runs the TLS
// handshake with its certificate and then plays the host's side of each
// connection (opening, readiness, sign-in on channel 16) with its account.
//
// Threads: one accept task; each connection's handshake and host run on the
// connection's own threads. The destructor stops accepting, closes every
// connection and joins all threads.
#pragma once

#include <atomic>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "testsupport/LoopbackSocket.h"
#include "testsupport/TestCertificates.h"
#include "testsupport/TestHostConnection.h"
#include "transports/tls/OpenSslHandles.h"

namespace korvi::testing {

class TlsTestHost {
 public:
  TlsTestHost(const TestIdentity& identity, TestHostAccount account, SignInRoad road = SignInRoad::Ntlm);
  ~TlsTestHost();
  TlsTestHost(const TlsTestHost&) = delete;
  TlsTestHost& operator=(const TlsTestHost&) = delete;

  // Before the first client: what each connection serves on the
  // remote-control channel after the sign-in.
  void ServeRemoteControl(RemoteControlPlan plan);
  // Waits for the `index`-th connection (from 0) to have its host side
  // running; null on time-out. The host lives as long as this object.
  TestHostConnection* WaitForConnection(std::size_t index = 0,
                                        std::chrono::milliseconds timeout = FakePeer::kDefaultWait);

  uint16_t Port() const { return listener_.Port(); }
  // Connections accepted, and those whose TLS handshake failed.
  int32_t Accepted() const { return accepted_.load(); }
  int32_t FailedHandshakes() const { return failed_handshakes_.load(); }

 private:
  void AcceptLoop(std::stop_token stop);
  void Serve(std::shared_ptr<SocketStream> socket, std::stop_token stop);

  SslCtxPtr context_;
  TestHostAccount account_;
  SignInRoad road_;
  LoopbackListener listener_;
  std::atomic<int32_t> accepted_{0};
  std::atomic<int32_t> failed_handshakes_{0};
  std::mutex mutex_;
  std::condition_variable_any hosts_changed_;
  std::optional<RemoteControlPlan> plan_;                       // guarded by mutex_
  std::vector<std::shared_ptr<SocketStream>> sockets_;          // guarded by mutex_
  std::vector<std::unique_ptr<TestHostConnection>> hosts_;      // guarded by mutex_
  std::vector<std::jthread> handshakes_;                        // guarded by mutex_
  std::jthread acceptor_;
};

}  // namespace korvi::testing
