// The engine reports errors by a long jump to the nearest protected call, so
// every engine call that may fail runs inside duk_safe_call, in functions that
// hold no object with a destructor.
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <thread>

#include "duktape.h"
#include "platform/relaysettings/RelayScriptRunner.h"
#include "platform/relaysettings/RelayUrl.h"

namespace korvi {
namespace {

using Clock = std::chrono::steady_clock;

// What one run may spend; the engine's allocator and its time check get it
// as the heap's user data.
// Only the engine's thread touches it, except givenUp, which the caller sets
// when it stops waiting.
struct RunBudget {
  Clock::time_point deadline;
  std::stop_token stop;
  std::atomic<bool> givenUp{false};
  std::size_t memoryLimit = 0;
  std::size_t memoryUsed = 0;
  int resolutions = 0;
  bool outOfTime = false;
  bool outOfMemory = false;

  bool TimeIsUp() noexcept {
    if (!outOfTime && (stop.stop_requested() || givenUp.load() || Clock::now() >= deadline)) outOfTime = true;
    return outOfTime;
  }
};

// Name resolutions still running for scripts, process-wide.
std::atomic<int> pendingResolutions{0};
// Engines whose run was given up and that have not ended yet, process-wide.
std::atomic<int> abandonedRuns{0};

// Takes one of the process's resolution places; false when all are taken.
bool TakeResolutionPlace() noexcept {
  int pending = pendingResolutions.load();
  while (pending < DuktapeRelayScriptRunner::kMaxPendingResolutions) {
    if (pendingResolutions.compare_exchange_weak(pending, pending + 1)) return true;
  }
  return false;
}

// Host names are at most 253 characters; longer texts are not resolved.
constexpr std::size_t kMaxHostNameBytes = 253;
// How often a wait for a name resolution looks at the stop request.
constexpr std::chrono::milliseconds kResolvePollInterval{50};

// Each block starts with its size, so that the account can be kept on free.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

RunBudget& BudgetOf(void* udata) { return *static_cast<RunBudget*>(udata); }

void* Allocate(void* udata, duk_size_t size) {
  RunBudget& budget = BudgetOf(udata);
  if (size > budget.memoryLimit - budget.memoryUsed) {
    budget.outOfMemory = true;
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(std::malloc(kBlockHeader + size));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  budget.memoryUsed += size;
  return block + kBlockHeader;
}

void* Reallocate(void* udata, void* pointer, duk_size_t size) {
  if (!pointer) return Allocate(udata, size);
  RunBudget& budget = BudgetOf(udata);
  unsigned char* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
  duk_size_t old = 0;
  std::memcpy(&old, block, sizeof old);
  if (size > old && size - old > budget.memoryLimit - budget.memoryUsed) {
    budget.outOfMemory = true;
    return nullptr;
  }
  auto* moved = static_cast<unsigned char*>(std::realloc(block, kBlockHeader + size));
  if (!moved) return nullptr;
  std::memcpy(moved, &size, sizeof size);
  budget.memoryUsed = budget.memoryUsed - old + size;
  return moved + kBlockHeader;
}

void Free(void* udata, void* pointer) {
  if (!pointer) return;
  unsigned char* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
  duk_size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  BudgetOf(udata).memoryUsed -= size;
  std::free(block);
}

// Only reached by an engine error outside every protected call, which the
// structure above rules out.
void Fatal(void*, const char* message) {
  std::fprintf(stderr, "relay script engine: fatal error: %s\n", message ? message : "(none)");
  std::abort();
}

struct Resolution {
  std::mutex lock;
  std::condition_variable ready;
  bool done = false;
  std::string host;
  std::string address;
};

// The first IPv4 address of host into out, waiting no longer than the run
// may. A resolution still running then is left to finish on its own thread.
bool ResolveIPv4(const char* host, RunBudget& budget, char* out, std::size_t outSize) noexcept {
  try {
    if (std::strlen(host) > kMaxHostNameBytes) return false;
    in_addr literal{};
    if (::inet_pton(AF_INET, host, &literal) == 1) return ::inet_ntop(AF_INET, &literal, out, outSize) != nullptr;
    if (budget.TimeIsUp() || budget.resolutions >= DuktapeRelayScriptRunner::kMaxResolutionsPerRun) return false;
    if (!TakeResolutionPlace()) return false;
    ++budget.resolutions;
    auto state = std::make_shared<Resolution>();
    state->host = host;
    // The place is given back when the resolution ends, however long it takes.
    struct Place {
      ~Place() { pendingResolutions.fetch_sub(1); }
    };
    auto place = std::make_shared<Place>();
    std::thread([state, place] {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* found = nullptr;
      char text[INET_ADDRSTRLEN] = {};
      if (::getaddrinfo(state->host.c_str(), nullptr, &hints, &found) == 0 && found)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
      if (found) ::freeaddrinfo(found);
      std::lock_guard guard(state->lock);
      state->address = text;
      state->done = true;
      state->ready.notify_all();
    }).detach();
    std::unique_lock lock(state->lock);
    while (!state->done && !budget.TimeIsUp())
      state->ready.wait_until(lock, std::min(budget.deadline, Clock::now() + kResolvePollInterval));
    if (!state->done || state->address.empty() || state->address.size() >= outSize) return false;
    std::memcpy(out, state->address.c_str(), state->address.size() + 1);
    return true;
  } catch (...) {
    return false;
  }
}

// The first IPv4 address of an interface that is up and not the loopback.
void LocalIPv4(char* out, std::size_t outSize) noexcept {
  std::snprintf(out, outSize, "127.0.0.1");
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return;
  for (ifaddrs* item = list; item; item = item->ifa_next) {
    if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET) continue;
    if (!(item->ifa_flags & IFF_UP) || (item->ifa_flags & IFF_LOOPBACK)) continue;
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(item->ifa_addr)->sin_addr, out, static_cast<socklen_t>(outSize));
    break;
  }
  ::freeifaddrs(list);
}

duk_ret_t DnsResolve(duk_context* ctx) {
  char address[INET_ADDRSTRLEN] = {};
  bool found = false;
  if (const char* host = duk_get_string(ctx, 0)) {
    duk_memory_functions functions{};
    duk_get_memory_functions(ctx, &functions);
    found = ResolveIPv4(host, BudgetOf(functions.udata), address, sizeof address);
  }
  if (found) {
    duk_push_string(ctx, address);
  } else {
    duk_push_null(ctx);
  }
  return 1;
}

duk_ret_t MyIpAddress(duk_context* ctx) {
  char address[INET_ADDRSTRLEN] = {};
  LocalIPv4(address, sizeof address);
  duk_push_string(ctx, address);
  return 1;
}

// The helpers that need no system service, in the script's own language.
constexpr const char* kHelpers = R"js(
function isPlainHostName(host) { return String(host).indexOf('.') < 0; }
function dnsDomainIs(host, domain) {
  host = String(host).toLowerCase(); domain = String(domain).toLowerCase();
  return host.length >= domain.length && host.substring(host.length - domain.length) === domain;
}
function localHostOrDomainIs(host, hostdom) {
  host = String(host).toLowerCase(); hostdom = String(hostdom).toLowerCase();
  return host === hostdom || hostdom.lastIndexOf(host + '.', 0) === 0;
}
function isResolvable(host) { return dnsResolve(host) !== null; }
function convert_addr(ip) {
  var b = String(ip).split('.');
  return (((b[0] & 0xff) << 24) | ((b[1] & 0xff) << 16) | ((b[2] & 0xff) << 8) | (b[3] & 0xff)) >>> 0;
}
function isInNet(host, pattern, mask) {
  var ip = /^\d+\.\d+\.\d+\.\d+$/.test(host) ? host : dnsResolve(host);
  if (ip === null) return false;
  var m = convert_addr(mask);
  return ((convert_addr(ip) & m) >>> 0) === ((convert_addr(pattern) & m) >>> 0);
}
function dnsDomainLevels(host) { return String(host).split('.').length - 1; }
function shExpMatch(text, pattern) {
  var re = String(pattern).replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp('^' + re + '$').test(String(text));
}
function alert(message) {}
)js";

