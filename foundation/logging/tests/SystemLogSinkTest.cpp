/*
 * Checks how SystemLogSink turns logger calls into system log records, and that both it and
 * ConsoleLogSink refuse notifications. The fixture joins a real sink to a RecordingSystemLog, so a
 * test calls a writer and then reads back the priority, level text and message. The last tests
 * build their own sinks, because the call that ends a record is chosen by a constructor flag or by
 * the process-wide PlatformFacts.
 */
#include "foundation/logging/SystemLogSink.h"

#include <any>
#include <string>

#include <gtest/gtest.h>

#include "foundation/core/KorviError.h"
#include "foundation/logging/ConsoleLogSink.h"
#include "foundation/platform/PlatformFacts.h"
#include "testsupport/RecordingSystemLog.h"

namespace korvi {
namespace {

using testing::RecordingSystemLog;

class SystemLogSinkTest : public ::testing::Test {
 protected:
  // Declared before sink_ because members are initialised in declaration order and the sink's
  // constructor takes this pointer.
  std::shared_ptr<RecordingSystemLog> log_ = std::make_shared<RecordingSystemLog>();
  SystemLogSink sink_{log_};
};

// -1 has every bit set, so no priority is masked out. The fixture has only constructed the sink by
// now, so construction alone must open the filter.
TEST_F(SystemLogSinkTest, OpensTheFilterToEveryPriority) { EXPECT_EQ(log_->FilterMask(), -1); }

TEST_F(SystemLogSinkTest, EachWriterSendsItsPriorityAndLevelText) {
  using Writer = void (SystemLogSink::*)(std::string_view, int32_t, std::string_view, LogArgs);
  struct Case {
    Writer writer;
    int32_t priority;
    std::string_view levelText;
  };
  const Case cases[] = {
      {&SystemLogSink::Error, 3, "err"},
      {&SystemLogSink::Warning, 4, "warning"},
      {&SystemLogSink::Info, 6, "info"},
      {&SystemLogSink::Debug, 7, "debug"},
  };
  // A named variable, because make_format_args may take its arguments by non-const reference,
  // which a literal could not bind to.
  const int value = 42;
  for (const auto& c : cases) {
    (sink_.*c.writer)("Net", 5, "value {0}", fmt::make_format_args(value));
  }
  const auto records = log_->Records();
  // ASSERT rather than EXPECT: a wrong count must end the test before the loop indexes cases by
  // record position.
  ASSERT_EQ(records.size(), std::size(cases));
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].priority, cases[i].priority);
    EXPECT_EQ(records[i].levelText, cases[i].levelText);
    // The logger name, the number in brackets and the formatted text are joined, so "Net", 5 and
    // "value {0}" with 42 give this line for each writer.
    EXPECT_EQ(records[i].message, "Net [5] value 42");
  }
}

TEST_F(SystemLogSinkTest, ExceptionGoesOutAsErrorWithMessageAndType) {
  // 0x80070005 is above the int32_t maximum, so the cast makes it negative; the expected message
  // still shows the same bits as unsigned hex.
  sink_.Exception("Net", 9, IoError("disk gone", static_cast<int32_t>(0x80070005u)));
  const auto records = log_->Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].priority, 3);
  EXPECT_EQ(records[0].levelText, "err");
  EXPECT_EQ(records[0].message, "Net [9] Exception: disk gone (0x80070005) (korvi::IoError)");
}

TEST_F(SystemLogSinkTest, SameCallTwiceGivesTwoRecords) {
  // Identical records must not be merged or dropped, even back to back.
  for (int i = 0; i < 2; ++i) sink_.Info("Net", 1, "same", {});
  EXPECT_EQ(log_->Records().size(), 2u);
}

// Braces in a logger name or an argument are text, not format fields.
TEST_F(SystemLogSinkTest, NameAndArgumentsAreNeverFormats) {
  // Kept in a variable that outlives the call, as format arguments refer to the string and do not
  // own it.
  const std::string outside = "{0}{1}{}";
  sink_.Debug("Odd{0}", 2, "got {0}", fmt::make_format_args(outside));
  ASSERT_EQ(log_->Records().size(), 1u);
  // Only the template's {0} is replaced. The inserted "{0}{1}{}" is not scanned again, and the
  // name keeps its own {0}.
  EXPECT_EQ(log_->Records()[0].message, "Odd{0} [2] got {0}{1}{}");
}

