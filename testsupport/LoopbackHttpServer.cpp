/*
 * Runs a small HTTP/1.1 responder on one background thread. Both constructors bind a loopback
 * socket and start the thread, which takes connections one after another: it reads the request's
 * head, picks the fixed reply or asks the handler, sends the bytes and closes. Requests given to a
 * handler are kept in a list under a mutex, because tests read it from their own thread. The
 * destructor stops and joins the thread before it closes the listener, which the thread polls
 * until then.
 */
#include "testsupport/LoopbackHttpServer.h"

#include <arpa/inet.h>

#include <algorithm>

#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "foundation/text/AsciiCase.h"

namespace korvi::testing {
namespace {

// How often the serving thread looks at its stop request while it waits.
constexpr int kPollMilliseconds = 20;

// Polls in short slices so that a stop request is noticed even when nothing arrives. False means
// stop or a failed poll; a peer's hang-up counts as readable, and the recv that follows returns 0.
bool WaitReadable(int fd, const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, kPollMilliseconds);
    if (n > 0) return true;
    if (n < 0) return false;
  }
  return false;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(std::string reply) : reply_(std::move(reply)) { Listen(); }

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) { Listen(); }

std::vector<LoopbackHttpRequest> LoopbackHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Starts after the first CRLF, so the request line is never taken for a field. The colon is part
// of the match: "Host" looks for "host:" and does not find "Hostname: a".
std::string LoopbackHttpRequest::Header(const std::string& name) const {
  const std::string wanted = ascii::ToLower(name) + ":";
  std::size_t start = head.find("\r\n");
  while (start != std::string::npos && start + 2 < head.size()) {
    const std::size_t end = head.find("\r\n", start + 2);
    // The head is stored without its closing blank line, so the last field has no CRLF after it
    // and runs to the end of the text.
    const std::string line = head.substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
    if (ascii::ToLower(line).starts_with(wanted)) {
      std::string value = line.substr(wanted.size());
      // For a blank value the search gives npos, and the erase then leaves an empty string.
      value.erase(0, value.find_first_not_of(' '));
      return value;
    }
    start = end;
  }
  return {};
}

void LoopbackHttpServer::Listen() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("cannot make a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed address asks for port 0, so the system picks a free one and getsockname reads it
  // back for Url.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    throw std::runtime_error("cannot listen on the loopback address");
  }
  port_ = ntohs(address.sin_port);
  // Started last, since the thread uses the listener and the reply or handler without a lock.
  thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string LoopbackHttpServer::Reply(const std::string& statusLine, const std::string& body) {
  return statusLine + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string LoopbackHttpServer::BasicSignInPage(const LoopbackHttpRequest& request) {
  if (request.Header("Authorization") == "Basic dXNlcjpzZWNyZXQ=") {  // user:secret
    // The lengths here are written by hand and must change with the page text: this page is 28
    // bytes, the other 29.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 28\r\nConnection: close\r\n\r\n"
           "<html><body>in</body></html>";
  }
  return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"console\"\r\nContent-Type: text/html\r\n"
         "Content-Length: 29\r\nConnection: close\r\n\r\n<html><body>out</body></html>";
}

void LoopbackHttpServer::Serve(std::stop_token stop) {
  // Clients that got no reply. They stay open, so their peers go on waiting until the server
  // stops.
  std::vector<int> held;
  while (WaitReadable(listener_, stop)) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++connections_;
    std::string request;
    char buffer[4096];
    // The head may come in several pieces, and the last piece may already hold the start of the
    // body.
    while (request.find("\r\n\r\n") == std::string::npos && WaitReadable(client, stop)) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    std::string reply = reply_;
    if (handler_) {
      LoopbackHttpRequest parsed;
      const std::size_t headEnd = request.find("\r\n\r\n");
      parsed.head = request.substr(0, headEnd);
      const std::size_t space = parsed.head.find(' ');
      parsed.method = parsed.head.substr(0, space);
      if (space != std::string::npos) {
        const std::size_t second = parsed.head.find(' ', space + 1);
        // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so this takes 10 - 3 - 1 = 6
        // characters from index 4: "/a?b=1".
        parsed.target = parsed.head.substr(space + 1, second == std::string::npos ? std::string::npos : second - space - 1);
      }
      if (headEnd != std::string::npos) parsed.body = request.substr(headEnd + 4);
      const std::string lengthText = parsed.Header("Content-Length");
      // The cap of 1 << 20 bytes limits how long the loop asks for more; the last recv may still
      // carry the body past it.
      const std::size_t wanted = lengthText.empty() ? 0 : std::min<std::size_t>(std::stoul(lengthText), 1 << 20);
      while (parsed.body.size() < wanted && WaitReadable(client, stop)) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        parsed.body.append(buffer, static_cast<std::size_t>(n));
      }
      // Runs before the lock is taken, so a handler may call Requests(). The request is recorded
      // before the reply is sent, so a client that has its answer finds it in the list.
      reply = handler_(parsed);
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(parsed));
    }
    if (reply.empty()) {
      held.push_back(client);
      continue;
    }
    std::size_t sent = 0;
    while (sent < reply.size()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return; a SIGPIPE would end the
      // test process.
      const ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(client, SHUT_WR);
    ::close(client);
  }
  for (int client : held) ::close(client);
}

}  // namespace korvi::testing
