#include "platform/relaysettings/RelayScriptFetcher.h"

#include <gtest/gtest.h>

#include "testsupport/LoopbackHttpServer.h"

namespace korvi {
namespace {

using testing::LoopbackHttpServer;

TEST(CurlRelayScriptFetcherTest, WholeBodyOfALongScriptArrives) {
  const std::string script(50000, 'x');
  LoopbackHttpServer server(LoopbackHttpServer::Reply("HTTP/1.1 200 OK", script));
  CurlRelayScriptFetcher fetcher;
  const HttpGetResult result = fetcher.Get(server.Url("/proxy.pac"), 1 << 20, {});
  EXPECT_FALSE(result.failed) << result.errorText;
  EXPECT_EQ(result.statusCode, 200);
  EXPECT_EQ(result.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(result.body, script);
}

TEST(CurlRelayScriptFetcherTest, StatusOtherThan200ComesBackWithItsLine) {
  LoopbackHttpServer server(LoopbackHttpServer::Reply("HTTP/1.1 404 Not Found", "nope"));
  CurlRelayScriptFetcher fetcher;
  const HttpGetResult result = fetcher.Get(server.Url("/"), 1 << 20, {});
  EXPECT_FALSE(result.failed);
  EXPECT_EQ(result.statusCode, 404);
  EXPECT_EQ(result.statusLine, "HTTP/1.1 404 Not Found");
}

TEST(CurlRelayScriptFetcherTest, BodyOverTheCapFailsTheTransfer) {
  LoopbackHttpServer server(LoopbackHttpServer::Reply("HTTP/1.1 200 OK", std::string(5000, 'x')));
  CurlRelayScriptFetcher fetcher;
  const HttpGetResult result = fetcher.Get(server.Url("/"), 4999, {});
  EXPECT_TRUE(result.failed);
  EXPECT_NE(result.errorText.find("larger than 4999"), std::string::npos) << result.errorText;
  EXPECT_TRUE(result.body.empty());
  EXPECT_FALSE(fetcher.Get(server.Url("/"), 5000, {}).failed);
}

TEST(CurlRelayScriptFetcherTest, StopRequestEndsAWaitForASilentServer) {
  LoopbackHttpServer server("");
  CurlRelayScriptFetcher fetcher;
  std::stop_source source;
  std::jthread stopper([&source] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    source.request_stop();
  });
  const HttpGetResult result = fetcher.Get(server.Url("/"), 1000, source.get_token());
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.errorText, "the transfer was stopped");
}

TEST(CurlRelayScriptFetcherTest, OtherSchemesAndDeadServersFail) {
  CurlRelayScriptFetcher fetcher;
  EXPECT_TRUE(fetcher.Get("file:///etc/passwd", 1000, {}).failed);
  uint16_t port = 0;
  { port = LoopbackHttpServer("x").Port(); }
  const HttpGetResult result = fetcher.Get("http://127.0.0.1:" + std::to_string(port) + "/", 1000, {});
  EXPECT_TRUE(result.failed);
  EXPECT_FALSE(result.errorText.empty());
}

}  // namespace
}  // namespace korvi
