// A tiny HTTP server on the loopback address for tests of HTTP clients: it
// answers every connection with one fixed reply (sent as it stands, after the
// request's header has arrived), or holds the connection open without a reply.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace korvi::testing {

class LoopbackHttpServer {
 public:
  // reply empty: accept, read the request and never answer.
  explicit LoopbackHttpServer(std::string reply);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;
  int Connections() const { return connections_.load(); }

  // A reply with the given status line and body, and a length header.
  static std::string Reply(const std::string& statusLine, const std::string& body);

 private:
  void Serve(std::stop_token stop);

  std::string reply_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::jthread thread_;
};

}  // namespace korvi::testing
