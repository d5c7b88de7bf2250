// Where a session's peer is: a host with a port (text form "host|port"), and
// the same address paired with the transport kind it is reached by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/transport/Transport.h"

namespace korvi {

class EndpointAddress {
 public:
  EndpointAddress() = default;
  EndpointAddress(std::string host, int32_t port) : host_(std::move(host)), port_(port) {}
  // The port text read as a decimal 32-bit integer; FormatError when it is none.
  EndpointAddress(std::string host, std::string_view portText);

  // Reads "host|port": the host is the part before the first bar (the whole
  // text without one); the port is the part after it read as 0 to 65535 (white
  // space around it and a leading '+' allowed), 0 when it cannot be read so.
  // Parts after the second are ignored.
  static EndpointAddress Parse(std::string_view text);

  const std::string& Host() const { return host_; }
  void SetHost(std::string host) { host_ = std::move(host); }
  int32_t Port() const { return port_; }
  void SetPort(int32_t port) { port_ = port; }

  // The host alone when the port is 0, else "host|port".
  std::string ToString() const;

  friend bool operator==(const EndpointAddress&, const EndpointAddress&) = default;

 private:
  std::string host_;
  int32_t port_ = 0;
};

class EndpointDescriptor {
 public:
  EndpointDescriptor() = default;
  EndpointDescriptor(EndpointAddress address, TransportKind kind) : address_(std::move(address)), kind_(kind) {}

  const EndpointAddress& Address() const { return address_; }
  void SetAddress(EndpointAddress address) { address_ = std::move(address); }
  TransportKind Kind() const { return kind_; }
  void SetKind(TransportKind kind) { kind_ = kind; }

  // The scheme name of the kind, a bar, then the address's text form.
  std::string ToString() const;
  // The scheme name of the kind ("none" for a kind without one).
  std::string KindName() const;

 private:
  EndpointAddress address_;
  TransportKind kind_ = static_cast<TransportKind>(0);
};

}  // namespace korvi
