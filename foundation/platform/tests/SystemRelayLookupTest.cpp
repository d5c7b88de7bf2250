/*
 * Drives SystemRelayLookup with fake settings, fetcher and script runner, whose recorded calls
 * show what the lookup asked for, and in a few tests with the real fetcher or script engine. Make
 * builds a fresh lookup over given entries; the catcher then turns its background callback into
 * something a test can wait for. Tests that count callbacks close or destroy the lookup first,
 * since after that no worker will still call. The tests of closing itself first get a worker held
 * inside a fetch or a script.
 */
#include "foundation/platform/SystemRelayLookup.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "testsupport/FakeRelayServices.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/RecordingLogSink.h"

namespace korvi {
namespace {

using testing::FakeRelayScriptFetcher;
using testing::FakeRelayScriptRunner;
using testing::FakeRelaySettings;
using testing::Relay;

RelayEntry Script(std::string url) { return RelayEntry{relay_type::kAutoConfigurationUrl, {}, 0, std::move(url)}; }

// A guard against a hang, not a speed check.
constexpr auto kCallbackPatience = std::chrono::seconds(20);

// Catches the one callback of a background lookup.
struct CallbackCatcher {
  std::promise<std::vector<RelayEndpoint>> relays;
  // Counted on a worker thread and read on the test's, hence atomic.
  std::atomic<int> calls{0};
  ISystemRelayLookup* sender = nullptr;

  // The callback captures this, so the catcher must outlive any worker that may call it.
  ISystemRelayLookup::Callback Callback() {
    return [this](ISystemRelayLookup* from, std::vector<RelayEndpoint> answer) {
      sender = from;
      // sender is written before set_value, so a test that reads it after Wait sees it. A second
      // set_value would throw, so further calls are just counted.
      if (calls++ == 0) relays.set_value(std::move(answer));
    };
  }
  std::vector<RelayEndpoint> Wait() {
    // A promise hands out its future once, so Wait works once per catcher.
    auto future = relays.get_future();
    if (future.wait_for(kCallbackPatience) != std::future_status::ready) {
      ADD_FAILURE() << "the callback never came";
      return {};
    }
    return future.get();
  }
};

class SystemRelayLookupTest : public ::testing::Test {
 protected:
  // Each call replaces the fakes and the lookup, so recorded calls start from nothing; scripted is
  // what the runner answers.
  void Make(std::vector<RelayEntry> entries, HttpGetResult answer = FakeRelayScriptFetcher::Ok("script"),
            std::optional<std::vector<RelayEntry>> scripted = std::nullopt) {
    settings_ = std::make_shared<FakeRelaySettings>(std::move(entries));
    fetcher_ = std::make_shared<FakeRelayScriptFetcher>(std::move(answer));
    runner_ = std::make_shared<FakeRelayScriptRunner>(std::move(scripted));
    lookup_ = std::make_unique<SystemRelayLookup>(settings_, fetcher_, runner_);
  }

