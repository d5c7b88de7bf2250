/*
 * Drives the intercept against a loopback server and, in the admission test, its rule alone. A
 * load reports to a recording Client on the loading thread, while the view's notifications and
 * challenges reach a RecordingHandler through the main loop. A Fixture registers one console for
 * one port and must exist before a Client, which takes the fixture's loop. The loading tests run
 * that loop until the client has seen an end or the handler a challenge, then compare the recorded
 * strings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "WebViewControl/helpers/WebViewTexts.h"
#include "WebViewControl/intercept/KorviHTTPProtocol.h"
#include "platform/ui/MainLoop.h"
#include "platform/urlloading/HttpBasicAuthorization.h"
#include "platform/urlloading/UrlLoadingSystem.h"
#include "testsupport/LoopbackHttpServer.h"

namespace korvi {
namespace {

using testing::LoopbackHttpRequest;
using testing::LoopbackHttpServer;
constexpr auto kWait = std::chrono::seconds(20);

// A console view as the intercept sees it: it records what it is told and
// answers challenges as the test says.
class RecordingHandler final : public IHTTPProtocolHandler {
 public:
  void HandleServerTrustChallenge(std::shared_ptr<KorviHTTPProtocol> resolver,
                                  std::shared_ptr<AuthenticationChallenge> challenge) override {
    calls.push_back("trust");
    this->resolver = resolver;
    // Kept unanswered, so the load stays waiting until the test answers through the resolver.
    this->challenge = challenge;
  }
  void HandleCredentialChallenge(std::shared_ptr<KorviHTTPProtocol> resolver,
                                 std::shared_ptr<AuthenticationChallenge> challenge) override {
    calls.push_back("credential");
    this->resolver = resolver;
    this->challenge = challenge;
  }
  void TrackLoginPage(const UrlResponse& r) override { calls.push_back("response " + std::to_string(r.statusCode)); }
  void UpdateCurrentUrl(const UrlResponse& r) override { calls.push_back("redirect " + r.url); }
  void CheckLoginMarkers(const std::string& data) override { calls.push_back("data " + data); }

  std::vector<std::string> calls;
  std::shared_ptr<KorviHTTPProtocol> resolver;
  std::shared_ptr<AuthenticationChallenge> challenge;
};

// The loading system's client: the loading thread calls it, and every call
// wakes the main loop so that a test waiting there sees it at once.
class Client final : public IUrlProtocolClient {
 public:
  void DidReceiveResponse(UrlProtocol&, const UrlResponse& r, CacheStoragePolicy) override {
    Add("response " + std::to_string(r.statusCode));
  }
  void WasRedirectedToRequest(UrlProtocol&, const UrlRequest& r, const UrlResponse&) override { Add("redirected " + r.url); }
  void DidLoadData(UrlProtocol&, std::span<const char> d) override { Add("data " + std::string(d.data(), d.size())); }
  void DidFinishLoading(UrlProtocol&) override { Add("finished"); }
  void DidFailWithError(UrlProtocol&, const UrlError& e) override { Add("failed " + std::to_string(e.code)); }

  bool Ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  std::vector<std::string> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void Add(std::string what) {
    {
      std::lock_guard lock(mutex_);
      // A redirect handed to the client counts as an end too: this client does not follow it, so a
      // test waiting for completion or failure alone would run into kWait.
      ended_ = ended_ || what == "finished" || what.starts_with("failed") || what.starts_with("redirected");
      seen_.push_back(std::move(what));
    }
    // Posted after the record is written and the lock released, so the woken loop finds the new
    // state when it tests its condition.
    loop_.Post([] {});
  }
  // Made on the main thread of the test's fixture, whose loop outlives every load.
  ui::MainLoop& loop_ = ui::MainLoop::Require();
  std::mutex mutex_;
  std::vector<std::string> seen_;
  bool ended_ = false;
};

UrlRequest RequestFor(std::string url) {
  UrlRequest request;
  request.url = std::move(url);
  return request;
}

// One console registered for a loopback server's port.
struct Fixture {
  // Declared first: the link asks for the main loop when it is made, and the loop must outlive
  // both the handler and the link.
  ui::MainLoop loop;
  RecordingHandler handler;
  std::shared_ptr<ProtocolHandlerLink> link;
  Fixture(uint16_t port) {
    link = std::make_shared<ProtocolHandlerLink>(handler, "http://127.0.0.1:" + std::to_string(port) + "/");
    KorviHTTPProtocol::Register(link, "127.0.0.1", port);
    KorviHTTPProtocol::RegisterClass();
  }
  ~Fixture() {
    // Detached before the handler is destroyed, so notifications still queued are dropped instead
    // of reaching it.
    link->Detach();
    KorviHTTPProtocol::Unregister(link.get());
  }
  // Loads request through the loading system and runs the main loop until it ended.
  std::shared_ptr<Client> Load(const std::string& url, std::unique_ptr<UrlLoad>& load) {
    auto client = std::make_shared<Client>();
    load = UrlLoadingSystem::Start(RequestFor(url), client);
    EXPECT_TRUE(loop.RunUntil([&] { return client->Ended(); }, kWait)) << url;
    // The client hears the end on the loading thread, possibly before the loop has run the
    // handler's notifications; this delivers the rest before a test compares them.
    loop.RunUntilIdle();
    return client;
  }
};

TEST(KorviHTTPProtocolTest, AdmissionRule) {
  // No server listens here, since the rule is asked without loading anything.
  Fixture fx(8080);
  struct Case {
    const char* what;
    std::string url;
    bool marked;
    bool taken;
  };
  // The port does not matter to the rule: 9 is taken although 8080 is registered. The marker, the
  // excluded scheme and the excluded text, here in upper case, each turn a request down although
  // its host is the console's.
  const Case cases[] = {
      {"console host", "http://127.0.0.1:8080/console/", false, true},
      {"console host, any case, other port", "http://127.0.0.1:9/x", false, true},
      {"marked request", "http://127.0.0.1:8080/console/", true, false},
      {"other host", "http://192.0.2.1:8080/", false, false},
      {"excluded scheme", "korvi://127.0.0.1/open", false, false},
      {"excluded text", "http://127.0.0.1:8080/FAVICON.ICO", false, false},
  };
  for (const auto& c : cases) {
    UrlRequest request = RequestFor(c.url);
    if (c.marked) request.properties[korvi_http_protocol::kPropertyKey] = korvi_http_protocol::kHandledMarker;
    EXPECT_EQ(KorviHTTPProtocol::CanInitWithRequest(request), c.taken) << c.what;
  }
  // A registration goes with its view.
  KorviHTTPProtocol::Unregister(fx.link.get());
  EXPECT_FALSE(KorviHTTPProtocol::CanInitWithRequest(RequestFor("http://127.0.0.1:8080/console/")));
}

TEST(KorviHTTPProtocolTest, ConsoleRequestIsMarkedAndItsHandlerNotified) {
  LoopbackHttpServer server([](const LoopbackHttpRequest&) { return LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "page"); });
  Fixture fx(server.Port());
  std::unique_ptr<UrlLoad> load;
  auto client = fx.Load(server.Url("/console/"), load);
  EXPECT_EQ(client->Seen(), (std::vector<std::string>{"response 200", "data page", "finished"}));
  // The handler hears of the response and the data but not of the completion, which goes to the
  // client alone.
  EXPECT_EQ(fx.handler.calls, (std::vector<std::string>{"response 200", "data page"}));
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(KorviHTTPProtocolTest, PortMismatchIsTakenWithoutNotifications) {
  LoopbackHttpServer server([](const LoopbackHttpRequest&) { return LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "other"); });
  // Picks a port that differs from the server's: 1, or 2 should the server have port 1. The host
  // still matches, so the load is taken, but its key finds no handler.
  Fixture fx(static_cast<uint16_t>(server.Port() == 1 ? 2 : 1));
  ASSERT_TRUE(KorviHTTPProtocol::CanInitWithRequest(RequestFor(server.Url("/"))));
  std::unique_ptr<UrlLoad> load;
  auto client = fx.Load(server.Url("/"), load);
  EXPECT_EQ(client->Seen().back(), "finished");
  EXPECT_TRUE(fx.handler.calls.empty());
}

TEST(KorviHTTPProtocolTest, RedirectToAnotherHostGoesToTheClient) {
  LoopbackHttpServer server([](const LoopbackHttpRequest& r) {
    if (r.target == "/same") {
      return std::string("HTTP/1.1 302 Found\r\nLocation: /landing\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    if (r.target == "/away") {
      return std::string(
          "HTTP/1.1 302 Found\r\nLocation: http://192.0.2.1/elsewhere\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    return LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "landed");
  });
  Fixture fx(server.Port());
  std::unique_ptr<UrlLoad> load;
  auto same = fx.Load(server.Url("/same"), load);
  // The connection follows a redirect within the host itself, so the client sees just the landing
  // page's response.
  EXPECT_EQ(same->Seen(), (std::vector<std::string>{"response 200", "data landed", "finished"}));
  ASSERT_FALSE(fx.handler.calls.empty());
  // The notification carries the address that sent the redirect, not the one it leads to.
  EXPECT_EQ(fx.handler.calls[0], "redirect " + server.Url("/same"));
  fx.handler.calls.clear();
  // Brings the server's count to three: /same, /landing and /away.
  auto away = fx.Load(server.Url("/away"), load);
  EXPECT_EQ(away->Seen(), (std::vector<std::string>{"redirected http://192.0.2.1/elsewhere"}));
  // The other server was never asked.
  EXPECT_EQ(server.Requests().size(), 3u);
}

std::string AskForBasic() {
  // The zero length ends the refusal at once, and the closed connection makes the answered attempt
  // come as a new request.
  return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"gw\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

TEST(KorviHTTPProtocolTest, CredentialChallengeGoesToTheViewAndItsAnswerBack) {
  const std::string good = HttpBasicAuthorization("ann", "secret");
  LoopbackHttpServer server([&](const LoopbackHttpRequest& r) {
    return r.Header("Authorization") == good ? LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "in") : AskForBasic();
  });
  Fixture fx(server.Port());
  auto client = std::make_shared<Client>();
  auto load = UrlLoadingSystem::Start(RequestFor(server.Url("/x")), client);
  // Waits for the challenge instead of the client's end, because the load cannot end before the
  // challenge is answered.
  ASSERT_TRUE(fx.loop.RunUntil([&] { return fx.handler.challenge != nullptr; }, kWait));
  EXPECT_EQ(fx.handler.calls.back(), "credential");
  EXPECT_EQ(fx.handler.challenge->Realm(), "gw");
  fx.handler.resolver->ResolveCredential("ann", "secret", fx.handler.challenge, false);
  ASSERT_TRUE(fx.loop.RunUntil([&] { return client->Ended(); }, kWait));
  const auto seen = client->Seen();
  EXPECT_EQ(seen.back(), "finished");
  // The server sends this body just for the expected Authorization header, so it shows that the
  // view's answer reached the connection.
  EXPECT_TRUE(std::find(seen.begin(), seen.end(), "data in") != seen.end());
}

TEST(KorviHTTPProtocolTest, CancelledOrUnhandledChallengeEndsAtOnce) {
  LoopbackHttpServer server([](const LoopbackHttpRequest&) { return AskForBasic(); });
  {
    // The user cancels.
    Fixture fx(server.Port());
    auto client = std::make_shared<Client>();
    auto load = UrlLoadingSystem::Start(RequestFor(server.Url("/")), client);
    ASSERT_TRUE(fx.loop.RunUntil([&] { return fx.handler.challenge != nullptr; }, kWait));
    fx.handler.resolver->ResolveCredential(std::nullopt, "", fx.handler.challenge, false);
    ASSERT_TRUE(fx.loop.RunUntil([&] { return client->Ended(); }, kWait));
    // Without a user name the challenge is cancelled, and the load ends with this code instead of
    // passing the 401 on as a page.
    EXPECT_EQ(client->Seen().back(), "failed " + std::to_string(url_error::kUserCancelledAuthentication));
  }
  {
    // The console's host matches, its port does not: nobody can answer.
    Fixture fx(static_cast<uint16_t>(server.Port() == 1 ? 2 : 1));
    // The first fixture has gone with its scope, so its registration for the server's real port
    // cannot answer here.
    std::unique_ptr<UrlLoad> load;
    auto client = fx.Load(server.Url("/"), load);
    EXPECT_EQ(client->Seen().back(), "failed " + std::to_string(url_error::kUserCancelledAuthentication));
    EXPECT_TRUE(fx.handler.calls.empty());
  }
}

TEST(KorviHTTPProtocolTest, HandlerOfAGoneViewHearsNothing) {
  LoopbackHttpServer server([](const LoopbackHttpRequest&) { return LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "p"); });
  Fixture fx(server.Port());
  auto client = std::make_shared<Client>();
  auto load = UrlLoadingSystem::Start(RequestFor(server.Url("/")), client);
  // The main loop has not run since the start, so whatever the loading thread has posted by now is
  // still queued and must be dropped when its turn comes.
  fx.link->Detach();
  ASSERT_TRUE(fx.loop.RunUntil([&] { return client->Ended(); }, kWait));
  // Gives late notifications their chance to arrive, without which the empty list would prove
  // little.
  fx.loop.RunUntilIdle();
  EXPECT_TRUE(fx.handler.calls.empty());
}

}  // namespace
}  // namespace korvi
