// Fakes of the system relay settings, the relay-script fetcher and the
// relay-script runner: fixed answers, a record of what they were asked, and
// failures on demand.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/relaysettings/RelayScriptFetcher.h"
#include "platform/relaysettings/RelayScriptRunner.h"
#include "platform/relaysettings/RelaySettings.h"

namespace korvi::testing {

// A relay entry of the given type, host and port.
inline RelayEntry Relay(int32_t type, std::string host, int32_t port) {
  return RelayEntry{type, std::move(host), port, {}};
}

class FakeRelaySettings final : public IRelaySettings {
 public:
  explicit FakeRelaySettings(std::vector<RelayEntry> entries = {}) : entries_(std::move(entries)) {}
  // From the call with this number on (0 is the first), EntriesFor throws.
  void FailFromCall(int call) { fail_from_ = call; }
  std::vector<RelayEntry> EntriesFor(std::string_view url) override;
  std::vector<std::string> Urls() const;

 private:
  mutable std::mutex lock_;
  std::vector<RelayEntry> entries_;
  int fail_from_ = -1;
  std::vector<std::string> urls_;
};

class FakeRelayScriptFetcher final : public IRelayScriptFetcher {
 public:
  explicit FakeRelayScriptFetcher(HttpGetResult answer = {}) : answer_(std::move(answer)) {}
  // Each Get then waits for its stop request and fails.
  void HoldUntilStopped() { hold_ = true; }
  // Each Get then waits for Release, whatever the stop request says, and
  // answers as usual: a fetch that does not listen.
  void HoldUntilReleased();
  void Release();
  HttpGetResult Get(const std::string& url, std::size_t maxBytes, std::stop_token stop) override;
  std::vector<std::string> Urls() const;
  std::size_t LastMaxBytes() const;

  static HttpGetResult Ok(std::string body) { return HttpGetResult{false, {}, 200, "HTTP/1.1 200 OK", std::move(body)}; }

 private:
  mutable std::mutex lock_;
  HttpGetResult answer_;
  bool hold_ = false;
  bool hold_until_released_ = false;
  std::condition_variable released_;
  std::vector<std::string> urls_;
  std::size_t last_max_bytes_ = 0;
};

class FakeRelayScriptRunner final : public IRelayScriptRunner {
 public:
  explicit FakeRelayScriptRunner(std::optional<std::vector<RelayEntry>> answer = std::nullopt)
      : answer_(std::move(answer)) {}
  // Each Run then throws RelayScriptError with this text.
  void Fail(std::string reason) { failure_ = std::move(reason); }
  std::optional<std::vector<RelayEntry>> Run(std::string_view script, std::string_view url,
                                             std::stop_token stop) override;
  std::vector<std::string> Scripts() const;
  std::vector<std::string> Urls() const;

 private:
  mutable std::mutex lock_;
  std::optional<std::vector<RelayEntry>> answer_;
  std::string failure_;
  std::vector<std::string> scripts_;
  std::vector<std::string> urls_;
};

}  // namespace korvi::testing
