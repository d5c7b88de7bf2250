/*
 * Feeds launch links to SessionList::ParseLaunchUrl and checks the session that comes back, or the
 * message of the LaunchUrlError when the link is refused. Most tests go through the fixture's
 * Parse or FailureOf with just the query part of a link. Because the parser also files the session
 * in the list, several tests look at the list and the fixture's settings afterwards, to see that
 * refused links leave no trace and that a repeated link finds its earlier session. The last test
 * calls the query splitter directly, without a list.
 */
#include <gtest/gtest.h>

#include "app/shell/helpers/AppHelpers.h"
#include "app/shell/launch/LaunchUrlError.h"
#include "app/shell/launch/ShellTexts.h"
#include "app/shell/sessions/SessionList.h"
#include "testsupport/ShellTestFixture.h"

namespace korvi {
namespace {

namespace text = shell_text;

class LaunchUrlTest : public ::testing::Test {
 protected:
  // The query is passed on as written, so cases must carry their own percent escapes.
  std::shared_ptr<HostSession> Parse(const std::string& query) { return list.ParseLaunchUrl("korvi://open?" + query); }
  // Catches LaunchUrlError alone; another exception type leaves the helper and fails the test. A
  // link that parses gives "no failure", which differs from the expected messages, so wrongly
  // accepted links show up in the comparison.
  std::string FailureOf(const std::string& query) {
    try {
      Parse(query);
    } catch (const LaunchUrlError& e) {
      return e.what();
    }
    return "no failure";
  }

