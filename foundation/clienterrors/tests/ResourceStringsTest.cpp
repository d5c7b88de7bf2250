/*
 * Checks the texts shown for failures, from the lookup by key and culture up to the messages of
 * the exceptions built on them. The culture override is state shared by the whole process, so the
 * test that sets it does so through a scope guard. Further tests count the log entries each
 * exception type makes, using a fresh capture for each count. The last two check the table that
 * maps status codes to texts, both its order and its answer for codes it does not hold.
 */
#include "foundation/clienterrors/ResourceStrings.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/StatusTextTable.h"
#include "foundation/errors/ResultCodes.h"
#include "testsupport/RecordingLogSink.h"

namespace korvi {
namespace {

using testing::ScopedLogCapture;

// Sets the culture override for one test and clears it afterwards.
class ScopedCulture {
 public:
  // The override is static, so a value left behind would change the texts later tests in the same
  // process see. The destructor also runs when an assertion leaves the test early.
  explicit ScopedCulture(std::string culture) { ResourceStrings::SetCulture(std::move(culture)); }
  ~ScopedCulture() { ResourceStrings::SetCulture(""); }
};

TEST(ResourceStringsTest, EveryKeyHasANeutralText) {
  namespace k = client_text_key;
  const std::string_view keys[] = {
      k::kStatus0,        k::kStatus200,       k::kStatus400,      k::kStatus800,        k::kStatus999,
      k::kStatus1000,     k::kStatus1040,      k::kStatus1080,     k::kStatus1200,       k::kStatus1400,
      k::kStatus1800,     k::kStatus1999,      k::kStatus2200,     k::kStatus3000,       k::kStatus3999,
      k::kStatus9200,     k::kClientFailure,   k::kUnavailable,    k::kFormattedFailure, k::kProtocol,
      k::kOperation,      k::kState,           k::kConnectFailed,  k::kAccessFailed,     k::kSilentFailure,
      k::kWrappedFailure, k::kResultCodeText,  k::kCodedFailure,   k::kCodedLogLine,     k::kProtocolDetail,
      k::kOperationDetail, k::kStateDetail,    k::kUnknownResultCode,
  };
  // A set drops duplicates, which is how shared texts are found: the 33 keys must leave 33
  // entries, and two keys with the same text would leave 32.
  std::set<std::string> texts;
  for (auto key : keys) {
    const auto text = ResourceStrings::ResourceManager().GetString(key, "en");
    ASSERT_TRUE(text.has_value()) << key;
    EXPECT_FALSE(text->empty()) << key;
    texts.insert(*text);
  }
  EXPECT_EQ(texts.size(), std::size(keys)) << "two keys share a text";
}

TEST(ResourceStringsTest, MissingKeyGivesAReadableTextNamingIt) {
  // The two lookups treat a missing key differently: GetString reports that there is no text,
  // while Text makes one up that contains the key, so a message is never blank.
  EXPECT_FALSE(ResourceStrings::ResourceManager().GetString("No.Such.Key", "en").has_value());
  const std::string text = ResourceStrings::Text("No.Such.Key");
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text.find("No.Such.Key"), std::string::npos);
}

TEST(ResourceStringsTest, CultureOverrideFallsBackToNeutralPerKey) {
  const std::string neutralReady = ResourceStrings::ResourceManager().GetString(client_text_key::kStatus0, "en").value();
  // Read before the override is set. Taken afterwards, it would be compared with itself and the
  // fallback check below would prove nothing.
  const std::string neutralProtocol = ResourceStrings::Protocol();
  ScopedCulture culture("de_DE");
  EXPECT_EQ(ResourceStrings::Culture(), "de_DE");
  EXPECT_EQ(ResourceStrings::Status0(), "Bereit");
  EXPECT_NE(ResourceStrings::Status0(), neutralReady);
  // Status0 has a German text while Protocol keeps the one it had before, so the fallback is
  // decided key by key and not for the culture as a whole.
  EXPECT_EQ(ResourceStrings::Protocol(), neutralProtocol);
}

TEST(ResourceStringsTest, DetailFormsKeepTheDetailAndPlainFormsShowNoPlaceholder) {
  struct Case {
    // Returns a std::string because the exception is a temporary that dies inside the lambda; a
    // pointer from what() would dangle by the time the message is checked.
    std::function<std::string()> make;
    bool hasDetail;
  };
  const Case cases[] = {
      {[] { return std::string(ProtocolException().what()); }, false},
      {[] { return std::string(ProtocolException("bad 7").what()); }, true},
      {[] { return std::string(OperationException().what()); }, false},
      {[] { return std::string(OperationException("bad 7").what()); }, true},
      {[] { return std::string(StateException().what()); }, false},
      {[] { return std::string(StateException("bad 7").what()); }, true},
      {[] { return std::string(FormattedFailureException("bad 7").what()); }, true},
  };
  for (const auto& c : cases) {
    const std::string message = c.make();
    EXPECT_EQ(message.find("{0}"), std::string::npos) << message;
    // Checked in both directions: "bad 7" must appear when it was passed in and must be absent
    // otherwise.
    EXPECT_EQ(message.find("bad 7") != std::string::npos, c.hasDetail) << message;
  }
}

TEST(ResourceStringsTest, CodeWithoutTextGivesReadableMessage) {
  // A code with no text of its own falls back to its hexadecimal form, while kBadStructure, which
  // has a text, must give exactly that.
  const ResultCodeException e(ResultCode(0xC004CFFF), "");
  EXPECT_EQ(std::string(e.what()), "Result code 0xC004CFFF.");
  EXPECT_EQ(ResultCodeText(result_code::kBadStructure), *ResultCodeMessage(result_code::kBadStructure));
}

TEST(ResourceStringsTest, EveryMemberOfTheFamilyLogsOnceExceptTheSilentOne) {
  // Each maker builds one temporary and drops it. Braces are used where the sole argument is a
  // qualified constant, since parentheses there would be parsed as a declaration. A new exception
  // type that should log needs a line here.
  const std::function<void()> makers[] = {
      [] { ClientException("m", true); },
      [] { ClientException("m", result_code::kClientFailure, true); },
      [] { ClientException("m", std::make_exception_ptr(std::runtime_error("inner")), true); },
      [] { ResultCodeException(result_code::kBadStructure, "d"); },
      [] { ResultCodeTextException{result_code::kBadStructure}; },
      [] { ResultCodePairException(1, 0xC004C001); },
      [] { PinnedCertificateException(PinnedCertificate{}); },
      [] { ClientMessageException("m"); },
      [] { ReportedMessageException("m"); },
      [] { ClientFailureException(); },
      [] { ClientFailureTextException(); },
      [] { UnavailableException(); },
      [] { FormattedFailureException("d"); },
      [] { ProtocolException(); },
      [] { OperationException("d"); },
      [] { StateException(); },
      [] { ConnectFailedException{result_code::kNetworkFailure}; },
      [] { AccessFailedException(); },
      [] { CertificateRejectedClientException(); },
      [] { CertificateRejectedCodeException(); },
      [] { WrappedFailureException(std::make_exception_ptr(std::runtime_error("inner"))); },
  };
  for (std::size_t i = 0; i < std::size(makers); ++i) {
    // A new capture for each maker keeps the counts apart, so each must reach exactly one by
    // itself.
    ScopedLogCapture capture(kLogError, 0);
    makers[i]();
    EXPECT_EQ(capture.Records().size(), 1u) << "maker " << i;
  }
  ScopedLogCapture capture(kLogError, 0);
  SilentFailureException();
  // The flag decides whether a ClientException logs: the makers above pass true and expect one
  // entry, this passes false and expects none.
  ClientException("m", false);
  EXPECT_TRUE(capture.Records().empty());
}

TEST(StatusTextTableTest, SixteenKeysInInsertionOrderEachWithItsOwnText) {
  // The order is not numeric: 9200 comes third, between 200 and 400. Sorting the table would break
  // this test.
  const int32_t expectedOrder[] = {0, 200, 9200, 400, 800, 999, 1000, 1040, 1080, 1200, 1400, 1800, 1999, 2200, 3000, 3999};
  const auto& entries = StatusTextTable::Entries();
  // Stops the test on a size mismatch, because the loop indexes expectedOrder by the table's size
  // and could run past its end.
  ASSERT_EQ(entries.size(), std::size(expectedOrder));
  std::set<std::string> texts;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].first, expectedOrder[i]);
    // The lookup and the listed entry must agree, so a duplicate code with a different text would
    // show up here.
    EXPECT_EQ(StatusTextTable::StatusText(entries[i].first), entries[i].second);
    texts.insert(entries[i].second);
  }
  EXPECT_EQ(texts.size(), entries.size());
}

TEST(StatusTextTableTest, UnknownCodesGiveTheEmptyText) {
  EXPECT_EQ(StatusTextTable::StatusText(1000), ResourceStrings::Status1000());
  // The codes include close neighbours of known ones, such as 1001 beside 1000 and 9201 beside
  // 9200, so a lookup that rounded to the nearest entry or range would fail.
  for (int32_t code : {1001, -1, 1, 9201, INT32_MIN, INT32_MAX}) EXPECT_EQ(StatusTextTable::StatusText(code), "") << code;
}

}  // namespace
}  // namespace korvi
