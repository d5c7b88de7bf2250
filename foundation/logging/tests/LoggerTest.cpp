/*
 * Checks what a logger lets through and how the text reaches the sink. Most tests open a
 * ScopedLogCapture with a level and a module mask, log through a Logger or OwnerLogger, and
 * compare the records captured. The sink and the module registry are reached through static calls
 * and so are shared by the whole process, which is why a test that changes them has to leave them
 * as it found them. The remaining tests cover the level names and the table of module bits.
 */
#include "foundation/logging/Logger.h"

#include <gtest/gtest.h>

#include "foundation/logging/DebugModuleRegistry.h"
#include "foundation/core/KorviError.h"
#include "foundation/logging/OwnerLogger.h"
#include "testsupport/RecordingLogSink.h"

namespace korvi {
namespace {

using testing::ScopedLogCapture;

// Counts conversions, so a test can see that a filtered call formats nothing.
struct Counted {
  // Shared by all tests of the process, so a test sets it to 0 before it counts.
  static inline int formatted = 0;
};

}  // namespace
}  // namespace korvi

// A specialization has to stand in a namespace that encloses fmt, so both namespaces are closed
// above and opened again below. It must also come before the first call that logs a Counted.
template <>
struct fmt::formatter<korvi::Counted> : fmt::formatter<int> {
  auto format(const korvi::Counted&, fmt::format_context& ctx) const {
    // Counted here and not in a constructor, since the argument is built even for a call that is
    // filtered out.
    ++korvi::Counted::formatted;
    return fmt::formatter<int>::format(1, ctx);
  }
};

