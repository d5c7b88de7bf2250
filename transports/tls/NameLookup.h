// Name lookups a connect can stop waiting for. getaddrinfo cannot be
// cancelled, and a name server that never answers holds it for the
// resolver's own time-outs (tens of seconds), longer than a whole connect may
// take. So each lookup runs on a thread of its own; the caller waits for its
// answer at most until its deadline or its stop and then goes on without it:
// the thread ends when the resolver gives up, and its late answer is dropped.
//
// At most kMaxLookupsInFlight lookups run at once in the process, so a name
// server that never answers cannot make the threads pile up: a lookup past
// that number waits, within its own deadline, for one of them to end.
//
// Threads: any; the bookkeeping of the lookups in flight lives as long as
// the process, as a lookup left behind may end after everything else.
#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

#include "transports/tls/TcpConnector.h"

namespace korvi {

constexpr std::size_t kMaxLookupsInFlight = 8;

struct NameLookupAnswer {
  int status = 0;      // getaddrinfo's result; 0 when the name was found
  int systemError = 0;  // errno after a failed lookup
  std::vector<ResolvedAddress> addresses;  // IPv4 and IPv6 stream addresses, in the resolver's order
};

// TimeoutError when no answer came within `timeout`, OperationCanceledError
// at `stop`; otherwise the resolver's answer, whatever it was.
NameLookupAnswer LookUpName(const std::string& host, const std::string& service, std::chrono::milliseconds timeout,
                            std::stop_token stop);

}  // namespace korvi