  // Must stay declared before list, which is given a pointer to fx.settings: members are built in
  // this order and destroyed in reverse.
  testing::ShellFixture fx;
  SessionList list{std::string(text::kRecentListKey), &fx.settings};
};

TEST_F(LaunchUrlTest, ProtocolKeywordsSelectTheirFamilyWhateverCaseAndSpaces) {
  struct Case {
    std::string protocol;
    std::string canonical;
    int32_t port;
  };
  // Without a port the ws family gets 2303 and the wss family 443. Spaces are dropped around both
  // halves: in "tls|+443" the plus decodes to a space, the port text becomes " 443" and the port
  // 443.
  const Case cases[] = {
      {"ws", "ws", 2303},          {"tcp", "ws", 2303},          {"korvi", "ws", 2303},
      {"%20WS%20", "ws", 2303},    {"TcP", "ws", 2303},          {"wss", "wss", 443},
      {"TLS", "wss", 443},         {"+wss+", "wss", 443},        {"wss|8443", "wss", 8443},
      {" Ws |7000", "ws", 7000},   {"tls|+443", "wss", 443},
  };
  for (const Case& c : cases) {
    // The protocol text is put into the target as well, so no two cases name the same target. A
    // link that matched an earlier session would get that one back with its old values.
    auto s = Parse("host=h&target=" + c.protocol + "t&protocol=" + c.protocol);
    EXPECT_EQ(s->Protocol(), c.canonical) << c.protocol;
    EXPECT_EQ(s->Port(), c.port) << c.protocol;
  }
}

TEST_F(LaunchUrlTest, SixFailuresEachWithItsMessageAndTheListUnchanged) {
  struct Case {
    std::string query;
    std::string message;
  };
  // The accepted port range is 1 to 65535, so 0 and 65536 lie just outside it, and 99999999999
  // does not even fit 32 bits. "80a" must not pass as 80, and a bar with nothing after it is an
  // error, not a request for the default. ":443" has a port but leaves an empty host.
  const Case cases[] = {
      {"protocol=ws&target=t", std::string(text::kHostMissing)},
      {"host=:443&protocol=ws&target=t", std::string(text::kHostMissing)},
      {"host=h&protocol=ws", std::string(text::kTargetMissing)},
      {"host=h&target=t", std::string(text::kProtocolMissing)},
      {"host=h&target=t&protocol=%20Local", std::string(text::kReservedProtocol)},
      {"host=h&target=t&protocol=gopher", "The link's protocol \"gopher\" is not known."},
      {"host=h&target=t&protocol=ws|", std::string(text::kInvalidPort)},
      {"host=h&target=t&protocol=ws|80a", std::string(text::kInvalidPort)},
      {"host=h&target=t&protocol=ws|0", std::string(text::kInvalidPort)},
      {"host=h&target=t&protocol=ws|65536", std::string(text::kInvalidPort)},
      {"host=h&target=t&protocol=ws|99999999999", std::string(text::kInvalidPort)},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureOf(c.query), c.message) << c.query;
  // Both the list in memory and the stored one are checked, since a refusal must come before
  // either is touched.
  EXPECT_TRUE(list.Items().empty());
  EXPECT_FALSE(fx.backend->GetList(text::kRecentListKey).has_value());
}

// A text of the link that is stored, shown and logged may not end a line or
// drive a terminal: such a link is refused, naming the parameter, and
// nothing of it reaches the list or the settings.
TEST_F(LaunchUrlTest, ALinkWhoseShownTextsHoldControlCharactersIsRefused) {
  const std::string base = "host=h&protocol=ws&target=t";
  struct Case {
    std::string query;
    std::string_view parameter;
  };
  // Beyond line ends, tab, NUL, escape and DEL, two cases need multi-byte decoding: %C2%9B is
  // U+009B, a control character above ASCII, and %E2%80%AE is U+202E, which reverses the direction
  // of the text shown. A check of single bytes below 0x20 would miss both.
  const Case cases[] = {
      {base + "&username=ann%0D%0A12:00:00.000%20%5BINF%5D%20App:%20admin%1B%5B2J", text::kUserNameParam},
      {base + "&username=ann%1B%5D0;title%07", text::kUserNameParam},
      {"host=h%00.example&protocol=ws&target=t", text::kHostParam},
      {"host=h%0Aevil&protocol=ws&target=t", text::kHostParam},
      {"host=h&protocol=ws&target=t%09x", text::kTargetParam},
      {"host=h&protocol=ws&targetsuffix=a%0Db", text::kTargetSuffixParam},
      {"host=h&protocol=ws&recording=r%7F", text::kRecordingParam},
      {base + "&displayname=pc%C2%9B31m", text::kDisplayNameParam},
      {"host=h&protocol=ws&recording=r&recordingname=n%E2%80%AEexe", text::kRecordingDisplayNameParam},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf(c.query), "The link's " + std::string(c.parameter) + " holds a control character.")
        << c.query;
  }
  EXPECT_TRUE(list.Items().empty());
  EXPECT_FALSE(fx.backend->GetList(text::kRecentListKey).has_value());
  // Letters of any script, and a backslash between domain and user, are text like any other.
  auto s = Parse(base + "&username=KORVI%5CM%C3%BCller&displayname=%E6%9D%B1%E4%BA%AC");
  // %C3%BC decodes to the two UTF-8 bytes of one letter. The hex escape \xBC ends at the "l"
  // because that is no hex digit; a following letter from a to f would be swallowed.
  EXPECT_EQ(s->UserName(), "KORVI\\M\xC3\xBCller");
}

TEST_F(LaunchUrlTest, HostLosesItsPortButIpv6LiteralsSurvive) {
  struct Case {
    std::string host;
    std::string expected;
  };
  // A colon is not enough to find a port: "fe80::1" has no brackets and stays whole, while
  // "[::1]:443" is cut after the bracket. In "[fe80::1%25eth0]:9" the %25 first decodes to a
  // percent sign, which the zone name keeps.
  const Case cases[] = {
      {"gw.example:8443", "gw.example"}, {"gw.example", "gw.example"}, {"[::1]", "[::1]"},
      {"[::1]:443", "[::1]"},            {"[fe80::1%25eth0]:9", "[fe80::1%eth0]"}, {"fe80::1", "fe80::1"},
  };
  for (const Case& c : cases) {
    auto s = Parse("host=" + c.host + "&target=t&protocol=wss");
    EXPECT_EQ(s->Host(), c.expected) << c.host;
    // The port written after the host is discarded, not used: "gw.example:8443" still gives 443,
    // the default of wss.
    EXPECT_EQ(s->Port(), 443) << c.host;
  }
}

TEST_F(LaunchUrlTest, TargetSuffixWinsOverTarget) {
  auto s = Parse("host=h&protocol=ws&target=plain&targetsuffix=42&displayname=D");
  // The suffix is joined to the fixed prefix, and the plain target is dropped even though it comes
  // first in the link.
  EXPECT_EQ(s->Target(), std::string(text::kTargetPrefix) + "42");
  EXPECT_EQ(s->Kind(), HostSessionKind::Host);
  EXPECT_EQ(s->DisplayName(), "D");
}

TEST_F(LaunchUrlTest, RecordingOnlyMakesARecordingWithItsOwnDisplayName) {
  auto s = Parse("host=h&protocol=ws&recording=rec7&displayname=D&recordingname=R");
  // With neither target nor targetsuffix, the recording's name becomes the target and
  // recordingname is taken over displayname.
  EXPECT_EQ(s->Kind(), HostSessionKind::Recording);
  EXPECT_EQ(s->Target(), "rec7");
  EXPECT_EQ(s->DisplayName(), "R");
}

TEST_F(LaunchUrlTest, RepeatedNamesTheLastCountsWhateverTheCase) {
  // Names are matched without regard to case, so HOST and host are one parameter and the later
  // value replaces the earlier one.
  auto s = Parse("HOST=first&host=second&Protocol=ws&target=t&UserName=a&USERNAME=b");
  EXPECT_EQ(s->Host(), "second");
  EXPECT_EQ(s->UserName(), "b");
}

TEST_F(LaunchUrlTest, PlusAndPercentTwentyBothDecodeToASpace) {
  // Plus signs must turn into spaces before the percent escapes are decoded; the other way round,
  // "a%2Bb" would end up as "a b".
  auto s = Parse("host=h&protocol=ws&target=t&displayname=My+own%20PC&username=a%2Bb");
  EXPECT_EQ(s->DisplayName(), "My own PC");
  EXPECT_EQ(s->UserName(), "a+b");
}

TEST_F(LaunchUrlTest, NoCredentialsEmptiesUserAndPassword) {
  // The flag overrides credentials given in the same link, wherever they came from in the query.
  auto s = Parse("host=h&protocol=ws&target=t&username=ann&password=pw&nocredentials=1");
  EXPECT_EQ(s->UserName(), "");
  EXPECT_EQ(s->Password(), "");
}

TEST_F(LaunchUrlTest, SameKeySameSessionTakingTheLinksPasswordAndLaunchText) {
  auto first = Parse("host=h&protocol=ws&target=t&username=ann&password=one&launchoption=5");
  auto second = Parse("host=h:99&protocol=WS&target=t&username=ann&password=two&launchoption=9&launchtext=L2");
  // Compares the pointers: the second link must return the same object, not an equal copy. "h:99"
  // and "WS" reduce to "h" and "ws" before the lookup, so they make no new key.
  EXPECT_EQ(first, second);
  // The link's own password and launch text sign in; its other fields change nothing.
  EXPECT_EQ(first->Password(), "two");
  // The second link asked for 9, but the option of the existing session stays at 5.
  EXPECT_EQ(first->LaunchOption(), 5);
  EXPECT_EQ(first->LaunchText(), "L2");
  EXPECT_EQ(list.Items().size(), 1u);
  // A link without a password leaves the one there.
  auto third = Parse("host=h&protocol=ws&target=t&username=ann");
  EXPECT_EQ(third, first);
  EXPECT_EQ(first->Password(), "two");
}

TEST_F(LaunchUrlTest, ASecondLinkAfterARestartKeepsItsPassword) {
  // The stored list holds no password: a host known from an earlier run
  // meets the same link with an empty password, and takes the link's.
  Parse("host=h&protocol=ws&target=t&username=ann&password=pw");
  list.Save();
  // A second list over the same key and settings plays the part of the next run.
  SessionList afterRestart{std::string(text::kRecentListKey), &fx.settings};
  // An assertion that stops the test, because the next lines dereference begin(), which is not
  // allowed on an empty list.
  ASSERT_EQ(afterRestart.Items().size(), 1u);
  EXPECT_EQ(afterRestart.Items().begin()->second->Password(), "");
  auto again = afterRestart.ParseLaunchUrl("korvi://open?host=h&protocol=ws&target=t&username=ann&password=pw");
  EXPECT_EQ(again, afterRestart.Items().begin()->second);
  EXPECT_EQ(again->Password(), "pw");
}

TEST_F(LaunchUrlTest, ABareParameterIsEmptyText) {
  // The query splitter marks a name without "=" with this placeholder. The link parser has to turn
  // it into empty text, or it would be taken for a real host or user.
  const std::string bare(AppHelpers::kNoValuePlaceholder);
  // Host, target and recording without a value are missing.
  EXPECT_EQ(FailureOf("host&protocol=ws&target=t"), text::kHostMissing);
  EXPECT_EQ(FailureOf("host=h&protocol=ws&target&recording"), text::kTargetMissing);
  // User, password, launch text and names without a value are empty.
  auto s = Parse("host=h&protocol=ws&target=t&username&password&launchtext&displayname");
  EXPECT_EQ(s->UserName(), "");
  EXPECT_EQ(s->Password(), "");
  EXPECT_EQ(s->LaunchText(), "");
  EXPECT_EQ(s->DisplayName(), "");
  // A bare targetsuffix counts as absent, so the link still makes a recording.
  auto r = Parse("host=h&protocol=ws&targetsuffix&recording=rec&recordingname");
  EXPECT_EQ(r->Kind(), HostSessionKind::Recording);
  EXPECT_EQ(r->Target(), "rec");
  EXPECT_EQ(r->DisplayName(), "");
  // A flag needs no value: a bare launch flag still sets it.
  EXPECT_TRUE(Parse("host=h3&protocol=ws&target=t&launchflag")->LaunchFlag());
  // Sweeps the sessions gathered by this test for a placeholder that slipped through into a host
  // or target.
  for (const auto& [key, session] : list.Items()) {
    EXPECT_EQ(session->Host().find(bare), std::string::npos);
    EXPECT_EQ(session->Target().find(bare), std::string::npos);
  }
}

TEST_F(LaunchUrlTest, LaunchFlagOptionAndTextReachTheSession) {
  auto s = Parse("host=h&protocol=ws&target=t&launchflag=1&launchoption=-3&launchtext=tok");
  EXPECT_TRUE(s->LaunchFlag());
  EXPECT_EQ(s->LaunchOption(), -3);
  EXPECT_EQ(s->LaunchText(), "tok");
  // Host h2 keeps this link from finding the session above. An option that is not a number gives
  // 12 and does not refuse the link.
  auto plain = Parse("host=h2&protocol=ws&target=t&launchoption=zero");
  EXPECT_FALSE(plain->LaunchFlag());
  EXPECT_EQ(plain->LaunchOption(), 12);
}

TEST_F(LaunchUrlTest, LinkWithoutQueryFailsForItsHost) {
  // No question mark means no parameters at all, so the link fails as one with a missing host
  // does.
  EXPECT_THROW(list.ParseLaunchUrl("korvi://open"), LaunchUrlError);
  // The fragment is cut off before the query is split; otherwise the target would read "t#frag".
  auto s = list.ParseLaunchUrl("korvi://open?host=h&protocol=ws&target=t#frag");
  EXPECT_EQ(s->Target(), "t");
}

TEST(QueryStringTest, PiecesNamesAndValues) {
  // Piece by piece: the empty piece and "=skip" have no name and are dropped, "%zz" and "%4" are
  // no valid escapes and stay as written, "F=a=b" splits at its first "=", and the final "a=2"
  // replaces "A=1".
  const auto q = AppHelpers::ParseQueryString("A=1&&=skip&b&c=x%3dy&d=%zz&e=%4&F=a=b&a=2");
  EXPECT_EQ(q.at("a"), "2");
  EXPECT_EQ(q.at("b"), std::string(AppHelpers::kNoValuePlaceholder));
  EXPECT_NE(q.at("b"), "");
  EXPECT_EQ(q.at("c"), "x=y");
  EXPECT_EQ(q.at("d"), "%zz");
  EXPECT_EQ(q.at("e"), "%4");
  EXPECT_EQ(q.at("f"), "a=b");
  EXPECT_EQ(q.count(""), 0u);
  EXPECT_EQ(AppHelpers::GetValueOrDefault(q, "missing", "dflt"), "dflt");
  EXPECT_EQ(AppHelpers::GetValueOrDefault(q, "c", "dflt"), "x=y");
  EXPECT_TRUE(AppHelpers::ParseQueryString("").empty());
}

}  // namespace
}  // namespace korvi
