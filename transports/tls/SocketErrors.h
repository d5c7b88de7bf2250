// Socket and name-resolution failures, and the one table that turns them into
// result codes. Failures are numbered in the socket error numbers the result
// code table is written in (10048 address in use, 10061 refused, 11001 host
// not found, ...); errno and EAI_* values are translated into them first.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/KorviError.h"

namespace korvi {

namespace socket_error {
constexpr int32_t kAddressInUse = 10048;
constexpr int32_t kAddressNotAvailable = 10049;
constexpr int32_t kNetworkDown = 10050;
constexpr int32_t kNetworkUnreachable = 10051;
constexpr int32_t kConnectionAborted = 10053;
constexpr int32_t kConnectionReset = 10054;
constexpr int32_t kNotConnected = 10057;
constexpr int32_t kTimedOut = 10060;
constexpr int32_t kConnectionRefused = 10061;
constexpr int32_t kTooManySymbolicLinks = 10062;
constexpr int32_t kNameTooLong = 10063;
constexpr int32_t kHostDown = 10064;
constexpr int32_t kHostUnreachable = 10065;
constexpr int32_t kSystemNotReady = 10091;
constexpr int32_t kHostNotFound = 11001;
constexpr int32_t kTryAgain = 11002;
constexpr int32_t kNoRecovery = 11003;
constexpr int32_t kNoData = 11004;
constexpr int32_t kUnknown = 0;
}  // namespace socket_error

// The socket error number of an errno value (kUnknown when it has none).
int32_t SocketErrorFromErrno(int error);
// The socket error number of a getaddrinfo result (EAI_SYSTEM reads errno).
int32_t SocketErrorFromResolver(int eaiCode, int savedErrno);

// The result code of a socket error number.
int32_t MapSocketError(int32_t socketErrorNumber);

// A socket or resolver failure with its socket error number.
class SocketError : public IoError {
 public:
  SocketError(const std::string& message, int32_t number) : IoError(message), number_(number) {}
  int32_t Number() const noexcept { return number_; }

 private:
  int32_t number_;
};

}  // namespace korvi
