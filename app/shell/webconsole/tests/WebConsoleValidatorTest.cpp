/*
 * Runs the console validator against loopback HTTP and TLS servers and checks the status, version
 * and message it reports. A test subscribes to Completed, starts the validator and runs the main
 * loop until a report has come in. Reports pile up in the fixture, so a test that goes through
 * several cases clears them in between. The later tests add prompts that answer trust and sign-in
 * questions, then look at the accepted certificates and the credential storage. Both of these
 * outlast a validator, so the tests clean them up themselves.
 */
#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/ShellTestFixture.h"
#include "app/shell/webconsole/WebConsoleTexts.h"
#include "WebViewControl/helpers/AcceptedCertificates.h"
#include "WebViewControl/helpers/WebViewTexts.h"
#include "app/shell/webconsole/WebConsoleValidator.h"
#include "platform/credentialstorage/CredentialStorage.h"
#include "platform/ui/MainLoop.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/TestCertificates.h"
#include "testsupport/TlsTestServer.h"

namespace korvi {
namespace {

namespace text = webconsole_text;
using testing::LoopbackHttpServer;
using Status = WebConsoleValidationStatus;
// Longer than the 15 seconds allowed in the password challenge test, so a late report still
// reaches that check and fails it.
constexpr auto kWait = std::chrono::seconds(20);

class WebConsoleValidatorTest : public ::testing::Test {
 protected:
  // Runs a probe of url to its end and returns every report it made.
  std::vector<WebConsoleValidationEventArgs> Probe(const std::string& url) {
    WebConsoleValidator validator(url);
    // Subscribed before Start, because a bad URL is reported from within Start and would be
    // missed.
    auto sub = Track(validator);
    validator.Start();
    EXPECT_TRUE(loop.RunUntil([&] { return !reports.empty(); }, kWait));
    // One report is enough to end the wait above. Running on until idle lets a wrong second one
    // show up, which the callers' size checks rely on.
    loop.RunUntilIdle();
    return reports;
  }
  // The caller has to hold on to the returned subscription while it expects reports.
  Subscription Track(WebConsoleValidator& validator) {
    return validator.Completed.Subscribe([this](const WebConsoleValidationEventArgs& a) { reports.push_back(a); });
  }

