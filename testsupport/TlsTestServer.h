// A TLS 1.2 server on loopback for tests and benchmarks, over OpenSSL's
// server API: it listens on 127.0.0.1 with a port the system picks, serves
// every connection on its own thread with the given certificate, and either
// echoes what it reads, answers one byte for every `ackEvery` bytes read, or
// answers a request with a fixed web page.
// Also: the same server role over any korvi::Stream (memory BIOs), for the
// peer's side of an in-place upgrade.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "testsupport/TestCertificates.h"
#include "transports/tls/OpenSslHandles.h"
#include "transports/tls/TlsBioStream.h"

namespace korvi {

// A server context with the identity (and the chain certificates after it).
// Its own security level is 0, so it serves the weak certificates a client's
// check must refuse.
SslCtxPtr MakeTlsServerContext(const TestIdentity& identity, const std::vector<X509*>& chain = {});
// The server side of a TLS session over `inner`; call Handshake on it.
std::shared_ptr<TlsBioStream> MakeTlsServerStream(SSL_CTX* context, std::shared_ptr<Stream> inner);

class TlsTestServer {
 public:
  struct Options {
    std::vector<X509*> chain;
    std::size_t ackEvery = 0;  // 0: echo
    // When set, the server is a web server instead: it answers each request
    // head it reads (up to its blank line) with this whole response and
    // closes the connection.
    std::string httpResponse;
    // Offers only DHE key exchange, over a 1024-bit group (the identity
    // needs an RSA key): a client at today's security level must refuse it.
    bool weakDhOnly = false;
  };

  explicit TlsTestServer(const TestIdentity& identity) : TlsTestServer(identity, Options{}) {}
  TlsTestServer(const TestIdentity& identity, Options options);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  int32_t Port() const { return port_; }
  // Connections whose handshake completed, and those whose handshake failed.
  int32_t Handshakes() const;
  int32_t FailedHandshakes() const;

 private:
  void AcceptLoop();
  void Serve(int fd);

  SslCtxPtr context_;
  Options options_;
  int listen_fd_ = -1;
  int32_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
  int32_t handshakes_ = 0;
  int32_t failed_handshakes_ = 0;
  bool stopping_ = false;
  std::thread acceptor_;
};

// A loopback listener whose queue is full, so a further connect to it never
// completes: the TCP handshake is never answered.
class UnansweredListener {
 public:
  UnansweredListener();
  ~UnansweredListener();
  int32_t Port() const { return port_; }

 private:
  int listen_fd_ = -1;
  int32_t port_ = 0;
  std::vector<int> fillers_;
};

}  // namespace korvi