namespace korvi {
namespace {

struct FilterCase {
  int32_t level;
  uint64_t mask;
  // Which of the writers reached the sink, in this order:
  // Error, Error(m), Warning, Warning(m), Info, Info(m), Debug, Debug(m), HexDump, LogException
  std::string expected;
};

// Errors, warnings and exceptions depend on the level alone. Info and Debug without a module do
// too, but with a module they also need one of its bits in the mask: at level 3 with mask 0, Info
// passes and Info(m) does not. HexDump is filtered like Debug(m).
TEST(LoggerFilter, LevelAndMaskMatrix) {
  const FilterCase cases[] = {
      {0, 0, "----------"},
      {0, ~0ull, "----------"},
      {-1, ~0ull, "----------"},
      {1, 0, "XX-------X"},
      {2, 0, "XXXX-----X"},
      {3, 0, "XXXXX----X"},
      {3, 0x800, "XXXXXX---X"},
      {4, 0, "XXXXX-X--X"},
      {4, 0x800, "XXXXXXXXXX"},
      {7, 0x800, "XXXXXXXXXX"},
      {4, 0x100, "XXXXX-X--X"},  // the calls below use module 0x900 & 0x800 → 0x800 only
  };
  const Logger log("Test");
  const uint8_t bytes[1] = {0xAB};
  for (const auto& c : cases) {
    ScopedLogCapture capture(c.level, c.mask);
    std::string seen;
    auto step = [&](auto&& call) {
      const auto before = capture.Records().size();
      call();
      // Asks only whether records were added, not how many: the one-byte hex dump writes a title
      // and a line, yet gives a single X.
      seen += capture.Records().size() > before ? 'X' : '-';
    };
    const LogModule m{0x800};
    step([&] { log.Error("e {0}", 1); });
    step([&] { log.Error(m, "e {0}", 1); });
    step([&] { log.Warning("w {0}", 1); });
    step([&] { log.Warning(m, "w {0}", 1); });
    step([&] { log.Info("i {0}", 1); });
    step([&] { log.Info(m, "i {0}", 1); });
    step([&] { log.Debug("d {0}", 1); });
    step([&] { log.Debug(m, "d {0}", 1); });
    step([&] { log.HexDump(m, "dump", bytes, 0, 1); });
    step([&] { log.LogException(KorviError("boom")); });
    EXPECT_EQ(seen, c.expected) << "level " << c.level << " mask " << std::hex << c.mask;
  }
}

// One shared bit is enough: 0x900 & 0x800 is 0x800 and passes, while 0x100 & 0x800 is 0 and does
// not.
TEST(LoggerFilter, CombinedModuleBitsPassWhenAnyBitIsEnabled) {
  ScopedLogCapture capture(kLogDebug, 0x800);
  const Logger log("Test");
  log.Debug(LogModule{0x900}, "passes");
  log.Debug(LogModule{0x100}, "filtered");
  ASSERT_EQ(capture.Records().size(), 1u);
  EXPECT_EQ(capture.Records()[0].message, "passes");
}

TEST(LoggerFilter, FilteredCallFormatsNothing) {
  ScopedLogCapture capture(kLogInfo, 0);
  const Logger log("Test");
  Counted::formatted = 0;
  log.Debug("{0}", Counted{});
  // Level 3 would let this through; the mask of 0 is what stops it.
  log.Info(LogModule{0x100}, "{0}", Counted{});
  EXPECT_EQ(Counted::formatted, 0);
  log.Info("{0}", Counted{});
  EXPECT_EQ(Counted::formatted, 1);
}

TEST(LoggerFormat, ComposesPositionalArgumentsAndNamesTheLogger) {
  ScopedLogCapture capture;
  const Logger log("Korvi.Test");
  log.Info("{1} before {0}", "b", "a");
  const auto records = capture.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "a before b");
  EXPECT_EQ(records[0].logger, "Korvi.Test");
  EXPECT_EQ(records[0].threadId, CurrentThreadId());
}

TEST(LoggerFormat, FormatThatDoesNotFitLogsRawFormatAndArguments) {
  ScopedLogCapture capture;
  const Logger log("Test");
  // Doubly wrong on purpose: {3} asks for a fourth argument where two are given, and {x is never
  // closed. The call must not throw, and the arguments follow the raw format in brackets so that
  // nothing is lost.
  EXPECT_NO_THROW(log.Info("value {3} and {x", 42, "peer text"));
  ASSERT_EQ(capture.Records().size(), 1u);
  EXPECT_EQ(capture.Records()[0].message, "value {3} and {x [42, peer text]");
}

TEST(LoggerFormat, OutsideTextAsArgumentIsNeverInterpreted) {
  ScopedLogCapture capture;
  const Logger log("Test");
  // The format is expanded once; braces that arrive inside an argument come out as they are.
  log.Warning("peer said {0}", std::string("{0}{1}{999}"));
  EXPECT_EQ(capture.Records().at(0).message, "peer said {0}{1}{999}");
}

struct HexCase {
  std::size_t arrayBytes;
  // -1 takes the whole array when the offset is 0; the title then shows the real number of bytes,
  // 5 in the third case.
  int32_t count;
  std::vector<std::size_t> lineBytes;
  int32_t shownCount;
};

TEST(LoggerHexDump, LinesOfSixteenBytes) {
  const HexCase cases[] = {
      {33, 33, {16, 16, 1}, 33},
      {33, 0, {}, 0},
      {5, -1, {5}, 5},
      {32, 32, {16, 16}, 32},
  };
  const Logger log("Test");
  for (const auto& c : cases) {
    ScopedLogCapture capture(kLogDebug, 0x100);
    std::vector<uint8_t> data(c.arrayBytes);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    log.HexDump(LogModule{0x100}, "title", data, 0, c.count);
    const auto records = capture.Records();
    // The title is a record of its own: 33 bytes give lines of 16, 16 and 1, so four records, and
    // 0 bytes give the title alone.
    ASSERT_EQ(records.size(), 1 + c.lineBytes.size());
    EXPECT_EQ(records[0].message, fmt::format("title ({} bytes)", c.shownCount));
    for (std::size_t i = 0; i < c.lineBytes.size(); ++i) {
      // Two hex digits and a blank for each byte, the last one included: a full line of 16 has 48
      // characters.
      EXPECT_EQ(records[i + 1].message.size(), c.lineBytes[i] * 3);
    }
  }
  ScopedLogCapture capture(kLogDebug, 0x100);
  const uint8_t bytes[3] = {0x00, 0x7F, 0xFF};
  log.HexDump(LogModule{0x100}, "t", bytes, 0, 3);
  EXPECT_EQ(capture.Records().at(1).message, "00 7F FF ");
}

TEST(LoggerHexDump, RangePastTheEndFailsBeforeReading) {
  const Logger log("Test");
  const std::vector<uint8_t> data(8);
  struct Range { int32_t offset, count; };
  // With 8 bytes, 4 + 5 ends at 9, one too far. An offset of 9 is refused even for no bytes, and a
  // count of -1 is refused once the offset is not 0.
  for (const Range r : {Range{0, 9}, Range{4, 5}, Range{-1, 2}, Range{1, -1}, Range{9, 0}}) {
    ScopedLogCapture capture(kLogDebug, 0x100);
    EXPECT_THROW(log.HexDump(LogModule{0x100}, "t", data, r.offset, r.count), std::out_of_range)
        << r.offset << "," << r.count;
    // Not even the title may be logged before the range is checked.
    EXPECT_TRUE(capture.Records().empty());
  }
  ScopedLogCapture capture(kLogDebug, 0x100);
  EXPECT_NO_THROW(log.HexDump(LogModule{0x100}, "t", data, 4, 4));
}

TEST(LogLevelNames, ParseIsInverseOfName) {
  for (int32_t level = 0; level <= 4; ++level) {
    EXPECT_EQ(ParseLogLevel(*LogLevelName(level)), level);
  }
  EXPECT_EQ(ParseLogLevel(""), 0);
  EXPECT_EQ(ParseLogLevel("Info"), 3);
  // Names are matched with their case.
  EXPECT_THROW(ParseLogLevel("info"), InvalidArgumentError);
  EXPECT_FALSE(LogLevelName(5).has_value());
  EXPECT_FALSE(LogLevelName(-1).has_value());
}

TEST(LogModuleNamesTable, HasTheTwentyFourBitsInOrder) {
  const auto& names = LogModuleNames();
  ASSERT_EQ(names.size(), 24u);
  // Each bit is twice the one before, from 0x100 up to 0x80000000 for the 24th.
  uint64_t expected = 0x100;
  for (const auto& [bit, name] : names) {
    EXPECT_EQ(bit, expected);
    EXPECT_FALSE(name.empty());
    expected <<= 1;
  }
}

TEST(LoggerSink, AbsentSinkKeepsTheInstalledOne) {
  ScopedLogCapture capture;
  const auto before = Logger::Sink();
  // A null sink is ignored, so a logger is not left without one.
  Logger::SetSink(nullptr);
  EXPECT_EQ(Logger::Sink(), before);
}

TEST(OwnerLoggerTest, PrefixNamesOwnerAndJoinsOnlyWhenPassing) {
  ScopedLogCapture capture(kLogDebug, 0x100);
  const Logger inner("Inner");
  struct Owner {
    virtual ~Owner() = default;
  } owner;
  const OwnerLogger withOwner(inner, &owner);
  EXPECT_NE(withOwner.Prefix().find("Owner#"), std::string::npos);
  withOwner.Info("hello {0}", 1);
  withOwner.Debug(LogModule{0x100}, "debug {0}", 2);
  // 0x200 shares no bit with the mask 0x100, so just the two calls above leave records.
  withOwner.Debug(LogModule{0x200}, "filtered");
  const auto records = capture.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, withOwner.Prefix() + "hello 1");
  EXPECT_EQ(records[1].message, withOwner.Prefix() + "debug 2");

