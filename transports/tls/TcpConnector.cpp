/*
 * Turns a host name into addresses and a list of addresses into one connected, non-blocking
 * socket. ResolveHost checks the name and leaves the waiting to LookUpName; ConnectTcp then tries
 * the addresses in order and returns the first that connects. IPv4 targets normally travel over a
 * dual-stack IPv6 socket in mapped form, which RemoteEndpoint undoes when it reports the peer.
 * Each descriptor is owned by a shared SocketHandle, whose destructor closes it.
 */
#include "transports/tls/TcpConnector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/core/KorviError.h"
#include "transports/tls/NameLookup.h"
#include "transports/tls/SocketErrors.h"

namespace korvi {
namespace {

// A wait on a socket looks at the stop token this often.
constexpr std::chrono::milliseconds kStopPollInterval{50};

std::string ErrnoText(int error) { return std::strerror(error); }

// An IPv4 address as the IPv4-mapped IPv6 address a dual-stack socket takes.
ResolvedAddress MappedToIpv6(const ResolvedAddress& v4) {
  const auto& in = reinterpret_cast<const sockaddr_in&>(v4.address);
  ResolvedAddress mapped;
  auto& out = reinterpret_cast<sockaddr_in6&>(mapped.address);
  out.sin6_family = AF_INET6;
  // Both structures hold the port in network byte order, so it is copied without conversion.
  out.sin6_port = in.sin_port;
  out.sin6_addr.s6_addr[10] = 0xFF;
  out.sin6_addr.s6_addr[11] = 0xFF;
  std::memcpy(&out.sin6_addr.s6_addr[12], &in.sin_addr, 4);
  mapped.length = sizeof(sockaddr_in6);
  return mapped;
}

// A non-blocking stream socket: dual-stack IPv6 for both families where the
// system allows it, else one of the address's own family.
int OpenSocket(const ResolvedAddress& target, ResolvedAddress& connectTo) {
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd >= 0) {
    int v6only = 0;
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only) == 0) {
      // An IPv6 socket does not take an IPv4 socket address, so such a target is mapped first.
      connectTo = target.address.ss_family == AF_INET ? MappedToIpv6(target) : target;
      return fd;
    }
    close(fd);
  }
  // On failure this is negative and errno holds the reason, which ConnectTcp reads right after the
  // call.
  fd = socket(target.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  connectTo = target;
  return fd;
}

}  // namespace

SocketHandle::~SocketHandle() {
  if (fd_ >= 0) close(fd_);
}

// Ends traffic in both directions but keeps the descriptor open, so its number cannot be reused
// while other holders of the handle still use it.
void SocketHandle::Shutdown() const {
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

// Asks only the local system and sends nothing, so a peer that vanished silently still counts as
// connected.
bool SocketHandle::IsConnected() const {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  return fd_ >= 0 && getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

void CheckHostName(const std::string& host) {
  for (const char c : host) {
    // Where char is signed, bytes from 0x80 up would be negative and fall below 0x20; the cast
    // lets UTF-8 names pass.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) throw InvalidArgumentError("the host name holds a control character");
  }
}

std::vector<ResolvedAddress> ResolveHost(const std::string& host, int32_t port,
                                         std::chrono::milliseconds timeout, std::stop_token stop) {
  CheckHostName(host);
  NameLookupAnswer answer = LookUpName(host, std::to_string(port), timeout, stop);
  if (answer.status != 0) {
    throw SocketError(std::string("name resolution failed: ") + gai_strerror(answer.status),
                      SocketErrorFromResolver(answer.status, answer.systemError));
  }
  // A successful lookup can still leave an empty list, since entries that are neither IPv4 nor
  // IPv6 are skipped.
  if (answer.addresses.empty()) throw SocketError("the name has no address", socket_error::kNoData);
  return std::move(answer.addresses);
}

std::shared_ptr<SocketHandle> ConnectTcp(const std::vector<ResolvedAddress>& addresses,
                                         std::chrono::milliseconds timeout, std::stop_token stop) {
  // One deadline covers the whole list: time spent on a slow address is lost to those after it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // This is also what an empty list reports.
  int lastError = ECONNREFUSED;
  for (const ResolvedAddress& target : addresses) {
    ResolvedAddress connectTo;
    const int fd = OpenSocket(target, connectTo);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    // From here the handle owns the descriptor, so each continue, break or throw below closes it.
    auto socket = std::make_shared<SocketHandle>(fd);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&connectTo.address), connectTo.length) == 0) return socket;
    // EINPROGRESS is the normal answer of a non-blocking connect; anything else moves on to the
    // next address.
    if (errno != EINPROGRESS) {
      lastError = errno;
      continue;
    }
    for (;;) {
      if (stop.stop_requested()) throw OperationCanceledError();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // The remainder is cut to whole milliseconds, so less than one left already counts as timed
      // out.
      if (left.count() <= 0) throw TimeoutError("the TCP connect timed out");
      pollfd entry{fd, POLLOUT, 0};
      // Short waits let the stop token be seen: with 120 ms left and no event, the waits are about
      // 50, 50 and 20 ms.
      const int ready = poll(&entry, 1, static_cast<int>(std::min(left, kStopPollInterval).count()));
      if (ready < 0 && errno != EINTR) {
        lastError = errno;
        break;
      }
      // Covers both an elapsed slice and an interrupted poll; the stop and the deadline are
      // checked again.
      if (ready <= 0) continue;
      int error = 0;
      socklen_t length = sizeof error;
      // poll also reports a failed connect as ready, so only SO_ERROR tells success from failure.
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error == 0) return socket;
      lastError = error;
      break;
    }
  }
  // Only the error of the last address tried is reported.
  throw SocketError("the TCP connect failed: " + ErrnoText(lastError), SocketErrorFromErrno(lastError));
}

// On false, `address` and `port` are left as they were.
bool RemoteEndpoint(int fd, std::string& address, int32_t& port) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
  char text[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
    // An IPv4 peer reached through the dual-stack socket is shown in dotted form, without the
    // ::ffff: prefix.
    if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
      inet_ntop(AF_INET, &in6.sin6_addr.s6_addr[12], text, sizeof text);
    } else {
      inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    }
    port = ntohs(in6.sin6_port);
  } else if (peer.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(peer);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else {
    return false;
  }
  address = text;
  return true;
}

}  // namespace korvi