struct Call {
  const char* script;
  std::size_t scriptLength;
  const char* url;
  std::size_t urlLength;
  const char* host;
  std::size_t hostLength;
};

duk_ret_t RunProtected(duk_context* ctx, void* udata) {
  const Call* call = static_cast<const Call*>(udata);
  duk_push_c_function(ctx, DnsResolve, 1);
  duk_put_global_string(ctx, "dnsResolve");
  duk_push_c_function(ctx, MyIpAddress, 0);
  duk_put_global_string(ctx, "myIpAddress");
  duk_eval_string_noresult(ctx, kHelpers);
  duk_eval_lstring_noresult(ctx, call->script, call->scriptLength);
  if (!duk_get_global_string(ctx, "FindProxyForURL") || !duk_is_function(ctx, -1))
    return duk_error(ctx, DUK_ERR_TYPE_ERROR, "the script defines no function FindProxyForURL");
  duk_push_lstring(ctx, call->url, call->urlLength);
  duk_push_lstring(ctx, call->host, call->hostLength);
  duk_call(ctx, 2);
  return 1;
}

duk_ret_t ToTextProtected(duk_context* ctx, void*) {
  duk_to_string(ctx, -1);
  return 1;
}

struct HeapDeleter {
  void operator()(duk_context* ctx) const { duk_destroy_heap(ctx); }
};

}  // namespace

