// The test host on loopback TCP: it accepts connections on 127.0.0.1 with a
// port the system picks, runs the TLS handshake with its certificate (tls,
// wss), answers the WebSocket upgrade (ws, wss) and then plays the host's side
// of each connection (opening, readiness, sign-in on channel 16) with its
// account. TLS is the default (transport kind 4).
//
// Threads: one accept task; each connection's handshake and host run on the
// connection's own threads. The destructor stops accepting, closes every
// connection and joins all threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "foundation/core/PooledThread.h"
#include "testsupport/HostTransport.h"
#include "testsupport/LoopbackSocket.h"
#include "testsupport/TestCertificates.h"
#include "testsupport/TestHostConnection.h"
#include "transports/tls/OpenSslHandles.h"

namespace korvi::testing {

class TlsTestHost {
 public:
  TlsTestHost(const TestIdentity& identity, TestHostAccount account, SignInRoad road = SignInRoad::Ntlm,
              HostTransport transport = HostTransport::Tls, uint16_t port = 0);
  ~TlsTestHost();
  TlsTestHost(const TlsTestHost&) = delete;
  TlsTestHost& operator=(const TlsTestHost&) = delete;

  // Before the first client: what each connection serves on the
  // remote-control channel after the sign-in.
  void ServeRemoteControl(RemoteControlPlan plan);
  // Before the first client: called with the connection's index and each
  // input message as it arrives, on that connection's reader thread.
  using InputObserver = std::function<void(std::size_t connection, const ReceivedInput& message)>;
  void OnInput(InputObserver observer);
  // Before the first client: called with the connection's index and each of
  // the client's own texts as it arrives, on that connection's reader thread.
  using ClientTextObserver = std::function<void(std::size_t connection, ClientTextKind kind, const std::string& text)>;
  void OnClientText(ClientTextObserver observer);

  uint16_t Port() const { return listener_.Port(); }
  // Connections accepted, and those whose TLS handshake failed.
  int32_t Accepted() const { return accepted_.load(); }
  int32_t FailedHandshakes() const { return failed_handshakes_.load(); }

  // How the first connection went: whether it got through its handshakes,
  // whether the client signed in, and whether the client then left in order
  // (TestHostConnection::WaitForEnd: its channel's close, then its end).
  struct FirstSession {
    bool Served = false;
    bool SignedIn = false;
    // The client opened its remote-control channel.
    bool OpenedSession = false;
    bool Ended = false;
  };
  // Waits until the first connection has ended (or failed its handshakes), or
  // the time-out has passed, or `stop` is requested.
  FirstSession WaitForFirstSession(std::chrono::milliseconds timeout, std::stop_token stop = {});
  // The host side of the index-th connection that got through its handshakes
  // (alive until the destructor), or null when none comes in time.
  TestHostConnection* WaitForConnection(std::size_t index = 0,
                                        std::chrono::milliseconds timeout = FakePeer::kDefaultWait);

 private:
  void AcceptLoop(std::stop_token stop);
  void Serve(std::shared_ptr<SocketStream> socket, std::stop_token stop);

  SslCtxPtr context_;
  TestHostAccount account_;
  SignInRoad road_;
  HostTransport transport_;
  LoopbackListener listener_;
  std::atomic<int32_t> accepted_{0};
  std::atomic<int32_t> failed_handshakes_{0};
  std::mutex mutex_;
  std::optional<RemoteControlPlan> plan_;                       // guarded by mutex_
  InputObserver input_observer_;                                // guarded by mutex_
  ClientTextObserver client_text_observer_;                     // guarded by mutex_
  std::vector<std::shared_ptr<SocketStream>> sockets_;          // guarded by mutex_
  std::vector<std::unique_ptr<TestHostConnection>> hosts_;      // guarded by mutex_
  std::vector<PooledThread> handshakes_;                        // guarded by mutex_
  std::condition_variable_any connection_served_;
  bool first_failed_ = false;                                   // guarded by mutex_
  std::jthread acceptor_;
};

}  // namespace korvi::testing
