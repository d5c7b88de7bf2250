#include "platform/relaysettings/RelayScriptRunner.h"

#include <thread>

#include <gtest/gtest.h>

#include "testsupport/FakeRelayServices.h"

namespace korvi {
namespace {

using std::chrono::milliseconds;

using testing::Relay;

std::optional<std::vector<RelayEntry>> RunScript(const std::string& script, const std::string& url = "https://t.example/",
                                                 DuktapeRelayScriptRunner runner = DuktapeRelayScriptRunner()) {
  return runner.Run(script, url, {});
}

TEST(DuktapeRelayScriptRunnerTest, AnswerListsTheEntriesInOrder) {
  const auto entries = RunScript(
      "function FindProxyForURL(url, host) { return 'PROXY a:8080; HTTPS b:443;DIRECT; SOCKS5 c:1081; junk; PROXY'; }");
  ASSERT_TRUE(entries);
  EXPECT_EQ(*entries, (std::vector<RelayEntry>{Relay(relay_type::kHttp, "a", 8080), Relay(relay_type::kHttps, "b", 443),
                                               Relay(relay_type::kDirect, "", 0), Relay(relay_type::kSocks, "c", 1081)}));
}

TEST(DuktapeRelayScriptRunnerTest, ScriptSeesUrlAndHostAndTheHelpers) {
  const std::string script = R"js(
    function FindProxyForURL(url, host) {
      if (url !== 'https://www.example.com:8443/' || host !== 'www.example.com') return 'PROXY wrong:1';
      if (!dnsDomainIs(host, '.example.com') || isPlainHostName(host)) return 'PROXY wrong:2';
      if (!shExpMatch(host, '*.example.*') || shExpMatch('a.b', 'a?b?')) return 'PROXY wrong:3';
      if (dnsDomainLevels(host) !== 2 || !localHostOrDomainIs('www', 'www.example.com')) return 'PROXY wrong:4';
      if (!isInNet('10.1.2.3', '10.0.0.0', '255.0.0.0') || isInNet('11.1.2.3', '10.0.0.0', '255.0.0.0'))
        return 'PROXY wrong:5';
      if (dnsResolve('127.0.0.1') !== '127.0.0.1' || typeof myIpAddress() !== 'string') return 'PROXY wrong:6';
      if (!isResolvable('localhost') || !isInNet('localhost', '127.0.0.0', '255.0.0.0')) return 'PROXY wrong:7';
      alert('checked');
      return 'PROXY right:3128';
    })js";
  EXPECT_EQ(RunScript(script, "https://www.example.com:8443/"),
            (std::vector<RelayEntry>{Relay(relay_type::kHttp, "right", 3128)}));
}

TEST(DuktapeRelayScriptRunnerTest, NoTextOrEmptyTextIsNoAnswer) {
  for (const char* body : {"return '';", "return null;", "return 42;", ""})
    EXPECT_FALSE(RunScript(std::string("function FindProxyForURL(u, h) { ") + body + " }")) << body;
}

// A limit no script that fails on its own comes near, even in a build that runs
// the engine many times slower (the race detector's); only a script that
// fails wrongly waits for it.
constexpr milliseconds kAmpleScriptTime(60000);

TEST(DuktapeRelayScriptRunnerTest, BrokenScriptsFailWithAReason) {
  struct Case {
    const char* script;
    const char* reason;
    milliseconds limit = kAmpleScriptTime;
  };
  const Case cases[] = {
      {"function FindProxyForURL(u, h) {", "SyntaxError"},
      {"var x = 1;", "FindProxyForURL"},
      {"var FindProxyForURL = 5;", "FindProxyForURL"},
      {"function FindProxyForURL(u, h) { throw new Error('boom'); }", "boom"},
      {"throw 'at load';", "at load"},
      {"function FindProxyForURL(u, h) { return 'x' + FindProxyForURL(u, h); }", "RangeError"},
      {"function FindProxyForURL(u, h) { return weekdayRange('MON', 'FRI') ? 'DIRECT' : ''; }", "weekdayRange"},
      // Its failure is the time limit itself, met while the error is turned into text.
      {"throw { toString: function () { for (;;) {} } };", "failed", milliseconds(1000)},
  };
  for (const Case& c : cases) {
    try {
      RunScript(c.script, "https://t/", DuktapeRelayScriptRunner(c.limit));
      ADD_FAILURE() << "no failure for " << c.script;
    } catch (const RelayScriptError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.script << ": " << e.what();
    }
  }
}

TEST(DuktapeRelayScriptRunnerTest, EndlessScriptIsCutAtTheTimeLimit) {
  const char* scripts[] = {
      "function FindProxyForURL(u, h) { for (;;) {} }",
      "for (;;) {}",
      "function FindProxyForURL(u, h) { for (;;) { try { for (;;) {} } catch (e) {} } }",
  };
  for (const char* script : scripts) {
    try {
      RunScript(script, "https://t/", DuktapeRelayScriptRunner(milliseconds(100)));
      ADD_FAILURE() << "no failure for " << script;
    } catch (const RelayScriptError& e) {
      EXPECT_NE(std::string(e.what()).find("ran out of time"), std::string::npos) << e.what();
    }
  }
}

// How far past its limit a cut run may end: the engine checks every few
// thousand steps, and the tests run in parallel under sanitizers.
constexpr milliseconds kCutMargin{1000};

// A regular expression that backtracks exponentially on 30 a's and a '!'; the
// engine's matcher runs no bytecode while it backtracks.
const std::string kCatastrophicTest = "/^(a|a)*$/.test('" + std::string(30, 'a') + "!')";

milliseconds TimeToFail(const std::string& script, DuktapeRelayScriptRunner runner, std::stop_token stop = {}) {
  const auto start = std::chrono::steady_clock::now();
  try {
    runner.Run(script, "https://t/", stop);
    ADD_FAILURE() << "no failure for " << script;
  } catch (const RelayScriptError& e) {
    const std::string why = e.what();
    EXPECT_TRUE(why.find("ran out of time") != std::string::npos || why.find("stopped") != std::string::npos) << why;
  }
  return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

TEST(DuktapeRelayScriptRunnerTest, CatastrophicRegularExpressionIsCutAtTheTimeLimit) {
  const std::string scripts[] = {
      "function FindProxyForURL(u, h) { return " + kCatastrophicTest + " ? 'DIRECT' : ''; }",
      "var x = " + kCatastrophicTest + ";",
      // Each call's time-out caught, ten times over.
      "function FindProxyForURL(u, h) { for (var i = 0; i < 10; i++) { try { " + kCatastrophicTest +
          "; } catch (e) {} } return 'DIRECT'; }",
      "function FindProxyForURL(u, h) { return '" + std::string(30, 'a') + "!'.replace(/^(a|a)*$/, 'x'); }",
  };
  const milliseconds limit{100};
  for (const std::string& script : scripts) {
    EXPECT_LT(TimeToFail(script, DuktapeRelayScriptRunner(limit)), limit + kCutMargin) << script;
  }
}

TEST(DuktapeRelayScriptRunnerTest, StopRequestEndsACatastrophicRegularExpression) {
  std::stop_source source;
  source.request_stop();
  const std::string script = "function FindProxyForURL(u, h) { for (var i = 0; i < 10; i++) { try { " +
                             kCatastrophicTest + "; } catch (e) {} } return 'DIRECT'; }";
  EXPECT_LT(TimeToFail(script, DuktapeRelayScriptRunner(milliseconds(60000)), source.get_token()), kCutMargin);
}

TEST(DuktapeRelayScriptRunnerTest, StopRequestFromAnotherThreadEndsTheRun) {
  // Whether the request comes before the engine starts or while it runs, the run ends.
  std::stop_source source;
  std::jthread stopper([&] { source.request_stop(); });
  const std::string script = "function FindProxyForURL(u, h) { return " + kCatastrophicTest + " ? 'DIRECT' : ''; }";
  EXPECT_LT(TimeToFail(script, DuktapeRelayScriptRunner(milliseconds(60000)), source.get_token()), kCutMargin);
}

TEST(DuktapeRelayScriptRunnerTest, RunStuckInWorkThatDoesNotCheckIsLeftBehindInTime) {
  // The engine's own string work runs no bytecode between its steps.
  const std::string script =
      "var s = new Array(500000).join('ab'); var t = s.split('').reverse().join('');"
      "function FindProxyForURL(u, h) { return 'DIRECT'; }";
  const milliseconds limit{10};
  EXPECT_LT(TimeToFail(script, DuktapeRelayScriptRunner(limit)),
            limit + DuktapeRelayScriptRunner::kOverrunGrace + kCutMargin);
  // The engine left behind ends on its own; a guard against a hang, not a speed check.
  const auto start = std::chrono::steady_clock::now();
  while (DuktapeRelayScriptRunner::RunsLeftBehind() > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
    std::this_thread::yield();
  EXPECT_EQ(DuktapeRelayScriptRunner::RunsLeftBehind(), 0);
  EXPECT_TRUE(RunScript("function FindProxyForURL(u, h) { return 'DIRECT'; }"));
}

TEST(DuktapeRelayScriptRunnerTest, NameResolutionsOfOneRunAreCapped) {
  const std::string script = R"js(
    function FindProxyForURL(u, h) {
      var answered = 0;
      for (var i = 0; i < 100; i++) if (dnsResolve('localhost') !== null) answered++;
      return 'PROXY answered:' + answered;
    })js";
  EXPECT_EQ(RunScript(script), (std::vector<RelayEntry>{Relay(relay_type::kHttp, "answered",
                                                               DuktapeRelayScriptRunner::kMaxResolutionsPerRun)}));
}

TEST(DuktapeRelayScriptRunnerTest, GreedyScriptIsCutAtTheMemoryLimit) {
  const DuktapeRelayScriptRunner runner(kAmpleScriptTime, 1024 * 1024);
  try {
    RunScript("var a = []; for (;;) a.push(new Array(1000).join('x') + a.length);", "https://t/", runner);
    ADD_FAILURE() << "no failure";
  } catch (const RelayScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("memory"), std::string::npos) << e.what();
  }
}

TEST(DuktapeRelayScriptRunnerTest, StopRequestEndsTheRun) {
  std::stop_source source;
  source.request_stop();
  DuktapeRelayScriptRunner runner;
  EXPECT_THROW(runner.Run("function FindProxyForURL(u, h) { for (;;) {} }", "https://t/", source.get_token()),
               RelayScriptError);
}

TEST(DuktapeRelayScriptRunnerTest, BytesThatAreNotTextDoNotHurt) {
  const std::string script = std::string("function FindProxyForURL(u, h) { return '\xFF\xFE\x00 PROXY a:1'; }\xC3", 60);
  try {
    RunScript(script);
  } catch (const RelayScriptError&) {
  }
}

}  // namespace
}  // namespace korvi
