// A tiny HTTP server on the loopback address for tests of HTTP clients: it
// answers every connection with one fixed reply (sent as it stands, after the
// request's header has arrived), or holds the connection open without a reply,
// or answers each request with what a handler makes of it (one request per
// connection).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvi::testing {

// One request as the server read it: the head's lines and the body (as long
// as Content-Length says).
struct LoopbackHttpRequest {
  std::string method;
  std::string target;  // path and query
  std::string head;    // the whole head, for header checks
  std::string body;
  // The value of the first header field of that name (case ignored); empty when none.
  std::string Header(const std::string& name) const;
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<std::string(const LoopbackHttpRequest&)>;

  // reply empty: accept, read the request and never answer.
  explicit LoopbackHttpServer(std::string reply);
  // Each request gets what handler returns (sent as it stands); the handler
  // runs on the server's thread.
  explicit LoopbackHttpServer(Handler handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;
  int Connections() const { return connections_.load(); }
  // The requests read so far (handler servers only).
  std::vector<LoopbackHttpRequest> Requests() const;

  // A reply with the given status line and body, and a length header.
  static std::string Reply(const std::string& statusLine, const std::string& body);
  // A page behind HTTP Basic sign-in (realm "console"): "in" for user
  // "user" with password "secret", otherwise a 401 whose page says "out".
  static std::string BasicSignInPage(const LoopbackHttpRequest& request);

 private:
  void Serve(std::stop_token stop);

  void Listen();

  std::string reply_;
  Handler handler_;
  mutable std::mutex mutex_;  // guards requests_
  std::vector<LoopbackHttpRequest> requests_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::jthread thread_;
};

}  // namespace korvi::testing