  testing::ShellFixture fx;
  ui::MainLoop loop;
  // Only ever appended to by Track; Probe returns a copy of everything collected so far.
  std::vector<WebConsoleValidationEventArgs> reports;
};

TEST_F(WebConsoleValidatorTest, BodyDecidesStatusAndVersion) {
  struct Case {
    std::string body;
    int status;
    std::string version;
  };
  // Keys and the yes are matched without regard to case, and either key alone makes a console. An
  // empty version stays empty, while a missing one becomes the default. Parameters end at & or at
  // a line end, so the third-last kind of body, with 17 before a line break, gives 17 and nothing
  // more.
  const Case cases[] = {
      {"korviconsole=YES", Status::Valid, std::string(text::kDefaultVersion)},
      {"consoleversion=15", Status::Valid, "15"},
      {"consoleversion=", Status::Valid, ""},
      {"KorviConsole=yes&ConsoleVersion=16", Status::Valid, "16"},
      {"a=1\r\nconsoleversion=17\r\n", Status::Valid, "17"},
      {"korviconsole=no", Status::NotAConsole, std::string(text::kDefaultVersion)},
      {"<html><body>It works</body></html>", Status::NotAConsole, std::string(text::kDefaultVersion)},
  };
  for (const auto& c : cases) {
    reports.clear();
    LoopbackHttpServer server(LoopbackHttpServer::Reply("HTTP/1.1 200 OK", c.body));
    const auto got = Probe(server.Url("/console/"));
    ASSERT_EQ(got.size(), 1u) << c.body;
    EXPECT_EQ(got[0].Status, c.status) << c.body;
    EXPECT_EQ(got[0].Version, c.version) << c.body;
    EXPECT_EQ(got[0].Message, "") << c.body;
  }
}

TEST_F(WebConsoleValidatorTest, ParameterCutBetweenTwoChunksIsRecognised) {
  // Chunked transfer makes the client hand over each chunk by itself.
  LoopbackHttpServer server(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "a\r\nconsolever\r\n"
      "7\r\nsion=21\r\n"
      "0\r\n\r\n");
  const auto got = Probe(server.Url("/"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Status, Status::Valid);
  EXPECT_EQ(got[0].Version, "21");
}

TEST_F(WebConsoleValidatorTest, InvalidUrlIsAnErrorAtOnce) {
  WebConsoleValidator validator("no url at all");
  auto sub = Track(validator);
  validator.Start();
  // The loop has not been run, so the report was made inside Start.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Status, Status::Error);
  EXPECT_EQ(reports[0].Message, text::kInvalidUrlMessage);
}

TEST_F(WebConsoleValidatorTest, CancelBeforeStartReportsNothingAfterStartOnce) {
  LoopbackHttpServer silent("");
  WebConsoleValidator validator(silent.Url("/"));
  auto sub = Track(validator);
  // Cancelling what is not running reports nothing and does not spoil the Start that follows.
  validator.Cancel();
  loop.RunUntilIdle();
  EXPECT_TRUE(reports.empty());
  validator.Start();
  validator.Cancel();
  // The second Cancel finds the run already cancelled and must not add another report.
  validator.Cancel();
  loop.RunUntilIdle();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Status, Status::Cancelled);
  EXPECT_EQ(reports[0].Version, "");
  EXPECT_EQ(reports[0].Message, "");
}

TEST_F(WebConsoleValidatorTest, ValidatorCanBeStartedAgainAfterItReported) {
  LoopbackHttpServer server(LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "consoleversion=3"));
  WebConsoleValidator validator(server.Url("/"));
  auto sub = Track(validator);
  for (int run = 1; run <= 2; ++run) {
    validator.Start();
    // The reports are not cleared between the runs, so their number has to equal the number of the
    // run: 1, then 2.
    ASSERT_TRUE(loop.RunUntil([&] { return reports.size() == static_cast<std::size_t>(run); }, kWait));
    EXPECT_EQ(reports.back().Status, Status::Valid);
  }
}

TEST_F(WebConsoleValidatorTest, PasswordChallengeIsCancelledNotLeftToTheTimeOut) {
  LoopbackHttpServer server(
      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"gw\"\r\nContent-Length: 0\r\n"
      "Connection: close\r\n\r\n");
  // A steady clock, so a change of the system time cannot distort the measured span.
  const auto started = std::chrono::steady_clock::now();
  const auto got = Probe(server.Url("/"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Status, Status::Error);
  EXPECT_EQ(got[0].Message, url_text::kChallengeCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

TEST_F(WebConsoleValidatorTest, RejectedCertificateIsAnErrorWithoutPrompt) {
  // No prompts are set in this test, so there is nobody to ask and the untrusted certificate ends
  // the probe as an error.
  TlsTestServer server(TestCertificates::SelfSigned({"127.0.0.1", {}, {"127.0.0.1"}}));
  const auto got = Probe("https://127.0.0.1:" + std::to_string(server.Port()) + "/");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Status, Status::Error);
  // Only the beginning is compared, as more text may follow it.
  EXPECT_TRUE(got[0].Message.starts_with(url_text::kUntrustedServer)) << got[0].Message;
}

TEST_F(WebConsoleValidatorTest, RefusedConnectionIsAnError) {
  std::string url;
  {
    // The server is gone after these braces, leaving a valid URL that nothing listens on.
    LoopbackHttpServer gone("");
    url = gone.Url("/");
  }
  const auto got = Probe(url);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Status, Status::Error);
  EXPECT_FALSE(got[0].Message.empty());
}

// The user's side of the probe's questions: each answered at once, as told.
struct AnsweringPrompts : IWebConsoleProbePrompts {
  // The defaults refuse everything: no trust and no credential. A test has to set what it wants
  // granted.
  bool trust = false;
  std::optional<UrlCredential> credential;
  bool keep = false;
  std::vector<std::string> trustAsked;
  std::vector<std::string> credentialAsked;
  // The answer is given before this call returns, so the validator has to cope with being answered
  // in the middle of its own question.
  void AskTrust(const std::string& host, int32_t port, std::function<void(bool)> answer) override {
    trustAsked.push_back(host + ":" + std::to_string(port));
    answer(trust);
  }
  void AskCredential(const std::string& url, const std::optional<std::string>&,
                     std::function<void(std::optional<UrlCredential>, bool)> answer) override {
    credentialAsked.push_back(url);
    answer(credential, keep);
  }
};

// Writes the certificate as PEM text, the form in which AcceptedCertificates is asked about it.
std::string PemOf(const TestIdentity& identity) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, identity.certificate.get());
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // The data belongs to the BIO and has no terminating zero, so it is copied by its length, and
  // before the BIO is freed.
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

TEST_F(WebConsoleValidatorTest, AnUntrustedCertificateIsAcceptedForItsServerOnlyOnTheUsersYes) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Continue" : "Cancel");
    // Accepted certificates are shared beyond one validator, so each round starts with none.
    AcceptedCertificates::Clear();
    reports.clear();
    const TestIdentity identity = TestCertificates::SelfSigned({"127.0.0.1", {}, {"127.0.0.1"}});
    TlsTestServer server(identity);
    // Declared before the validator, which gets only a pointer to it, so the prompts are destroyed
    // after it.
    AnsweringPrompts prompts;
    prompts.trust = yes;
    WebConsoleValidator validator("https://127.0.0.1:" + std::to_string(server.Port()) + "/");
    validator.SetPrompts(&prompts);
    auto sub = Track(validator);
    validator.Start();
    ASSERT_TRUE(loop.RunUntil([&] { return !reports.empty(); }, kWait));
    // Asked exactly once, and with the port, since an acceptance holds for one host and port.
    ASSERT_EQ(prompts.trustAsked, std::vector<std::string>{"127.0.0.1:" + std::to_string(server.Port())});
    const std::string pem = PemOf(identity);
    if (yes) {
      // The echo server answers no console page; what matters is that the
      // handshake went on with that certificate, now accepted for that
      // server and no other.
      EXPECT_GT(server.Handshakes(), 0);
      EXPECT_TRUE(AcceptedCertificates::IsAccepted("127.0.0.1", server.Port(), pem));
      EXPECT_FALSE(AcceptedCertificates::IsAccepted("127.0.0.1", server.Port() + 1, pem));
      EXPECT_FALSE(AcceptedCertificates::IsAccepted("localhost", server.Port(), pem));
      // Made from the same arguments, yet a different certificate. It must be refused, which shows
      // that the certificate itself is compared and not the name in it.
      const TestIdentity other = TestCertificates::SelfSigned({"127.0.0.1", {}, {"127.0.0.1"}});
      EXPECT_FALSE(AcceptedCertificates::IsAccepted("127.0.0.1", server.Port(), PemOf(other)));
    } else {
      ASSERT_EQ(reports.size(), 1u);
      // The user's No is reported as Cancelled, not as an error, and the handshake is never
      // completed.
      EXPECT_EQ(reports[0].Status, Status::Cancelled);
      EXPECT_EQ(server.Handshakes(), 0);
      EXPECT_FALSE(AcceptedCertificates::IsAccepted("127.0.0.1", server.Port(), pem));
    }
  }
  // Keeps the acceptance of the last round from reaching other tests in this process.
  AcceptedCertificates::Clear();
}