TEST_F(SystemLogSinkTest, NotificationsAreRefusedAsNotImplemented) {
  EXPECT_THROW(sink_.Notify(), NotImplementedError);
  EXPECT_THROW(sink_.Notify(std::any(std::string("x"))), NotImplementedError);
  // A refused notification must throw before anything reaches the log.
  EXPECT_TRUE(log_->Records().empty());
}

TEST(ConsoleLogSinkTest, NotificationsAreRefusedAsNotImplemented) {
  ConsoleLogSink console;
  EXPECT_THROW(console.Notify(), NotImplementedError);
  EXPECT_THROW(console.Notify(std::any(3)), NotImplementedError);
}

// Valid priorities run from 0 to 7; 8 and -1 test the first value beyond each end, which gets
// empty text instead of an error.
TEST(SystemLogSinkLevelText, CoversTheEightPrioritiesOnly) {
  EXPECT_EQ(SystemLogSink::LevelText(0), "emerg");
  EXPECT_EQ(SystemLogSink::LevelText(5), "notice");
  EXPECT_EQ(SystemLogSink::LevelText(7), "debug");
  EXPECT_EQ(SystemLogSink::LevelText(8), "");
  EXPECT_EQ(SystemLogSink::LevelText(-1), "");
}

// Sends one plain record and one exception through each sink, so both paths must follow the flag
// given to the constructor.
TEST(SystemLogSinkRecordEnd, TheVersionFlagChoosesTheCallThatEndsEachRecord) {
  for (const bool release : {true, false}) {
    auto log = std::make_shared<RecordingSystemLog>();
    SystemLogSink sink(log, release);
    EXPECT_EQ(sink.UsesReleaseCall(), release);
    sink.Info("Net", 1, "one", {});
    sink.Exception("Net", 1, IoError("two"));
    const auto records = log->Records();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records)
      EXPECT_EQ(record.end, release ? SystemLogRecordEnd::Release : SystemLogRecordEnd::Free);
  }
}

// The platform's version decides: 8.0 and later use the release call.
TEST(SystemLogSinkRecordEnd, TheReleaseCallFromSystemVersionEight) {
  // Stands in for a platform whose version the test picks; the other answers are inert values that
  // fill out the interface.
  class VersionFacts final : public IPlatformFacts {
   public:
    explicit VersionFacts(std::string version) : version_(std::move(version)) {}
    std::string UnsetTextA() override { return {}; }
    std::string DeviceText() override { return {}; }
    std::string SystemText() override { return {}; }
    std::string UnsetTextB() override { return {}; }
    int32_t ProbeValue() override { return 0; }
    std::shared_ptr<void> OptionalObject() override { return nullptr; }
    std::shared_ptr<ISystemRelayLookup> RelayLookup() override { return nullptr; }
    std::string UnsetTextC() override { return {}; }
    std::string FormattedText() override { return {}; }
    std::string QueryWithArgument(std::string_view) override { return {}; }
    std::string OsVersionString() override { return version_; }
    std::string ForwardedFact() override { return {}; }
    int32_t FixedCode() override { return 0; }
    void GetFixedTriple(int32_t&, int32_t&, int32_t&) override {}
    std::string ClientToken() override { return {}; }
    std::string UnsupportedQuery() override { return {}; }
    // Gives the same text as OsVersionString, so the result does not depend on which of the two is
    // read.
    std::string OsVersionText() override { return version_; }

   private:
    std::string version_;
  };
  struct Case {
    const char* version;
    bool release;
  };
  // 7.9 and 8.0.0 sit on either side of the boundary. "8" has no minor part and the last entry is
  // no version at all, yet both must select the release call.
  const Case cases[] = {{"7.1.2", false}, {"7.9", false}, {"8.0.0", true}, {"8", true}, {"16.2.0", true},
                        {"not a version", true}};
  // The current facts are shared by the whole process, so they are saved here and put back at the
  // end to keep later tests unaffected.
  const auto previous = PlatformFacts::Current();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // Must come before the sink is built, since the sink gets no flag here and has to take its
    // choice from the installed facts.
    PlatformFacts::SetCurrent(std::make_shared<VersionFacts>(c.version));
    SystemLogSink sink(std::make_shared<RecordingSystemLog>());
    EXPECT_EQ(sink.UsesReleaseCall(), c.release);
  }
  // A platform that cannot tell its version counts as a current one.
  PlatformFacts::SetCurrent(std::make_shared<DefaultPlatformFacts>());
  EXPECT_TRUE(SystemLogSink(std::make_shared<RecordingSystemLog>()).UsesReleaseCall());
  // Reached even after a failed check above, because EXPECT records the failure and carries on.
  PlatformFacts::SetCurrent(previous);
}

}  // namespace
}  // namespace korvi
