// Name resolution and the TCP connect of the TLS transport: every address of
// the name is tried in order, over a dual-stack IPv6 socket (IPv4 addresses
// as mapped addresses) where the system has IPv6, until one connects or the
// time allowed for the whole connect has passed.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace korvi {

// Owns one socket descriptor; closes it once, when the last owner lets go, so
// a thread still waiting on it never sees the number reused.
class SocketHandle {
 public:
  explicit SocketHandle(int fd) : fd_(fd) {}
  ~SocketHandle();
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;

  int Fd() const { return fd_; }
  // Ends both directions; blocked reads and writes of either side return.
  void Shutdown() const;
  bool IsConnected() const;

 private:
  int fd_;
};

// The resolved addresses of a host, in the resolver's order. SocketError with
// the resolver's failure; TimeoutError when the resolver has not answered
// within `timeout`, OperationCanceledError at `stop` (the lookup is then left
// to end by itself, see NameLookup.h).
struct ResolvedAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};
std::vector<ResolvedAddress> ResolveHost(const std::string& host, int32_t port,
                                         std::chrono::milliseconds timeout, std::stop_token stop = {});

// InvalidArgumentError for a host name that holds a control
// character (a CR LF would start a header line of its own in the requests
// that carry the name); called before anything is sent.
void CheckHostName(const std::string& host);

// A connected, non-blocking socket with TCP_NODELAY set. TimeoutError when
// `timeout` passes first, SocketError with the last address's failure,
// OperationCanceledError when `stop` is requested.
std::shared_ptr<SocketHandle> ConnectTcp(const std::vector<ResolvedAddress>& addresses,
                                         std::chrono::milliseconds timeout, std::stop_token stop);

// The address and port of the socket's remote end; false when it has none.
bool RemoteEndpoint(int fd, std::string& address, int32_t& port);

}  // namespace korvi
