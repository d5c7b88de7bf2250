/*
 * Translates failures in two stages: an errno or getaddrinfo value first becomes a socket error
 * number, and that number then becomes a result code. Each stage is a linear search of a constant
 * table with a fallback for values not listed, so every input gets an answer. The functions keep
 * no state and do not read errno themselves.
 */
#include "transports/tls/SocketErrors.h"

#include <netdb.h>

#include <cerrno>
#include <utility>

#include "foundation/errors/ResultCodes.h"

namespace korvi {
namespace {

// Several errno values may share a number: writing to a closed connection (EPIPE) counts as a
// reset, like ECONNRESET.
constexpr std::pair<int, int32_t> kErrnoTable[] = {
    {EADDRINUSE, socket_error::kAddressInUse},
    {EADDRNOTAVAIL, socket_error::kAddressNotAvailable},
    {ENETDOWN, socket_error::kNetworkDown},
    {ENETUNREACH, socket_error::kNetworkUnreachable},
    {ECONNABORTED, socket_error::kConnectionAborted},
    {ECONNRESET, socket_error::kConnectionReset},
    {EPIPE, socket_error::kConnectionReset},
    {ENOTCONN, socket_error::kNotConnected},
    {ETIMEDOUT, socket_error::kTimedOut},
    {ECONNREFUSED, socket_error::kConnectionRefused},
    {ELOOP, socket_error::kTooManySymbolicLinks},
    {ENAMETOOLONG, socket_error::kNameTooLong},
    {EHOSTDOWN, socket_error::kHostDown},
    {EHOSTUNREACH, socket_error::kHostUnreachable},
};

constexpr std::pair<int, int32_t> kResolverTable[] = {
    {EAI_NONAME, socket_error::kHostNotFound},
    {EAI_AGAIN, socket_error::kTryAgain},
    {EAI_FAIL, socket_error::kNoRecovery},
    {EAI_NODATA, socket_error::kNoData},
    {EAI_ADDRFAMILY, socket_error::kNoData},
};

// The result code of every socket error number that has one of its own; the
// rest give the unspecified failure. 0xC004C04D: the server could not be
// reached; 0xC004C050: the server's name could not be resolved.
constexpr std::pair<int32_t, int32_t> kResultCodeTable[] = {
    {socket_error::kAddressInUse, result_code::kAddressInUse},
    {socket_error::kNetworkDown, result_code::kNetworkFailure},
    {socket_error::kNetworkUnreachable, result_code::kNetworkFailure},
    {socket_error::kSystemNotReady, result_code::kNetworkFailure},
    {socket_error::kTimedOut, result_code::kSocketFailure4D},
    {socket_error::kConnectionRefused, result_code::kSocketFailure4D},
    {socket_error::kTooManySymbolicLinks, result_code::kUnspecified},
    {socket_error::kNameTooLong, result_code::kUnspecified},
    {socket_error::kHostDown, result_code::kNetworkFailure},
    {socket_error::kHostUnreachable, result_code::kNetworkFailure},
    {socket_error::kHostNotFound, result_code::kSocketFailure50},
    {socket_error::kTryAgain, result_code::kSocketFailure50},
    {socket_error::kNoRecovery, result_code::kSocketFailure50},
    {socket_error::kNoData, result_code::kSocketFailure50},
};

}  // namespace

int32_t SocketErrorFromErrno(int error) {
  for (const auto& [number, socketError] : kErrnoTable) {
    if (number == error) return socketError;
  }
  return socket_error::kUnknown;
}

int32_t SocketErrorFromResolver(int eaiCode, int savedErrno) {
  // EAI_SYSTEM only says that the reason is in errno, which later calls may overwrite, hence the
  // value saved by the caller.
  if (eaiCode == EAI_SYSTEM) return SocketErrorFromErrno(savedErrno);
  for (const auto& [code, socketError] : kResolverTable) {
    if (code == eaiCode) return socketError;
  }
  // An unlisted resolver code stays a name-resolution failure: kNoRecovery maps to
  // kSocketFailure50, whereas kUnknown would end as kUnspecified.
  return socket_error::kNoRecovery;
}

// ECONNREFUSED, for example, arrives as 10061 and gives kSocketFailure4D; ECONNRESET arrives as
// 10054, has no row and gives kUnspecified.
int32_t MapSocketError(int32_t number) {
  for (const auto& [socketError, code] : kResultCodeTable) {
    if (socketError == number) return code;
  }
  return result_code::kUnspecified;
}

}  // namespace korvi