  CallbackCatcher catcher_;  // outlives the lookup, whose threads may call it
  std::shared_ptr<FakeRelaySettings> settings_;
  std::shared_ptr<FakeRelayScriptFetcher> fetcher_;
  std::shared_ptr<FakeRelayScriptRunner> runner_;
  std::unique_ptr<SystemRelayLookup> lookup_;
};

TEST_F(SystemRelayLookupTest, WebSocketTargetsAreLookedUpAsHttpUrisWithoutPath) {
  struct Case {
    const char* target;
    const char* looked;
  };
  // Port 8443 stays, while a default port is left out; 443 stays for ws because the default of
  // http is 80. The host comes out in lower case, and a plain http target or an unparsable text
  // passes unchanged.
  const Case cases[] = {
      {"wss://Host.example:8443/path?query", "https://host.example:8443/"},
      {"wss://host/path", "https://host/"},
      {"ws://host/path", "http://host/"},
      {"ws://host:443/", "http://host:443/"},
      {"ws://[::1]:81/x", "http://[::1]:81/"},
      {"http://host/keep?this", "http://host/keep?this"},
      {"not a uri", "not a uri"},
  };
  for (const Case& c : cases) {
    Make({});
    ASSERT_EQ(lookup_->GetRelays(c.target, nullptr), std::vector<RelayEndpoint>{}) << c.target;
    ASSERT_FALSE(settings_->Urls().empty());
    EXPECT_EQ(settings_->Urls().front(), c.looked) << c.target;
  }
}

TEST_F(SystemRelayLookupTest, NoRelaysGiveAnEmptyAnswerAtOnce) {
  Make({});
  EXPECT_EQ(lookup_->GetRelays("wss://host/", catcher_.Callback()), std::vector<RelayEndpoint>{});
  lookup_->Close();
  EXPECT_EQ(catcher_.calls, 0);
}

TEST_F(SystemRelayLookupTest, HttpAndHttpsRelaysComeAtOnceInTheirOrder) {
  // SOCKS and direct entries are dropped because GetRelays offers just HTTP and HTTPS relays; b
  // stays ahead of a, in settings order.
  Make({Relay(relay_type::kHttps, "b", 3), Relay(relay_type::kSocks, "s", 2), Relay(relay_type::kDirect, "", 0),
        Relay(relay_type::kHttp, "a", 1)});
  EXPECT_EQ(lookup_->GetRelays("wss://host/", catcher_.Callback()),
            (std::vector<RelayEndpoint>{{"b", 3}, {"a", 1}}));
  lookup_->Close();
  EXPECT_EQ(catcher_.calls, 0);
  EXPECT_TRUE(fetcher_->Urls().empty());
}

TEST_F(SystemRelayLookupTest, ScriptRelaysTakeThePlaceOfTheScriptEntry) {
  // The script's p, direct and q go between a and b, and the direct entry falls out on conversion,
  // which leaves a, p, q, b.
  Make({Relay(relay_type::kHttp, "a", 1), Script("http://config/proxy.pac"), Relay(relay_type::kHttps, "b", 2)},
       FakeRelayScriptFetcher::Ok("function FindProxyForURL() {}"),
       std::vector<RelayEntry>{Relay(relay_type::kHttp, "p", 8), Relay(relay_type::kDirect, "", 0),
                               Relay(relay_type::kHttps, "q", 9)});
  EXPECT_EQ(lookup_->GetRelays("wss://host:444/x", catcher_.Callback()), std::nullopt);
  EXPECT_EQ(catcher_.Wait(), (std::vector<RelayEndpoint>{{"a", 1}, {"p", 8}, {"q", 9}, {"b", 2}}));
  EXPECT_EQ(catcher_.sender, lookup_.get());
  EXPECT_EQ(fetcher_->Urls(), std::vector<std::string>{"http://config/proxy.pac"});
  EXPECT_EQ(runner_->Scripts(), std::vector<std::string>{"function FindProxyForURL() {}"});
  // The runner gets the rewritten target, with port 444 kept and the path /x gone.
  EXPECT_EQ(runner_->Urls(), std::vector<std::string>{"https://host:444/"});
  lookup_->Close();
  EXPECT_EQ(catcher_.calls, 1);
}

TEST_F(SystemRelayLookupTest, ScriptThatCannotBeHadLeavesTheSettingsRelays) {
  struct Case {
    const char* name;
    HttpGetResult answer;
  };
  // Each answer makes Fetch return an empty script, so Resolve skips the entry; the body over the
  // cap is one byte too long.
  const Case cases[] = {
      {"refused", HttpGetResult{false, {}, 404, "HTTP/1.1 404 Not Found", "nope"}},
      {"redirected", HttpGetResult{false, {}, 302, "HTTP/1.1 302 Found", ""}},
      {"transfer failed", HttpGetResult{true, "connection refused", 0, {}, {}}},
      {"empty script", FakeRelayScriptFetcher::Ok("")},
      {"over the cap", FakeRelayScriptFetcher::Ok(std::string(SystemRelayLookup::kMaxScriptBytes + 1, 'x'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallbackCatcher catcher;
    // The runner would give the relay named never, so that name in the answer would show that a
    // script had run.
    Make({Relay(relay_type::kHttp, "a", 1), Script("http://config/p.pac"), Relay(relay_type::kHttps, "b", 2)},
         c.answer, std::vector<RelayEntry>{Relay(relay_type::kHttp, "never", 1)});
    EXPECT_EQ(lookup_->GetRelays("wss://host/", catcher.Callback()), std::nullopt);
    EXPECT_EQ(catcher.Wait(), (std::vector<RelayEndpoint>{{"a", 1}, {"b", 2}}));
    EXPECT_TRUE(runner_->Scripts().empty());
  }
  // With no relays of its own the answer is an empty list, still through the callback.
  CallbackCatcher catcher;
  Make({Script("http://config/p.pac")}, HttpGetResult{false, {}, 500, "HTTP/1.1 500 Oops", ""});
  EXPECT_EQ(lookup_->GetRelays("wss://host/", catcher.Callback()), std::nullopt);
  EXPECT_EQ(catcher.Wait(), std::vector<RelayEndpoint>{});
}

TEST_F(SystemRelayLookupTest, LongScriptReachesTheRunnerWhole) {
  std::string script = "// " + std::string(5000, 'x') + "\nfunction FindProxyForURL(u, h) { return 'PROXY z:1'; }";
  Make({Script("http://config/p.pac")}, FakeRelayScriptFetcher::Ok(script),
       std::vector<RelayEntry>{Relay(relay_type::kHttp, "z", 1)});
  EXPECT_EQ(lookup_->FetchScript("http://config/p.pac"), script);
  EXPECT_EQ(fetcher_->LastMaxBytes(), SystemRelayLookup::kMaxScriptBytes);
  EXPECT_EQ(lookup_->GetRelays("wss://host/", catcher_.Callback()), std::nullopt);
  EXPECT_EQ(catcher_.Wait(), (std::vector<RelayEndpoint>{{"z", 1}}));
  EXPECT_EQ(runner_->Scripts().back(), script);
}

TEST_F(SystemRelayLookupTest, FailedBackgroundLookupStillCallsBackWithTheSettingsRelays) {
  Make({Relay(relay_type::kHttp, "a", 1), Script("http://config/p.pac")});
  // The runner's error discards what Resolve had gathered, a included; a comes back when the
  // settings are read once more, and the script entry is dropped on conversion.
  runner_->Fail("the relay script ran out of time");
  EXPECT_EQ(lookup_->GetRelays("wss://host/", catcher_.Callback()), std::nullopt);
  EXPECT_EQ(catcher_.Wait(), (std::vector<RelayEndpoint>{{"a", 1}}));
}

TEST_F(SystemRelayLookupTest, BackgroundLookupWhoseSettingsFailCallsBackEmpty) {
  Make({Relay(relay_type::kHttp, "a", 1), Script("http://config/p.pac")});
  // Calls count from 0: Resolve makes call 1 and the fallback call 2, and both fail, which leaves
  // an empty list.
  settings_->FailFromCall(1);  // the first read, in GetRelays, succeeds
  EXPECT_EQ(lookup_->GetRelays("wss://host/", catcher_.Callback()), std::nullopt);
  EXPECT_EQ(catcher_.Wait(), std::vector<RelayEndpoint>{});
}

TEST_F(SystemRelayLookupTest, SettingsFailureAtOnceReachesTheCaller) {
  Make({Relay(relay_type::kHttp, "a", 1)});
  // Call 0 is made on the caller's thread before a worker exists, so the error is thrown to the
  // caller and not logged as a background failure.
  settings_->FailFromCall(0);
  EXPECT_THROW(lookup_->GetRelays("wss://host/", catcher_.Callback()), std::runtime_error);
}

TEST_F(SystemRelayLookupTest, CloseStopsAFetchThatHangsAndTheCallbackStillComes) {
  Make({Relay(relay_type::kHttps, "b", 2), Script("http://config/p.pac")});
  fetcher_->HoldUntilStopped();
  EXPECT_EQ(lookup_->GetRelays("wss://host/", catcher_.Callback()), std::nullopt);
  // Destroying the lookup stops the held fetch and waits for the callback, so the count is already
  // 1 on the next line.
  lookup_.reset();
  EXPECT_EQ(catcher_.calls, 1);
  EXPECT_EQ(catcher_.Wait(), (std::vector<RelayEndpoint>{{"b", 2}}));
}

TEST_F(SystemRelayLookupTest, CallbackThatThrowsIsContained) {
  Make({Script("http://config/p.pac")});
  std::promise<void> called;
  EXPECT_EQ(lookup_->GetRelays("wss://host/",
                               [&called](ISystemRelayLookup*, std::vector<RelayEndpoint>) {
                                 called.set_value();
                                 // Left uncaught, this would leave the thread function and end the
                                 // whole process through std::terminate.
                                 throw std::runtime_error("receiver failed");
                               }),
            std::nullopt);
  EXPECT_EQ(called.get_future().wait_for(kCallbackPatience), std::future_status::ready);
  // The promise is local, so the worker has to be over before the test returns.
  lookup_->Close();
}

TEST_F(SystemRelayLookupTest, RealFetchAndScriptEngineWorkTogether) {
  const std::string script = "// " + std::string(3000, '-') + R"js(
    function FindProxyForURL(url, host) {
      if (dnsDomainIs(host, '.internal')) return 'DIRECT';
      return 'PROXY relay.example:3128; HTTPS ' + host + '-relay:8443';
    })js";
  testing::LoopbackHttpServer server(testing::LoopbackHttpServer::Reply("HTTP/1.1 200 OK", script));
  const auto settings =
      std::make_shared<FakeRelaySettings>(std::vector<RelayEntry>{Script(server.Url("/proxy.pac"))});
  SystemRelayLookup lookup(settings, std::make_shared<CurlRelayScriptFetcher>(),
                           std::make_shared<DuktapeRelayScriptRunner>());
  EXPECT_EQ(lookup.GetRelays("wss://target/x", catcher_.Callback()), std::nullopt);
  EXPECT_EQ(catcher_.Wait(), (std::vector<RelayEndpoint>{{"relay.example", 3128}, {"target-relay", 8443}}));
}

TEST_F(SystemRelayLookupTest, CloseEndsARunawayScriptAtOnce) {
  // Ten exponentially backtracking matches, each time-out caught by the script.
  const std::string script = "function FindProxyForURL(u, h) { for (var i = 0; i < 10; i++) { try { /^(a|a)*$/.test('" +
                             std::string(30, 'a') + "!'); } catch (e) {} } return 'PROXY late:1'; }";
  settings_ = std::make_shared<FakeRelaySettings>(std::vector<RelayEntry>{Script("http://config/p.pac")});
  fetcher_ = std::make_shared<FakeRelayScriptFetcher>(FakeRelayScriptFetcher::Ok(script));
  // The runner gets 60 seconds, far more than the 2 seconds allowed below, so a quick end comes
  // from the stop and not from the time limit.
  lookup_ = std::make_unique<SystemRelayLookup>(settings_, fetcher_,
                                                std::make_shared<DuktapeRelayScriptRunner>(std::chrono::seconds(60)));
  EXPECT_EQ(lookup_->GetRelays("wss://host/", catcher_.Callback()), std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  // Waits until the fetch is asked for, so that Close meets work under way and not a thread yet to
  // start.
  while (fetcher_->Urls().empty() && std::chrono::steady_clock::now() - start < kCallbackPatience)
    std::this_thread::yield();
  const auto closing = std::chrono::steady_clock::now();
  lookup_->Close();
  // A guard against a run that ignores the stop, with room for sanitizers.
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(2));
  // The stopped script gives no relays and the settings name none of their own, so the list is
  // empty and late never appears.
  EXPECT_EQ(catcher_.Wait(), std::vector<RelayEndpoint>{});
}

TEST_F(SystemRelayLookupTest, CloseLeavesBehindWorkThatIgnoresTheStop) {
  Make({Relay(relay_type::kHttp, "a", 1), Script("http://config/p.pac")});
  // Unlike HoldUntilStopped, this hold ignores the stop, so Close uses up its whole
  // kCloseWaitLimit.
  fetcher_->HoldUntilReleased();
  EXPECT_EQ(lookup_->GetRelays("ws://host/", catcher_.Callback()), std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  while (fetcher_->Urls().empty() && std::chrono::steady_clock::now() - start < kCallbackPatience)
    std::this_thread::yield();

  const auto closing = std::chrono::steady_clock::now();
  lookup_.reset();
  // A guard against waiting for the work, with room for sanitizers.
  EXPECT_LT(std::chrono::steady_clock::now() - closing, SystemRelayLookup::kCloseWaitLimit + std::chrono::seconds(1));
  EXPECT_EQ(catcher_.calls, 0);

  // The work left behind still has what it uses, and ends without calling back.
  fetcher_->Release();
  while (runner_->Scripts().empty() && std::chrono::steady_clock::now() - start < kCallbackPatience)
    std::this_thread::yield();
  // The work goes on into the runner after the lookup is gone, through the Services it shares.
  EXPECT_EQ(runner_->Scripts().size(), 1u);
  EXPECT_EQ(catcher_.calls, 0);
}

TEST_F(SystemRelayLookupTest, PasswordsInRelayAddressesNeverReachTheLog) {
  testing::ScopedLogCapture capture;
  // The characters /, ? and # normally end a URL's host part, so taking the user part off has to
  // look past them to the @.
  const std::string secret = "pa/ss?wo#rd";
  const std::string script = "http://user:" + secret + "@config.example/p.pac";
  // The error text quotes the whole address, so cleaning just the address that is logged beside it
  // would not be enough.
  Make({Script(script)}, HttpGetResult{true, "connection refused for " + script, 0, {}, {}});
  EXPECT_EQ(lookup_->GetRelays("wss://user:" + secret + "@host/", catcher_.Callback()), std::nullopt);
  catcher_.Wait();
  lookup_->Close();
  const auto records = capture.Records();
  // Without any record the loop below would pass having checked nothing.
  EXPECT_FALSE(records.empty());
  for (const auto& record : records) {
    EXPECT_EQ(record.message.find("pa/ss"), std::string::npos) << record.message;
    EXPECT_EQ(record.message.find("user:"), std::string::npos) << record.message;
  }
}

TEST_F(SystemRelayLookupTest, CacheStoresReplacesAndRemoves) {
  Make({});
  // Removing a key that is not there is accepted and stores nothing.
  lookup_->CacheSet("missing", std::nullopt);
  EXPECT_EQ(lookup_->CacheGet("missing"), std::nullopt);
  lookup_->CacheSet("k", "1");
  lookup_->CacheSet("k", "2");
  EXPECT_EQ(lookup_->CacheGet("k"), "2");
  lookup_->CacheSet("k", std::nullopt);
  EXPECT_EQ(lookup_->CacheGet("k"), std::nullopt);
  lookup_->CacheSet("a", "1");
  lookup_->CacheClear();
  EXPECT_EQ(lookup_->CacheGet("a"), std::nullopt);
}

}  // namespace
}  // namespace korvi