// A console behind HTTP Basic sign-in (user "user", password "secret").
std::string SignInConsole(const testing::LoopbackHttpRequest& request) {
  // The whole header value must match. A request without a sign-in, or with another one, gets the
  // 401 and so the question.
  if (request.Header("Authorization") == "Basic dXNlcjpzZWNyZXQ=") {
    return LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "korviconsole=yes\nconsoleversion=10\n");
  }
  return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"console\"\r\nContent-Length: 0\r\n"
         "Connection: close\r\n\r\n";
}

TEST_F(WebConsoleValidatorTest, ASignInIsAskedForSentOnlyWhenGivenAndKeptForTheSession) {
  struct Case {
    const char* name;
    std::optional<UrlCredential> credential;
    bool keep;
    int status;
  };
  // The credential is marked for the session in both signed-in cases, so only keep can make the
  // stored one permanent.
  const Case cases[] = {
      {"cancelled", std::nullopt, false, Status::Cancelled},
      {"signed in", UrlCredential{"user", "secret", CredentialPersistence::ForSession}, false, Status::Valid},
      {"signed in, kept", UrlCredential{"user", "secret", CredentialPersistence::ForSession}, true, Status::Valid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    // Takes a function instead of a fixed reply, because the answer depends on the request's
    // header.
    LoopbackHttpServer server(&SignInConsole);
    AnsweringPrompts prompts;
    prompts.credential = c.credential;
    prompts.keep = c.keep;
    WebConsoleValidator validator(server.Url("/"));
    validator.SetPrompts(&prompts);
    auto sub = Track(validator);
    validator.Start();
    ASSERT_TRUE(loop.RunUntil([&] { return !reports.empty(); }, kWait));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Status, c.status);
    EXPECT_EQ(prompts.credentialAsked.size(), 1u);
    // Describes the place the sign-in belongs to, and has to agree with the challenge: the realm
    // here is the one SignInConsole sends.
    ProtectionSpace space;
    space.host = "127.0.0.1";
    space.port = server.Port();
    space.protocol = "http";
    space.realm = "console";
    space.authenticationMethod = webview_text::kMethodHttpBasic;
    const auto kept = CredentialStorage::Shared().DefaultCredential(space);
    if (!c.credential) {
      // After a refusal no request may have carried a sign-in, and nothing may have been stored.
      for (const auto& request : server.Requests()) EXPECT_EQ(request.Header("Authorization"), "");
      EXPECT_FALSE(kept.has_value());
      continue;
    }
    EXPECT_EQ(reports[0].Version, "10");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->password, "secret");
    // With keep the stored credential is permanent although the one given said session; without
    // it, it is still stored, but for the session only.
    EXPECT_EQ(kept->persistence, c.keep ? CredentialPersistence::Permanent : CredentialPersistence::ForSession);
    // The storage is shared and a permanent entry would outlast the test, so each signed-in round
    // removes its own.
    CredentialStorage::Shared().RemoveCredential("user", space);
  }
}

}  // namespace
}  // namespace korvi