std::vector<RelayEntry> ParseRelayScriptAnswer(std::string_view answer) {
  std::vector<RelayEntry> entries;
  while (!answer.empty()) {
    const std::size_t end = answer.find(';');
    const std::string_view part = TrimBlanks(answer.substr(0, end));
    answer = end == std::string_view::npos ? std::string_view() : answer.substr(end + 1);
    if (part.empty()) continue;
    const std::size_t space = part.find_first_of(" \t");
    const std::string kind = AsciiLower(part.substr(0, space));
    if (kind == "direct") {
      entries.push_back(RelayEntry{relay_type::kDirect, {}, 0, {}});
      continue;
    }
    if (space == std::string_view::npos) continue;
    const std::string address(TrimBlanks(part.substr(space)));
    std::optional<RelayEntry> entry;
    if (kind == "proxy" || kind == "http") {
      entry = ParseRelaySetting("http://" + address, relay_type::kHttp);
    } else if (kind == "https") {
      entry = ParseRelaySetting("https://" + address, relay_type::kHttps);
    } else if (kind == "socks" || kind == "socks4" || kind == "socks5") {
      entry = ParseRelaySetting("socks://" + address, relay_type::kSocks);
    }
    if (entry) entries.push_back(std::move(*entry));
  }
  return entries;
}

namespace {

// One run, shared by the caller and the engine's thread, so that either may
// leave first.
struct RunState {
  RunBudget budget;
  std::string script;
  std::string url;
  std::string host;

