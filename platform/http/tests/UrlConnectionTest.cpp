/*
 * Checks URL parsing and percent-decoding on fixed inputs, then runs real connections against
 * local servers. The connection tests create a main loop first, because Start falls back to it
 * when no poster is given, and pump it until the delegate reports an end. TrustDelegate stands in
 * for the user: it records the certificate verdict and accepts or cancels as it was told.
 */
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <chrono>
#include <optional>

#include "platform/http/HttpUrl.h"
#include "platform/http/UrlConnection.h"
#include "platform/ui/MainLoop.h"
#include "testsupport/TestCertificates.h"
#include "testsupport/TlsTestServer.h"

namespace korvi {
namespace {

// An upper bound for a hung load; RunUntil is given a condition, so a normal run need not take
// this long.
constexpr auto kWait = std::chrono::seconds(20);

TEST(HttpUrlTest, PartsOfUrls) {
  struct Case {
    const char* text;
    bool ok;
    const char* scheme;
    const char* host;
    int32_t port;
    const char* query;
  };
  // The cases pin down that the scheme is lower-cased while the host keeps its case, that a
  // missing port reads as -1, that IPv6 brackets stay in the host, and that port 65536, one above
  // the largest, is rejected.
  const Case cases[] = {
      {"HTTPS://Gw.example:8443/c/?a=1", true, "https", "Gw.example", 8443, "a=1"},
      {"http://10.0.0.1/", true, "http", "10.0.0.1", -1, ""},
      {"korvi://open?webconsole=x", true, "korvi", "open", -1, "webconsole=x"},
      {"https://[::1]:1/", true, "https", "[::1]", 1, ""},
      {"https://gw:65536/", false, "", "", -1, ""},
      {"no url", false, "", "", -1, ""},
      {"", false, "", "", -1, ""},
  };
  for (const auto& c : cases) {
    const auto url = HttpUrl::Parse(c.text);
    ASSERT_EQ(url.has_value(), c.ok) << c.text;
    // A rejected URL has no parts to compare.
    if (!url) continue;
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->query, c.query) << c.text;
  }
}

TEST(HttpUrlTest, PercentDecodeKeepsMalformedEscapes) {
  EXPECT_EQ(PercentDecode("a%2Fb%3a"), "a/b:");
  EXPECT_EQ(PercentDecode("100%"), "100%");
  // An escape without two hex digits is left as it stands, whether the digits are wrong (%zz) or
  // cut short (%4).
  EXPECT_EQ(PercentDecode("%zz%4"), "%zz%4");
}

// Answers every server-trust challenge as told and keeps what it saw.
class TrustDelegate final : public IUrlConnectionDelegate {
 public:
  explicit TrustDelegate(bool accept) : accept_(accept) {}
  void DidReceiveData(std::span<const char>) override {}
  void DidFinishLoading() override { done = true; }
  void DidFailWithError(const std::string& text) override {
    failure = text;
    done = true;
  }
  void WillSendRequestForAuthenticationChallenge(const std::shared_ptr<AuthenticationChallenge>& c) override {
    // A failed assertion returns from this method without an answer; the challenge is then
    // dropped, which cancels it.
    ASSERT_EQ(c->Method(), AuthenticationMethod::ServerTrust);
    // Copied, because the trust belongs to the challenge, which may be gone when the test looks at
    // it.
    trust = *c->Trust();
    if (accept_) c->UseServerTrust();
    else c->Cancel();
  }
  std::optional<ServerTrust> trust;
  std::optional<std::string> failure;
  bool done = false;

 private:
  bool accept_;
};

std::string Pem(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

struct TrustCase {
  const char* what;
  bool issuedByTrustedCa;
  std::string name;
  ServerTrustResult expected;
};

// The delegate cancels in every case, so even the correctly issued certificate ends in a failure;
// what differs is the verdict recorded before that.
TEST(UrlConnectionTest, ServerTrustFollowsOpenSslVerification) {
  ui::MainLoop loop;
  const TestIdentity ca = TestCertificates::MakeCa("Korvi test CA");
  const TrustCase cases[] = {
      {"trusted anchor, right address", true, "127.0.0.1", ServerTrustResult::Unspecified},
      {"trusted anchor, other name", true, "other.example", ServerTrustResult::RecoverableTrustFailure},
      {"self-signed", false, "127.0.0.1", ServerTrustResult::RecoverableTrustFailure},
  };
  for (const auto& c : cases) {
    TestNames names{c.name, {}, {}};
    if (c.name == "127.0.0.1") names.ipAddresses = {c.name};
    else names.dnsNames = {c.name};
    TlsTestServer server(c.issuedByTrustedCa ? TestCertificates::Issue(ca, names) : TestCertificates::SelfSigned(names));
    TrustDelegate delegate(false);
    UrlRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/";
    // The test CA is an extra anchor in all cases. The self-signed certificate still fails, since
    // that CA did not issue it.
    request.extraAnchorsPem = Pem(ca.certificate.get());
    UrlConnection connection(request, delegate);
    connection.Start();
    ASSERT_TRUE(loop.RunUntil([&] { return delegate.done; }, kWait)) << c.what;
    ASSERT_TRUE(delegate.trust.has_value()) << c.what;
    EXPECT_EQ(EvaluateServerTrust(*delegate.trust), c.expected) << c.what << ": " << delegate.trust->verifyErrorText;
    EXPECT_EQ(delegate.trust->host, "127.0.0.1");
    ASSERT_TRUE(delegate.failure.has_value()) << c.what;
    EXPECT_TRUE(delegate.failure->starts_with(url_text::kUntrustedServer)) << *delegate.failure;
  }
}

TEST(UrlConnectionTest, AcceptedServerGoesOnToTheRequest) {
  ui::MainLoop loop;
  TlsTestServer server(TestCertificates::SelfSigned({"127.0.0.1", {}, {"127.0.0.1"}}));
  TrustDelegate delegate(true);
  // The values follow the member order of UrlRequest: URL, time-out in seconds, headers,
  // properties, extra anchors, method and body.
  UrlConnection connection(UrlRequest{"https://127.0.0.1:" + std::to_string(server.Port()) + "/", 10, {}, {}, {}, "GET", {}},
                           delegate);
  connection.Start();
  ASSERT_TRUE(loop.RunUntil([&] { return delegate.done; }, kWait));
  EXPECT_EQ(server.Handshakes(), 1);
  // The echo server answers no HTTP, but the certificate was no obstacle.
  if (delegate.failure) {
    EXPECT_FALSE(delegate.failure->starts_with(url_text::kUntrustedServer)) << *delegate.failure;
  }
}

TEST(UrlConnectionTest, CancelledConnectionCallsNothingMore) {
  ui::MainLoop loop;
  UnansweredListener silent;
  TrustDelegate delegate(true);
  {
    UrlConnection connection(UrlRequest{"http://127.0.0.1:" + std::to_string(silent.Port()) + "/", 10, {}, {}, {}, "GET", {}},
                             delegate);
    connection.Start();
    connection.Cancel();
  }
  loop.RunUntilIdle();
  EXPECT_FALSE(delegate.done);
}

}  // namespace
}  // namespace korvi
