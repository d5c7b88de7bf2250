/*
 * These test doubles stand in for the services that look up relays, fetch a relay script and run
 * it. A call first records its arguments under the object's lock and then answers, throws or
 * waits, so a test can read from another thread what was asked even while a call is blocked. The
 * getters hand back copies made under that same lock.
 */
#include "testsupport/FakeRelayServices.h"

#include <condition_variable>
#include <stdexcept>

namespace korvi::testing {

std::vector<RelayEntry> FakeRelaySettings::EntriesFor(std::string_view url) {
  std::lock_guard guard(lock_);
  urls_.emplace_back(url);
  // The URL is already recorded here, so the size is this call's number plus one. With fail_from_
  // at 1 the first call sees 1 > 1 and answers, the second sees 2 > 1 and throws; -1 turns failing
  // off.
  if (fail_from_ >= 0 && static_cast<int>(urls_.size()) > fail_from_)
    throw std::runtime_error("the relay settings cannot be read");
  return entries_;
}

std::vector<std::string> FakeRelaySettings::Urls() const {
  std::lock_guard guard(lock_);
  return urls_;
}

HttpGetResult FakeRelayScriptFetcher::Get(const std::string& url, std::size_t maxBytes, std::stop_token stop) {
  bool hold = false;
  {
    std::lock_guard guard(lock_);
    urls_.push_back(url);
    last_max_bytes_ = maxBytes;
    hold = hold_;
  }
  {
    std::unique_lock guard(lock_);
    // Waiting gives up lock_, so Release and the getters can still get in while this call is
    // blocked.
    released_.wait(guard, [this] { return !hold_until_released_; });
  }
  if (hold) {
    std::mutex m;
    std::condition_variable_any wake;
    std::unique_lock lock(m);
    // Nothing notifies this local condition and its predicate stays false, so only a stop request
    // ends the wait, at once if it was made earlier.
    wake.wait(lock, stop, [] { return false; });
    return HttpGetResult{true, "the transfer was stopped", 0, {}, {}};
  }
  std::lock_guard guard(lock_);
  return answer_;
}

void FakeRelayScriptFetcher::HoldUntilReleased() {
  std::lock_guard guard(lock_);
  hold_until_released_ = true;
}

void FakeRelayScriptFetcher::Release() {
  {
    std::lock_guard guard(lock_);
    hold_until_released_ = false;
  }
  // Wakes every blocked Get, and later ones pass straight through until HoldUntilReleased is
  // called again.
  released_.notify_all();
}

std::vector<std::string> FakeRelayScriptFetcher::Urls() const {
  std::lock_guard guard(lock_);
  return urls_;
}

std::size_t FakeRelayScriptFetcher::LastMaxBytes() const {
  std::lock_guard guard(lock_);
  return last_max_bytes_;
}

std::optional<std::vector<RelayEntry>> FakeRelayScriptRunner::Run(std::string_view script, std::string_view url,
                                                                  std::stop_token) {
  std::lock_guard guard(lock_);
  scripts_.emplace_back(script);
  urls_.emplace_back(url);
  // An empty text means no failure was asked for; the script and URL are recorded either way.
  if (!failure_.empty()) throw RelayScriptError(failure_);
  return answer_;
}

std::vector<std::string> FakeRelayScriptRunner::Scripts() const {
  std::lock_guard guard(lock_);
  return scripts_;
}

std::vector<std::string> FakeRelayScriptRunner::Urls() const {
  std::lock_guard guard(lock_);
  return urls_;
}

}  // namespace korvi::testing