  // No owner is a valid state: the prefix says so and calls still go through.
  const OwnerLogger noOwner(inner, static_cast<const Owner*>(nullptr));
  EXPECT_EQ(noOwner.Prefix(), "(none)#0: ");
  noOwner.Error("still logs");
  EXPECT_EQ(capture.Records().back().message, "(none)#0: still logs");
}

TEST(DebugModuleRegistryTest, RegisterEnableUnregister) {
  DebugModuleRegistry::Register("a", true);
  DebugModuleRegistry::Register("b");
  DebugModuleRegistry::Register("a", false);
  // Registering a name again adds no second entry, and without a flag it does not enable a
  // disabled one.
  DebugModuleRegistry::Register("a");
  EXPECT_FALSE(DebugModuleRegistry::IsEnabled("a"));
  EXPECT_EQ(DebugModuleRegistry::Entries(), (std::vector<std::string>{"a", "b"}));
  DebugModuleRegistry::Register("b", true);
  EXPECT_TRUE(DebugModuleRegistry::IsEnabled("b"));
  DebugModuleRegistry::Unregister("b");
  EXPECT_FALSE(DebugModuleRegistry::IsEnabled("b"));
  EXPECT_EQ(DebugModuleRegistry::Entries(), (std::vector<std::string>{"a"}));
  // The registry outlives the test, so the last entry is taken out again.
  DebugModuleRegistry::Unregister("a");
}

}  // namespace
}  // namespace korvi
