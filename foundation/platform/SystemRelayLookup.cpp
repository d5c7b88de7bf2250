/*
 * Answers relay lookups from the system settings, at once where they name relays directly and
 * through a callback where they name a script. GetRelays rewrites the target and hands it to
 * Lookup, which either resolves on the caller's thread or starts a worker. Both ways meet in
 * Resolve, which walks the settings' entries in order and puts a script's relays where its entry
 * stood. Workers run static code on shared Services and a shared WorkState, so they can outlive
 * the lookup; the flags in WorkState, changed under its lock, settle with Close whether a callback
 * may still run.
 */
#include "foundation/platform/SystemRelayLookup.h"

#include "foundation/platform/PlatformLog.h"
#include "platform/relaysettings/RelayUrl.h"

namespace korvi {
namespace {

// text with every copy of url's user part (what WithoutUserInfo takes away)
// removed: a transfer library's error text may quote the address it was given.
std::string WithoutUrlsUserInfo(std::string text, const std::string& url) {
  // With the user part user:pw@ in url the cleaned form is 8 characters shorter, so the 8
  // characters after :// are what has to go.
  const std::string cleaned = WithoutUserInfo(url);
  const std::size_t start = url.find("://");
  if (cleaned.size() == url.size() || start == std::string::npos) return text;
  const std::string userPart = url.substr(start + 3, url.size() - cleaned.size());
  for (std::size_t found = text.find(userPart); found != std::string::npos; found = text.find(userPart, found))
    text.erase(found, userPart.size());
  return text;
}

bool IsHttpRelay(const RelayEntry& entry) {
  return entry.type == relay_type::kHttp || entry.type == relay_type::kHttps;
}

}  // namespace

SystemRelayLookup::SystemRelayLookup()
    : SystemRelayLookup(std::make_shared<EnvironmentRelaySettings>(), std::make_shared<CurlRelayScriptFetcher>(),
                        std::make_shared<DuktapeRelayScriptRunner>()) {}

SystemRelayLookup::SystemRelayLookup(std::shared_ptr<IRelaySettings> settings,
                                     std::shared_ptr<IRelayScriptFetcher> fetcher,
                                     std::shared_ptr<IRelayScriptRunner> runner)
    : services_(std::make_shared<Services>(Services{std::move(settings), std::move(fetcher), std::move(runner)})) {}

SystemRelayLookup::~SystemRelayLookup() { Close(); }

void SystemRelayLookup::Close() {
  std::list<Worker> workers;
  {
    std::lock_guard guard(workers_lock_);
    // Taking the list out frees workers_lock_ for the wait and leaves nothing for a second Close.
    workers.swap(workers_);
  }
  // All are told to stop before any is waited for, so they wind down side by side within the one
  // shared deadline.
  for (Worker& worker : workers) worker.thread.request_stop();
  const auto giveUpAt = std::chrono::steady_clock::now() + kCloseWaitLimit;
  for (Worker& worker : workers) {
    // A callback that closes its own lookup cannot wait for itself.
    if (worker.thread.get_id() == std::this_thread::get_id()) {
      // Detaching keeps the jthread's destructor from joining its own thread; the work goes on to
      // its end once the callback returns.
      worker.thread.detach();
      continue;
    }
    WorkState& state = *worker.state;
    std::unique_lock lock(state.lock);
    state.changed.wait_until(lock, giveUpAt, [&state] { return state.finished; });
    // The lock is still held here, so the worker has either begun its callback already or will
    // find abandoned set and skip it.
    if (!state.finished && !state.calling) {
      // Work that ignores the stop is left behind, with what it needs.
      state.abandoned = true;
      lock.unlock();
      worker.thread.detach();
      continue;
    }
    // A running callback is the receiver's own code; it is waited for.
    state.changed.wait(lock, [&state] { return state.finished; });
  }
  workers.clear();  // joins the rest, whose work is over
}

std::optional<std::vector<RelayEndpoint>> SystemRelayLookup::GetRelays(std::string_view targetUri,
                                                                        Callback callback) {
  std::string uri(targetUri);
  // A wss target on port 8443 becomes https with :8443, and ws on 443 keeps :443 because that is
  // not the default of http. A target that does not parse is looked up as given.
  if (const auto target = ParseRelayUrl(targetUri); target && (target->scheme == "ws" || target->scheme == "wss")) {
    const std::string scheme = target->scheme == "ws" ? "http" : "https";
    const int32_t port = target->EffectivePort();
    uri = scheme + "://" + target->host + (port == DefaultPortOf(scheme) ? "" : ":" + std::to_string(port)) + "/";
  }
  const auto entries = Lookup(uri, std::move(callback));
  if (!entries) return std::nullopt;
  return ToEndpoints(*entries);
}

std::optional<std::vector<RelayEntry>> SystemRelayLookup::Lookup(std::string_view uri, Callback callback) {
  // This first read picks the path; the resolving reads the settings again. A failure here reaches
  // the caller, before any worker exists.
  const std::vector<RelayEntry> entries = services_->settings->EntriesFor(uri);
  if (!HasAutoConfiguration(entries)) return ResolveRelays(uri);

  auto state = std::make_shared<WorkState>();
  {
    std::lock_guard guard(workers_lock_);
    // Finished workers only have their last instructions left to run.
    std::erase_if(workers_, [](const Worker& worker) {
      std::lock_guard done(worker.state->lock);
      // Set only after the callback has returned, so a lookup started inside a callback does not
      // erase and join its own thread.
      return worker.state->finished;
    });
    // The thread gets its own copy of the target, as uri is just a view, and a share of the
    // services, as the work may outlive the lookup; sender is for the callback alone.
    workers_.push_back(Worker{std::jthread([services = services_, sender = this, target = std::string(uri),
                                            callback = std::move(callback), state](std::stop_token stop) {
                                ResolveInBackground(services, sender, target, callback, stop, state);
                              }),
                              state});
  }
  PlatformLog().Debug("Relay lookup for {0} continues in the background", WithoutUserInfo(uri));
  return std::nullopt;
}

bool SystemRelayLookup::HasAutoConfiguration(const std::vector<RelayEntry>& entries) {
  for (const RelayEntry& entry : entries)
    if (entry.type == relay_type::kAutoConfigurationUrl) return true;
  return false;
}

void SystemRelayLookup::ResolveInBackground(const std::shared_ptr<Services>& services, SystemRelayLookup* sender,
                                            const std::string& uri, const Callback& callback, std::stop_token stop,
                                            const std::shared_ptr<WorkState>& state) {
  PlatformLog().Debug("Resolving the relays for {0}", WithoutUserInfo(uri));
  std::vector<RelayEntry> entries;
  try {
    entries = Resolve(*services, uri, stop);
  } catch (const std::exception& error) {
    // The caller still gets an answer: the relays the settings name themselves.
    PlatformLog().Error("Relay auto-configuration for {0} failed: {1}", WithoutUserInfo(uri), error.what());
    try {
      // What Resolve had gathered is lost with the exception, so the settings are read afresh;
      // ToEndpoints later drops the script entries.
      entries = services->settings->EntriesFor(uri);
    } catch (const std::exception& again) {
      PlatformLog().Error("Relay settings for {0} cannot be read: {1}", WithoutUserInfo(uri), again.what());
      entries.clear();
    }
  }
  PlatformLog().Debug("Relays for {0} resolved: {1} entries", WithoutUserInfo(uri), entries.size());
  {
    std::lock_guard guard(state->lock);
    // abandoned is tested and calling set in one locked step, so Close cannot give up on a
    // callback that is about to start.
    if (state->abandoned || !callback) {
      state->finished = true;
      state->changed.notify_all();
      return;
    }
    state->calling = true;
  }
  try {
    // No lock is held during the callback. It may close or destroy the lookup, so what follows
    // must not touch sender.
    callback(sender, ToEndpoints(entries));
  } catch (const std::exception& error) {
    PlatformLog().Error("A relay lookup callback failed: {0}", error.what());
  } catch (...) {
    PlatformLog().Error("A relay lookup callback failed");
  }
  std::lock_guard guard(state->lock);
  state->calling = false;
  state->finished = true;
  state->changed.notify_all();
}

std::vector<RelayEntry> SystemRelayLookup::ResolveRelays(std::string_view uri, std::stop_token stop) {
  return Resolve(*services_, uri, std::move(stop));
}

std::string SystemRelayLookup::FetchScript(const std::string& url, std::stop_token stop) {
  return Fetch(*services_, url, std::move(stop));
}

std::vector<RelayEntry> SystemRelayLookup::Resolve(const Services& services, std::string_view uri,
                                                   std::stop_token stop) {
  std::vector<RelayEntry> result;
  // Settings a, script, b with a script giving p and q yield a, p, q, b. An empty or refused
  // script adds nothing and the next entry is tried.
  for (const RelayEntry& entry : services.settings->EntriesFor(uri)) {
    if (entry.type == relay_type::kAutoConfigurationUrl) {
      const std::string script = Fetch(services, entry.autoConfigurationUrl, stop);
      if (script.empty()) continue;
      if (auto scripted = services.runner->Run(script, uri, stop))
        result.insert(result.end(), scripted->begin(), scripted->end());
    } else if (IsHttpRelay(entry)) {
      result.push_back(entry);
    }
  }
  return result;
}

std::string SystemRelayLookup::Fetch(const Services& services, const std::string& url, std::stop_token stop) {
  HttpGetResult answer = services.fetcher->Get(url, kMaxScriptBytes, std::move(stop));
  if (answer.failed) {
    PlatformLog().Error("Fetching the relay script {0} failed: {1}", WithoutUserInfo(url),
                        WithoutUrlsUserInfo(answer.errorText, url));
    return {};
  }
  // Anything but 200 is refused, so a 302 is not followed here and its body never runs as a
  // script.
  if (answer.statusCode != 200) {
    PlatformLog().Error("The relay script {0} was refused: {1} {2}", WithoutUserInfo(url), answer.statusCode,
                        answer.statusLine);
    return {};
  }
  if (answer.body.size() > kMaxScriptBytes) {
    PlatformLog().Error("The relay script {0} holds {1} bytes, more than {2}", WithoutUserInfo(url),
                        answer.body.size(), kMaxScriptBytes);
    return {};
  }
  return std::move(answer.body);
}

std::vector<RelayEndpoint> SystemRelayLookup::ToEndpoints(const std::vector<RelayEntry>& entries) {
  std::vector<RelayEndpoint> endpoints;
  for (const RelayEntry& entry : entries)
    if (IsHttpRelay(entry)) endpoints.emplace_back(entry.host, entry.port);
  return endpoints;
}

void SystemRelayLookup::CacheSet(const std::string& key, std::optional<std::string> value) {
  std::lock_guard guard(cache_lock_);
  if (!value) {
    cache_.erase(key);
  } else {
    cache_[key] = std::move(*value);
  }
}

std::optional<std::string> SystemRelayLookup::CacheGet(const std::string& key) const {
  std::lock_guard guard(cache_lock_);
  const auto found = cache_.find(key);
  if (found == cache_.end()) return std::nullopt;
  // A copy is returned, so it stays valid when another thread changes the cache.
  return found->second;
}

void SystemRelayLookup::CacheClear() {
  std::lock_guard guard(cache_lock_);
  cache_.clear();
}

}  // namespace korvi
