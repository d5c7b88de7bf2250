#include "transports/tls/NameLookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

using Clock = std::chrono::steady_clock;

// The lookups running in the process. Never destroyed: a lookup left behind
// may end while the process is already tearing down its statics.
class LookupsInFlight {
 public:
  static LookupsInFlight& Process() {
    static auto* lookups = new LookupsInFlight;
    return *lookups;
  }

  // A place for one more lookup before `deadline`; false at the deadline or the stop.
  bool Take(Clock::time_point deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!freed_.wait_until(lock, stop, deadline, [this] { return running_ < kMaxLookupsInFlight; })) return false;
    ++running_;
    return true;
  }

  void Give() {
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    freed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any freed_;
  std::size_t running_ = 0;  // guarded by mutex_
};

// One lookup's answer, shared by its thread and its caller; whichever lets go last frees it.
struct Lookup {
  std::mutex mutex;
  std::condition_variable_any answered;
  bool done = false;  // guarded by mutex
  NameLookupAnswer answer;  // guarded by mutex
};

NameLookupAnswer Resolve(const std::string& host, const std::string& service) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  errno = 0;
  NameLookupAnswer answer;
  answer.status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  answer.systemError = errno;
  if (answer.status != 0) return answer;
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    ResolvedAddress address;
    std::memcpy(&address.address, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    answer.addresses.push_back(address);
  }
  freeaddrinfo(found);
  return answer;
}

}  // namespace

NameLookupAnswer LookUpName(const std::string& host, const std::string& service, std::chrono::milliseconds timeout,
                            std::stop_token stop) {
  const Clock::time_point deadline = Clock::now() + timeout;
  LookupsInFlight& inFlight = LookupsInFlight::Process();
  if (!inFlight.Take(deadline, stop)) {
    if (stop.stop_requested()) throw OperationCanceledError();
    throw TimeoutError("the name was not resolved in time: earlier lookups are still waiting for an answer");
  }
  auto lookup = std::make_shared<Lookup>();
  try {
    // Left to itself: nobody can end getaddrinfo, so nobody waits to join it.
    std::thread([lookup, host, service] {
      NameLookupAnswer answer = Resolve(host, service);
      {
        std::lock_guard lock(lookup->mutex);
        lookup->answer = std::move(answer);
        lookup->done = true;
      }
      lookup->answered.notify_all();
      LookupsInFlight::Process().Give();
    }).detach();
  } catch (const std::system_error& e) {
    inFlight.Give();
    throw IoError(std::string("the name lookup could not start: ") + e.what());
  }
  std::unique_lock lock(lookup->mutex);
  if (!lookup->answered.wait_until(lock, stop, deadline, [&lookup] { return lookup->done; })) {
    if (stop.stop_requested()) throw OperationCanceledError();
    throw TimeoutError("the name was not resolved in time");
  }
  return std::move(lookup->answer);
}

}  // namespace korvi