  std::mutex lock;  // guards the fields below
  std::condition_variable changed;
  bool done = false;
  bool abandoned = false;
  std::optional<std::vector<RelayEntry>> answer;
  std::exception_ptr error;
};

std::optional<std::vector<RelayEntry>> RunEngine(RunState& run) {
  RunBudget& budget = run.budget;
  std::unique_ptr<duk_context, HeapDeleter> heap(duk_create_heap(Allocate, Reallocate, Free, &budget, Fatal));
  if (!heap) throw RelayScriptError("cannot start the script engine");
  duk_context* ctx = heap.get();

  const Call call{run.script.data(), run.script.size(), run.url.data(), run.url.size(), run.host.data(), run.host.size()};
  if (duk_safe_call(ctx, RunProtected, const_cast<Call*>(&call), 0, 1) != DUK_EXEC_SUCCESS) {
    if (budget.outOfTime)
      throw RelayScriptError(budget.stop.stop_requested() ? "the relay script was stopped"
                                                          : "the relay script ran out of time");
    if (budget.outOfMemory) throw RelayScriptError("the relay script ran out of memory");
    // The error's own text; the time limit still holds for a hostile toString.
    std::string message = "the relay script failed";
    if (duk_safe_call(ctx, ToTextProtected, nullptr, 1, 1) == DUK_EXEC_SUCCESS) {
      duk_size_t length = 0;
      if (const char* text = duk_get_lstring(ctx, -1, &length)) message += ": " + std::string(text, length);
    }
    throw RelayScriptError(message);
  }
  // A script that caught its time-out and answered anyway gives no answer.
  if (budget.outOfTime)
    throw RelayScriptError(budget.stop.stop_requested() ? "the relay script was stopped"
                                                        : "the relay script ran out of time");
  duk_size_t length = 0;
  const char* answer = duk_is_string(ctx, -1) ? duk_get_lstring(ctx, -1, &length) : nullptr;
  if (!answer || length == 0) return std::nullopt;
  return ParseRelayScriptAnswer(std::string_view(answer, length));
}

void RunOnEngineThread(const std::shared_ptr<RunState>& run) {
  std::optional<std::vector<RelayEntry>> answer;
  std::exception_ptr error;
  try {
    answer = RunEngine(*run);
  } catch (...) {
    error = std::current_exception();
  }
  std::lock_guard guard(run->lock);
  run->answer = std::move(answer);
  // Moved, not copied: the waiting thread becomes the failure's only owner, so
  // no reference to it is dropped on this thread after the hand-over.
  run->error = std::move(error);
  run->done = true;
  if (run->abandoned) abandonedRuns.fetch_sub(1);
  run->changed.notify_all();
}

}  // namespace

int DuktapeRelayScriptRunner::RunsLeftBehind() { return abandonedRuns.load(); }

std::optional<std::vector<RelayEntry>> DuktapeRelayScriptRunner::Run(std::string_view script, std::string_view url,
                                                                     std::stop_token stop) {
  if (abandonedRuns.load() >= kMaxAbandonedRuns)
    throw RelayScriptError("earlier relay scripts that overran their time are still running");
  const auto target = ParseRelayUrl(url);
  auto run = std::make_shared<RunState>();
  run->host = target ? target->host : std::string();
  if (run->host.size() >= 2 && run->host.front() == '[' && run->host.back() == ']')
    run->host = run->host.substr(1, run->host.size() - 2);
  run->script = std::string(script);
  run->url = std::string(url);
  const Clock::time_point deadline = Clock::now() + time_limit_;
  run->budget.deadline = deadline;
  run->budget.stop = stop;
  run->budget.memoryLimit = memory_limit_;

  try {
    std::thread([run] { RunOnEngineThread(run); }).detach();
  } catch (const std::system_error&) {
    throw RelayScriptError("cannot start the script engine's thread");
  }

  // A stop request wakes the wait. Made before the lock is taken and ended
  // after it is released, since the callback takes it.
  std::stop_callback wake(stop, [&run] {
    std::lock_guard guard(run->lock);
    run->changed.notify_all();
  });
  std::optional<std::vector<RelayEntry>> answer;
  std::exception_ptr error;
  bool stopped = false;
  bool abandoned = false;
  {
    std::unique_lock lock(run->lock);
    Clock::time_point giveUpAt = deadline + kOverrunGrace;
    while (!run->done) {
      if (!stopped && stop.stop_requested()) {
        stopped = true;
        giveUpAt = std::min(giveUpAt, Clock::now() + kOverrunGrace);
      }
      if (Clock::now() >= giveUpAt) break;
      run->changed.wait_until(lock, giveUpAt);
    }
    if (!run->done) {
      abandoned = true;
      run->abandoned = true;
      run->budget.givenUp = true;
      abandonedRuns.fetch_add(1);
    } else {
      answer = std::move(run->answer);
      error = std::move(run->error);
    }
  }
  if (abandoned) throw RelayScriptError(stopped ? "the relay script was stopped" : "the relay script ran out of time");
  if (error) std::rethrow_exception(error);
  return answer;
}

}  // namespace korvi

// The engine asks this between instructions whether the run must end.
extern "C" int korvi_script_time_is_up(void* udata) { return korvi::BudgetOf(udata).TimeIsUp() ? 1 : 0; }
