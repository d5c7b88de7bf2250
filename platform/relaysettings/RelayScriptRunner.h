// Runs a relay auto-configuration script (a JavaScript FindProxyForURL(url,
// host) with the usual helper functions) for a target URL.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/relaysettings/RelaySettings.h"

namespace korvi {

// The script did not give an answer: it does not compile, throws, has no
// FindProxyForURL, ran out of time or memory, or was stopped.
class RelayScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IRelayScriptRunner {
 public:
  virtual ~IRelayScriptRunner() = default;
  // The entries the script names for url, in its order; nullopt when it
  // answers with no text or an empty one. Throws RelayScriptError.
  virtual std::optional<std::vector<RelayEntry>> Run(std::string_view script, std::string_view url,
                                                     std::stop_token stop) = 0;
};

// Over an embedded JavaScript engine, one fresh engine per run, on a thread of
// its own so that Run returns by the time limit (or a stop request) plus
// kOverrunGrace whatever the script does. Helpers
// offered to the script: isPlainHostName, dnsDomainIs, localHostOrDomainIs,
// isResolvable, isInNet, dnsResolve, myIpAddress, dnsDomainLevels,
// shExpMatch, alert (ignored). The date and time helpers are not offered.
class DuktapeRelayScriptRunner final : public IRelayScriptRunner {
 public:
  // A relay script decides in milliseconds; one still running by then never will.
  static constexpr std::chrono::milliseconds kDefaultTimeLimit{5000};
  // Far more than any relay script needs, and small enough for any device.
  static constexpr std::size_t kDefaultMemoryLimit = 32 * 1024 * 1024;
  // The engine checks the time every few thousand steps; a run that has not
  // ended this long after its limit or a stop request is stuck in work that
  // does not check, and Run returns without it (the engine is left to end on
  // its own thread).
  static constexpr std::chrono::milliseconds kOverrunGrace{250};
  // Left engines still running in the process, each within its memory limit;
  // while this many remain, new runs are refused.
  static constexpr int kMaxAbandonedRuns = 2;
  // Name resolutions still running in the process for scripts (a resolution
  // cannot be stopped); further dnsResolve calls answer null meanwhile.
  static constexpr int kMaxPendingResolutions = 4;
  // dnsResolve calls one run may make; later ones answer null.
  static constexpr int kMaxResolutionsPerRun = 32;

  explicit DuktapeRelayScriptRunner(std::chrono::milliseconds timeLimit = kDefaultTimeLimit,
                                    std::size_t memoryLimit = kDefaultMemoryLimit)
      : time_limit_(timeLimit), memory_limit_(memoryLimit) {}

  std::optional<std::vector<RelayEntry>> Run(std::string_view script, std::string_view url,
                                             std::stop_token stop) override;

  // Engines of this process whose runs were given up and that still run.
  static int RunsLeftBehind();

 private:
  std::chrono::milliseconds time_limit_;
  std::size_t memory_limit_;
};

// The entries of a FindProxyForURL answer such as "PROXY a:8080; HTTPS b:443;
// DIRECT": PROXY and HTTP give kHttp, HTTPS kHttps, SOCKS (4, 5) kSocks,
// DIRECT kDirect; parts that do not parse are left out.
std::vector<RelayEntry> ParseRelayScriptAnswer(std::string_view answer);

}  // namespace korvi
