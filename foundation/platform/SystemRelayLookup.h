// Which HTTP relays the system's network configuration wants a connection to a
// target to go through: the relays the system settings name, plus those of an
// auto-configuration script when the settings name one. A script means network
// work, so then the answer comes later through the callback.
//
// Threads: GetRelays and the cache may be called from any thread. Each answer
// that needs a script is worked out on a thread of its own, which calls the
// callback once, also when the work fails (then with the relays of the
// settings alone). Closing or destroying the lookup stops those threads and
// waits for them, at most kCloseWaitLimit in all unless a callback is running;
// the callbacks of stopped work still run. Work that has not ended by then is
// left behind: it keeps the settings, fetcher and runner alive and never calls
// its callback.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/platform/PlatformFacts.h"
#include "platform/relaysettings/RelayScriptFetcher.h"
#include "platform/relaysettings/RelayScriptRunner.h"
#include "platform/relaysettings/RelaySettings.h"

namespace korvi {

class SystemRelayLookup final : public ISystemRelayLookup {
 public:
  // Relay scripts are a few kilobytes; an answer larger than this is refused
  // whole rather than run cut short.
  static constexpr std::size_t kMaxScriptBytes = 1024 * 1024;
  // Stopped work ends within this (a script run within its runner's grace, a
  // fetch at its transfer library's next progress call); work still running
  // after it ignores the stop, and Close leaves it behind.
  static constexpr std::chrono::milliseconds kCloseWaitLimit{2000};

  // Over the system's settings, libcurl and duktape.
  SystemRelayLookup();
  SystemRelayLookup(std::shared_ptr<IRelaySettings> settings, std::shared_ptr<IRelayScriptFetcher> fetcher,
                    std::shared_ptr<IRelayScriptRunner> runner);
  ~SystemRelayLookup() override;
  SystemRelayLookup(const SystemRelayLookup&) = delete;
  SystemRelayLookup& operator=(const SystemRelayLookup&) = delete;

  // ws and wss targets are looked up as http and https URIs of the same host
  // and port, without path or query.
  std::optional<std::vector<RelayEndpoint>> GetRelays(std::string_view targetUri, Callback callback) override;

  // The entries for uri now, or nullopt when they come through the callback.
  std::optional<std::vector<RelayEntry>> Lookup(std::string_view uri, Callback callback);
  static bool HasAutoConfiguration(const std::vector<RelayEntry>& entries);
  // The HTTP and HTTPS entries of the settings, with what their scripts give
  // in the place of each auto-configuration entry. A script that fails to run
  // throws RelayScriptError.
  std::vector<RelayEntry> ResolveRelays(std::string_view uri, std::stop_token stop = {});
  // The whole script, or the empty text when the fetch fails, the answer is
  // not 200 or the script is larger than kMaxScriptBytes (each logged).
  std::string FetchScript(const std::string& url, std::stop_token stop = {});
  static std::vector<RelayEndpoint> ToEndpoints(const std::vector<RelayEntry>& entries);

  // A small key-value cache; storing nullopt removes the key.
  void CacheSet(const std::string& key, std::optional<std::string> value);
  std::optional<std::string> CacheGet(const std::string& key) const;
  void CacheClear();

  // Stops the background work and waits for it; idempotent.
  void Close();

 private:
  // What the background work needs; shared with it, so that work left behind
  // by Close still has it.
  struct Services {
    std::shared_ptr<IRelaySettings> settings;
    std::shared_ptr<IRelayScriptFetcher> fetcher;
    std::shared_ptr<IRelayScriptRunner> runner;
  };
  // One background work's progress, shared by its thread and Close.
  struct WorkState {
    std::mutex lock;  // guards the flags
    std::condition_variable changed;
    bool calling = false;    // the callback runs
    bool finished = false;   // nothing more of this work touches the lookup
    bool abandoned = false;  // Close stopped waiting; no callback any more
  };
  struct Worker {
    std::jthread thread;
    std::shared_ptr<WorkState> state;
  };

  static std::vector<RelayEntry> Resolve(const Services& services, std::string_view uri, std::stop_token stop);
  static std::string Fetch(const Services& services, const std::string& url, std::stop_token stop);
  static void ResolveInBackground(const std::shared_ptr<Services>& services, SystemRelayLookup* sender,
                                  const std::string& uri, const Callback& callback, std::stop_token stop,
                                  const std::shared_ptr<WorkState>& state);

  std::shared_ptr<Services> services_;

  mutable std::mutex cache_lock_;  // guards cache_
  std::map<std::string, std::string> cache_;

  std::mutex workers_lock_;  // guards workers_
  std::list<Worker> workers_;
};

}  // namespace korvi
