/*
 * Checks Basic authorization values, the redirect, challenge and failure handling of
 * UrlConnection, and the choice and cancelling of protocols in UrlLoadingSystem, mostly against a
 * loopback HTTP server. The connection tests pump a MainLoop until a recording delegate has seen
 * what they wait for, then compare its records with the requests the server got. The loading
 * system's clients are called on a loading thread instead, so their recorder has a lock and a
 * condition variable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/ui/MainLoop.h"
#include "platform/urlloading/HttpBasicAuthorization.h"
#include "platform/urlloading/UrlLoadingSystem.h"
#include "testsupport/LoopbackHttpServer.h"

namespace korvi {
namespace {

using testing::LoopbackHttpRequest;
using testing::LoopbackHttpServer;
// The longest a wait may last, not a delay: each wait returns as soon as its condition holds.
constexpr auto kWait = std::chrono::seconds(20);

TEST(HttpBasicAuthorizationTest, PublishedExample) {
  // RFC 7617, section 2.
  EXPECT_EQ(HttpBasicAuthorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // Empty name and password still leave the separating colon, and that single byte encodes to
  // Og==.
  EXPECT_EQ(HttpBasicAuthorization("", ""), "Basic Og==");
}

// Keeps every delegate call; answers challenges and redirects as told.
class RecordingDelegate final : public IUrlConnectionDelegate {
 public:
  void DidReceiveData(std::span<const char> chunk) override { body.append(chunk.data(), chunk.size()); }
  void DidFinishLoading() override { done = true; }
  // Records nothing: done is set by the UrlError form, so a failure told through this text form
  // alone would leave a test waiting until kWait.
  void DidFailWithError(const std::string&) override {}
  // Sets done as a normal finish does, so tests wait for done and then look at error to tell the
  // two apart.
  void DidFailWithUrlError(const UrlError& e) override {
    error = e;
    done = true;
  }
  void WillSendRequestForAuthenticationChallenge(const std::shared_ptr<AuthenticationChallenge>& c) override {
    // The values are copied before the answer runs, so they show the challenge as it was offered,
    // and no reference to the challenge itself is kept.
    challenges.push_back({c->Method(), c->PreviousFailureCount(), c->ProposedCredential(), c->Realm(), c->Port()});
    if (answer) answer(*c);
  }
  bool WillSendRequest(const UrlRequest& next, const UrlResponse& response) override {
    redirects.emplace_back(next, response.statusCode);
    return follow;
  }
  void DidReceiveResponse(const UrlResponse& response) override { responses.push_back(response); }

  struct Seen {
    AuthenticationMethod method;
    int failures;
    std::optional<ChallengeCredential> proposed;
    std::string realm;
    int32_t port;
  };
  std::function<void(AuthenticationChallenge&)> answer;
  bool follow = true;
  std::vector<Seen> challenges;
  std::vector<std::pair<UrlRequest, int>> redirects;
  std::vector<UrlResponse> responses;
  std::string body;
  std::optional<UrlError> error;
  bool done = false;
};

// The five-byte body is there on purpose: a test can then prove that a followed redirect's body
// does not reach the delegate.
std::string Redirect(int status, const std::string& location) {
  return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location +
         "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved";
}

// A 401 with a body of its own, "signin", which shows up in the delegate when the load goes on
// without a credential.
std::string AskForBasic() {
  return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"console\"\r\nContent-Length: 6\r\n"
         "Connection: close\r\n\r\nsignin";
}

// Trace: POST /a gets a 302 to the relative /b, which is followed as GET /b; that gets a 303 to
// port 1, which is refused. The server therefore sees two requests while the delegate is offered
// two redirects.
TEST(UrlConnectionFlowTest, RedirectsAreOfferedAndFollowedWithoutTheirBodies) {
  ui::MainLoop loop;
  LoopbackHttpServer server([](const LoopbackHttpRequest& r) {
    if (r.target == "/a") return Redirect(302, "/b");
    if (r.target == "/b") return Redirect(303, "http://127.0.0.1:1/never");
    return LoopbackHttpServer::Reply("HTTP/1.1 404 Not Found", "");
  });
  RecordingDelegate delegate;
  delegate.follow = true;
  UrlRequest request;
  request.url = server.Url("/a");
  request.method = "POST";
  request.body = "x=1";
  // The second redirect is refused by the delegate: the connection ends quietly.
  int offered = 0;
  // Passes each call on to the recorder but decides about redirects by itself; the recorder's own
  // follow value is ignored here.
  struct Refuser final : IUrlConnectionDelegate {
    RecordingDelegate* inner;
    int* offered;
    void DidReceiveData(std::span<const char> c) override { inner->DidReceiveData(c); }
    void DidFinishLoading() override { inner->DidFinishLoading(); }
    void DidFailWithError(const std::string& t) override { inner->DidFailWithError(t); }
    void DidFailWithUrlError(const UrlError& e) override { inner->DidFailWithUrlError(e); }
    void WillSendRequestForAuthenticationChallenge(const std::shared_ptr<AuthenticationChallenge>& c) override {
      inner->WillSendRequestForAuthenticationChallenge(c);
    }
    bool WillSendRequest(const UrlRequest& next, const UrlResponse& response) override {
      inner->WillSendRequest(next, response);
      // Counts before comparing: the first offer gives 1 < 2 and is followed, the second gives 2 <
      // 2 and is refused.
      return ++*offered < 2;
    }
    void DidReceiveResponse(const UrlResponse& r) override { inner->DidReceiveResponse(r); }
  } refuser;
  refuser.inner = &delegate;
  refuser.offered = &offered;
  UrlConnection connection(request, refuser);
  connection.Start();
  // Waits for the second offer rather than for done, since a refused redirect ends without a
  // finish or a failure.
  ASSERT_TRUE(loop.RunUntil([&] { return offered == 2; }, kWait));
  // Runs what is still queued, so that a late callback would be caught by the checks for emptiness
  // below.
  loop.RunUntilIdle();
  ASSERT_EQ(delegate.redirects.size(), 2u);
  EXPECT_EQ(delegate.redirects[0].second, 302);
  // The relative Location was resolved against the URL of the request that was redirected.
  EXPECT_EQ(delegate.redirects[0].first.url, server.Url("/b"));
  // A 302 after a form post asks again with GET, as browsers do.
  EXPECT_EQ(delegate.redirects[0].first.method, "GET");
  EXPECT_EQ(delegate.redirects[1].first.url, "http://127.0.0.1:1/never");
  // A redirect's response is handed over through WillSendRequest alone, so neither
  // DidReceiveResponse nor the body "moved" may appear.
  EXPECT_TRUE(delegate.responses.empty());
  EXPECT_TRUE(delegate.body.empty());
  EXPECT_FALSE(delegate.done);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "x=1");
  EXPECT_EQ(requests[1].method, "GET");
}

// Trace: the first request gets a 401 and a challenge with 0 failures; pw1 is sent and refused, so
// the second challenge has 1 failure and proposes pw1; pw2 then matches and the server answers
// 200.
TEST(UrlConnectionFlowTest, CredentialIsSentAgainAndARefusalIsCounted) {
  ui::MainLoop loop;
  const std::string good = HttpBasicAuthorization("ann", "pw2");
  LoopbackHttpServer server([&](const LoopbackHttpRequest& r) {
    if (r.Header("Authorization") == good) return LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "welcome");
    return AskForBasic();
  });
  RecordingDelegate delegate;
  int asked = 0;
  delegate.answer = [&](AuthenticationChallenge& c) {
    // The counter goes up with each challenge, so the first is answered with the wrong password
    // and later ones with the right one.
    c.UseCredential({"ann", ++asked == 1 ? "pw1" : "pw2"});
  };
  UrlRequest request;
  request.url = server.Url("/");
  UrlConnection connection(request, delegate);
  connection.Start();
  ASSERT_TRUE(loop.RunUntil([&] { return delegate.done; }, kWait));
  EXPECT_FALSE(delegate.error.has_value());
  EXPECT_EQ(delegate.body, "welcome");
  ASSERT_EQ(delegate.challenges.size(), 2u);
  EXPECT_EQ(delegate.challenges[0].method, AuthenticationMethod::HttpBasic);
  EXPECT_EQ(delegate.challenges[0].failures, 0);
  EXPECT_FALSE(delegate.challenges[0].proposed.has_value());
  EXPECT_EQ(delegate.challenges[0].realm, "console");
  EXPECT_EQ(delegate.challenges[0].port, server.Port());
  EXPECT_EQ(delegate.challenges[1].failures, 1);
  ASSERT_TRUE(delegate.challenges[1].proposed.has_value());
  EXPECT_EQ(delegate.challenges[1].proposed->password, "pw1");
  // The two 401 responses were used up by the challenges; the delegate is shown just the final
  // one.
  ASSERT_EQ(delegate.responses.size(), 1u);
  EXPECT_EQ(delegate.responses[0].statusCode, 200);
}

// The server asks for a credential on every request, so the outcome depends on the answer alone.
// Cancelling and letting the challenge go unanswered both end in the cancelled-authentication
// error with no body; continuing without a credential is no error and delivers the 401's own body.
TEST(UrlConnectionFlowTest, ChallengeAnswersEndTheRequestAsTheyShould) {
  struct Case {
    const char* what;
    std::function<void(AuthenticationChallenge&)> answer;
    // Empty when the load is to finish without an error.
    std::optional<int> errorCode;
    const char* body;
  };
  const Case cases[] = {
      {"cancel", [](AuthenticationChallenge& c) { c.Cancel(); }, url_error::kUserCancelledAuthentication, ""},
      {"continue without", [](AuthenticationChallenge& c) { c.ContinueWithoutCredential(); }, std::nullopt, "signin"},
      {"dropped unanswered", [](AuthenticationChallenge&) {}, url_error::kUserCancelledAuthentication, ""},
  };
  for (const auto& c : cases) {
    // Loop, server and delegate are made anew for each case, so no callback or record carries
    // over.
    ui::MainLoop loop;
    LoopbackHttpServer server([](const LoopbackHttpRequest&) { return AskForBasic(); });
    RecordingDelegate delegate;
    delegate.answer = c.answer;
    UrlRequest request;
    request.url = server.Url("/");
    UrlConnection connection(request, delegate);
    connection.Start();
    ASSERT_TRUE(loop.RunUntil([&] { return delegate.done; }, kWait)) << c.what;
    EXPECT_EQ(delegate.error.has_value(), c.errorCode.has_value()) << c.what;
    // EXPECT does not end the test, so both optionals are checked before they are read.
    if (c.errorCode && delegate.error) {
      EXPECT_EQ(delegate.error->code, *c.errorCode) << c.what;
    }
    EXPECT_EQ(delegate.body, c.body) << c.what;
  }
}

// Relies on nothing listening on port 1 of the loopback address, so that connecting is refused.
TEST(UrlConnectionFlowTest, FailuresCarryTheirCodes) {
  ui::MainLoop loop;
  RecordingDelegate delegate;
  UrlRequest request;
  request.url = "http://127.0.0.1:1/";
  UrlConnection connection(request, delegate);
  connection.Start();
  ASSERT_TRUE(loop.RunUntil([&] { return delegate.done; }, kWait));
  ASSERT_TRUE(delegate.error.has_value());
  EXPECT_EQ(delegate.error->code, url_error::kCannotConnectToHost);
  EXPECT_EQ(delegate.error->failingUrl, request.url);
}

// A protocol class that answers its requests from memory.
class MemoryProtocol final : public UrlProtocol {
 public:
  using UrlProtocol::UrlProtocol;
  // Makes its client calls in one go, so the load is complete when this returns and StopLoading
  // has nothing to end. Client() is used unchecked: the tests here pass one.
  void StartLoading() override {
    UrlResponse response;
    response.url = Request().url;
    response.statusCode = 200;
    Client()->DidReceiveResponse(*this, response, CacheStoragePolicy::Allowed);
    // The length 3 leaves out the literal's terminating zero.
    Client()->DidLoadData(*this, std::span<const char>("mem", 3));
    Client()->DidFinishLoading(*this);
  }
  void StopLoading() override {}
};

// Turns each client call into a line of text, so a test can compare a whole load, order included,
// as a list of strings. The calls arrive on a loading thread while the test reads on its own,
// hence the mutex around the list.
class CollectingClient final : public IUrlProtocolClient {
 public:
  void DidReceiveResponse(UrlProtocol&, const UrlResponse& r, CacheStoragePolicy) override { Add("response " + r.url); }
  void WasRedirectedToRequest(UrlProtocol&, const UrlRequest& r, const UrlResponse&) override { Add("redirect " + r.url); }
  void DidLoadData(UrlProtocol&, std::span<const char> d) override { Add("data " + std::string(d.data(), d.size())); }
  void DidFinishLoading(UrlProtocol&) override { Add("finished"); }
  void DidFailWithError(UrlProtocol&, const UrlError& e) override { Add("failed " + std::to_string(e.code)); }
  std::vector<std::string> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Waits (bounded) until the client was told what.
  bool WaitFor(const std::string& what) {
    std::unique_lock lock(mutex_);
    // Searches all that was recorded so far, so a call that came before the wait began counts too;
    // the result is false if the time runs out.
    return changed_.wait_for(lock, kWait, [&] { return std::find(seen_.begin(), seen_.end(), what) != seen_.end(); });
  }
  bool Has(const std::string& what) {
    // Works on the copy from Seen, which takes the mutex itself; locking here as well would lock
    // it twice on one thread.
    auto seen = Seen();
    return std::find(seen.begin(), seen.end(), what) != seen.end();
  }

 private:
  void Add(std::string what) {
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(std::move(what));
    }
    // Notified after the lock is released, so the woken waiter can take it at once.
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
};

UrlRequest RequestFor(std::string url) {
  UrlRequest request;
  request.url = std::move(url);
  return request;
}

// Three requests go through one registry: mem: is taken by the registered class, ftp: by nobody,
// and the server's http URL is declined by the registered class and falls to the built-in
// protocol.
TEST(UrlLoadingSystemTest, RegisteredClassTakesItsRequestsAndOthersFallThrough) {
  ui::MainLoop loop;
  UrlLoadingSystem::RegisterProtocolClass(
      {"memory", [](const UrlRequest& r) { return r.url.starts_with("mem:"); },
       [](const UrlRequest& r, std::shared_ptr<IUrlProtocolClient> c) { return std::make_shared<MemoryProtocol>(r, c); }});
  auto memory = std::make_shared<CollectingClient>();
  auto load = UrlLoadingSystem::Start(RequestFor("mem://x/"), memory);
  ASSERT_TRUE(memory->WaitFor("finished"));
  // Comparing the whole list checks the order and that nothing else was told.
  EXPECT_EQ(memory->Seen(), (std::vector<std::string>{"response mem://x/", "data mem", "finished"}));

  auto unsupported = std::make_shared<CollectingClient>();
  auto other = UrlLoadingSystem::Start(RequestFor("ftp://x/"), unsupported);
  // The number is the code of url_error::kUnsupportedUrl as the client writes it down.
  ASSERT_TRUE(unsupported->WaitFor("failed -1002"));

  LoopbackHttpServer server(LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "net"));
  auto http = std::make_shared<CollectingClient>();
  // The UrlLoad is kept in a variable because dropping it would stop the load before it finished.
  auto web = UrlLoadingSystem::Start(RequestFor(server.Url("/p")), http);
  ASSERT_TRUE(http->WaitFor("finished"));
  EXPECT_TRUE(http->Has("data net"));
  // The registry outlives the test, so the class is taken out again for the tests that follow.
  UrlLoadingSystem::UnregisterProtocolClass("memory");
  EXPECT_FALSE(UrlLoadingSystem::IsRegistered("memory"));
}

TEST(UrlLoadingSystemTest, CancelledLoadTellsNothingMore) {
  ui::MainLoop loop;
  LoopbackHttpServer silent{std::string()};
  auto client = std::make_shared<CollectingClient>();
  {
    // StartLoading is queued first and StopLoading second. Leaving the block drops the load, which
    // does not queue a second stop but waits for the loading thread to end.
    auto load = UrlLoadingSystem::Start(RequestFor(silent.Url("/")), client);
    load->Cancel();
  }
  // Read after that thread has ended, so no call from it can still be on its way.
  EXPECT_TRUE(client->Seen().empty());
}

}  // namespace
}  // namespace korvi
