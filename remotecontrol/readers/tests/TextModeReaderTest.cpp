/*
 * Drives TextModeReader over byte streams built in memory and checks what it returns, what it asks
 * of the screen and how many bytes it takes. HostScreenStream assembles the messages, Feed joins
 * the stream, the reader and a recording screen, and the assertions look at the recorded calls.
 * Cell contents become visible in a DrawTextCells call, so tests that inspect cells end their
 * input with a push or a notice. A trailing Status message often serves as a probe: its result
 * comes out right only if the earlier messages took exactly their own bytes.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/core/KorviError.h"
#include "remotecontrol/compression/HostStreamException.h"
#include "remotecontrol/readers/HostStreamTypes.h"
#include "remotecontrol/readers/TextModeReader.h"
#include "testsupport/HostScreenStream.h"
#include "testsupport/MemoryReadStream.h"
#include "testsupport/RecordingScreen.h"

namespace korvi {
namespace {

// Characters count up from the given one under a fixed attribute, so a cell's value reveals its
// column: Pairs(40, 'k', 2) ends with 'k' + 39. Each cell takes two bytes, character first.
std::vector<uint8_t> Pairs(std::size_t count, uint8_t character, uint8_t attribute) {
  std::vector<uint8_t> pairs;
  for (std::size_t i = 0; i < count; ++i) {
    pairs.push_back(static_cast<uint8_t>(character + i));
    pairs.push_back(attribute);
  }
  return pairs;
}

// The reader is built from the stream and the screen, so both must stay declared before it:
// members are initialised in declaration order, whatever the initialiser list says.
struct Feed {
  explicit Feed(const HostScreenStream& host, std::vector<std::size_t> blocks = {})
      : stream(host.Bytes(), std::move(blocks)), reader(stream, screen) {}

  // Reads messages until the stream is used up; the results in order.
  std::vector<int32_t> All() {
    // An exception from ReadMessage leaves the loop and loses the results so far, so tests that
    // expect a failure call the reader directly.
    std::vector<int32_t> results;
    while (stream.Remaining() > 0) results.push_back(reader.ReadMessage());
    return results;
  }

  RecordingScreen screen;
  MemoryReadStream stream;
  TextModeReader reader;
};

TEST(TextModeReaderTest, HeaderCreatesTheScreenRowsFirst) {
  HostScreenStream host;
  host.TextHeader(3, 80, 25);
  Feed run(host);
  EXPECT_EQ(run.All(), std::vector<int32_t>{0});
  EXPECT_EQ(run.screen.CallsOf<screen_call::SetupTextMode>(), (std::vector<screen_call::SetupTextMode>{{25, 80}}));
  ASSERT_NE(run.reader.Screen(), nullptr);
  EXPECT_EQ(run.reader.Screen()->Columns(), 80);
}

TEST(TextModeReaderTest, HeaderSizesOutsideOneTo160FailNamingBoth) {
  struct Case {
    uint8_t columns, rows;
  };
  // 0 and 161 lie just outside the limits, tried on one side at a time; the 255 case breaks both
  // at once.
  for (const Case c : {Case{0, 25}, Case{161, 25}, Case{80, 0}, Case{80, 161}, Case{255, 255}}) {
    HostScreenStream host;
    host.TextHeader(3, c.columns, c.rows);
    Feed run(host);
    try {
      run.reader.ReadMessage();
      ADD_FAILURE();
    } catch (const HostStreamException& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(std::to_string(c.columns)), std::string::npos) << text;
      EXPECT_NE(text.find(std::to_string(c.rows)), std::string::npos) << text;
    }
    // The sizes must be rejected before the screen is set up, so a bad header leaves no call
    // behind.
    EXPECT_TRUE(run.screen.Calls().empty());
  }
}

TEST(TextModeReaderTest, RowUpdatePastTheLastRowIsReadAndIgnored) {
  HostScreenStream host;
  // Row 30 does not exist on 25 rows, yet its 160 bytes must still be consumed, or the update for
  // row 24 would start in the middle of them.
  host.TextHeader(3, 80, 25).RowUpdate(30, Pairs(80, 'a', 7)).RowUpdate(24, Pairs(80, 'b', 7)).TextPush();
  Feed run(host);
  run.All();
  const auto cells = run.screen.CallsOf<screen_call::DrawTextCells>().at(0).cells;
  std::size_t written = 0;
  for (const auto& cell : cells) written += cell != TextCell{} ? 1 : 0;
  // Only row 24 counts: 80 written cells, the first at index 24 * 80 = 1920.
  EXPECT_EQ(written, 80u);
  EXPECT_EQ(cells[24 * 80], (TextCell{'b', 7}));
}

TEST(TextModeReaderTest, RowUpdateBeforeAnyHeaderFailsBeforeReadingIt) {
  HostScreenStream host;
  host.RowUpdate(0, Pairs(4, 'a', 7));
  Feed run(host);
  EXPECT_THROW(run.reader.ReadMessage(), HostStreamException);
  // A row's length follows from the header's columns, so without a header the reader stops after
  // the type byte.
  EXPECT_EQ(run.stream.Position(), 1u);
}

TEST(TextModeReaderTest, RowUpdateReadsTheHeadersColumnsIntoTheNoticeScreen) {
  // The notice's 80-column screen keeps the 40-column header: 80 bytes per row.
  HostScreenStream host;
  host.TextHeader(1, 40, 25).Notice().RowUpdate(3, Pairs(40, 'k', 2)).TextPush();
  Feed run(host);
  run.All();
  // The notice draws once by itself, so the pushed row is in the last call. Its 40 cells fill
  // indexes 279 - 39 = 240 to 279, and 280 stays blank.
  const auto cells = run.screen.CallsOf<screen_call::DrawTextCells>().back().cells;
  EXPECT_EQ(cells[3 * 80 + 39], (TextCell{'k' + 39, 2}));
  EXPECT_EQ(cells[3 * 80 + 40], TextCell{});
}

TEST(TextModeReaderTest, StatusNamesTheNextMode) {
  struct Case {
    uint8_t status;
    int32_t mode;
  };
  // The result is a mapped mode, not the status itself: 1 gives 2 and 3 gives 1. Statuses without
  // a mapping throw.
  for (const Case c : {Case{0, 0}, Case{1, 2}, Case{3, 1}}) {
    HostScreenStream host;
    host.Status(c.status);
    Feed run(host);
    EXPECT_EQ(run.reader.ReadMessage(), c.mode) << int{c.status};
  }
  for (uint8_t status : {2, 4, 255}) {
    HostScreenStream host;
    host.Status(status);
    Feed run(host);
    EXPECT_THROW(run.reader.ReadMessage(), KorviError) << int{status};
  }
}

TEST(TextModeReaderTest, IgnoredTypesConsumeExactlyTheirBytes) {
  HostScreenStream host;
  // The value 0xFFFF must not be taken as a length: one type byte and two payload bytes put the
  // position at 3.
  host.TextType(text_type::kIgnoredUInt16).Append(std::vector<uint8_t>{0xFF, 0xFF});
  host.TextType(text_type::kIgnoredTwoBytes).Append(std::vector<uint8_t>{0xF0, 0xF1});
  host.Status(3);
  Feed run(host);
  EXPECT_EQ(run.reader.ReadMessage(), 0);
  EXPECT_EQ(run.stream.Position(), 3u);
  EXPECT_EQ(run.All(), (std::vector<int32_t>{0, 1}));
}

TEST(TextModeReaderTest, RefusedAndUnknownTypesFail) {
  for (uint8_t type : {32, 33, 4, 15, 21, 99, 130, 239, 242, 254}) {
    HostScreenStream host;
    // Eight zero bytes follow the type, so the failure comes from the type itself and not from
    // running out of data.
    host.TextType(type).Append(std::vector<uint8_t>(8));
    Feed run(host);
    try {
      run.reader.ReadMessage();
      ADD_FAILURE() << int{type};
    } catch (const HostStreamException& e) {
      EXPECT_NE(std::string(e.what()).find(std::to_string(type)), std::string::npos) << e.what();
    }
  }
}

TEST(TextModeReaderTest, NoticeShowsItsTextOnAFreshEightyByTwentyFiveScreen) {
  HostScreenStream host;
  host.TextHeader(7, 40, 10).Notice();
  Feed run(host);
  run.All();
  // The first setup belongs to the header and the second to the notice, which replaces the 40 by
  // 10 screen and then pushes itself without a separate push message.
  EXPECT_EQ(run.screen.CallNames(),
            (std::vector<std::string>{"SetupTextMode", "SetupTextMode", "DrawTextCells", "Flush", "Activate"}));
  EXPECT_EQ(run.screen.CallsOf<screen_call::SetupTextMode>().back(), (screen_call::SetupTextMode{25, 80}));
  const auto cells = run.screen.CallsOf<screen_call::DrawTextCells>().at(0).cells;
  ASSERT_EQ(cells.size(), 2000u);
  for (std::size_t i = 0; i < kNoticeText.size(); ++i) {
    EXPECT_EQ(cells[i], (TextCell{static_cast<uint8_t>(kNoticeText[i]), kNoticeAttribute}));
  }
  // The notice changes the screen but not the stored header, whose columns still decide how long
  // later row updates are.
  EXPECT_EQ(run.reader.Header().Columns, 40);
  EXPECT_EQ(run.reader.Header().Mode, 7);
}

TEST(TextModeReaderTest, FlaggedGroupsEndAtTheFlagOrAfterTheCountedGroups) {
  HostScreenStream host;
  // 0x80 has the flag and no groups, 0x02 brings two groups of four bytes, and 0x00 ends with
  // neither. The final 1 proves that no group byte was left over to be read as a type.
  host.FlaggedGroups(0x80).FlaggedGroups(0x02, std::vector<uint8_t>(8, 0xAA)).FlaggedGroups(0x00).Status(3);
  Feed run(host);
  EXPECT_EQ(run.All(), (std::vector<int32_t>{0, 0, 0, 1}));
}

TEST(TextModeReaderTest, SkippedBlockConsumesItsLength) {
  HostScreenStream host;
  // The 1000 bytes are far longer than the stream's block size of 3, and the empty block checks
  // that a length of zero takes nothing further.
  host.SkippedBlock(std::vector<uint8_t>(1000, 0xFF)).SkippedBlock({}).Status(1);
  Feed run(host, {3});
  EXPECT_EQ(run.All(), (std::vector<int32_t>{0, 0, 2}));
}

TEST(TextModeReaderTest, OneByteOperationsCopyRowsAndRefuseTheEdges) {
  HostScreenStream host;
  // Only row 1 gets data; row 0 copies it from below and row 2 from above, so all three rows must
  // end in the same cell.
  host.TextHeader(3, 10, 3).RowUpdate(1, Pairs(10, 'q', 1)).CopyRowFromBelow(0).CopyRowFromAbove(2).TextPush();
  Feed run(host);
  run.All();
  const auto cells = run.screen.CallsOf<screen_call::DrawTextCells>().at(0).cells;
  for (int row = 0; row < 3; ++row) EXPECT_EQ(cells[static_cast<std::size_t>(row * 10 + 9)], (TextCell{'q' + 9, 1}));

  for (auto bad : {HostScreenStream().TextHeader(3, 10, 3).CopyRowFromBelow(2),
                   HostScreenStream().TextHeader(3, 10, 3).CopyRowFromAbove(0),
                   HostScreenStream().TextHeader(3, 10, 3).CopyRowFromBelow(200),
                   HostScreenStream().TextHeader(3, 10, 3).CopyRowFromAbove(200)}) {
    // A copy from outside the screen is the host's fault: a stream error that
    // ends the run, not a caller's bad argument.
    Feed edge(bad);
    // The header has to succeed first, so that the throw below can only come from the copy.
    edge.reader.ReadMessage();
    EXPECT_THROW(edge.reader.ReadMessage(), HostStreamException);
  }
}

TEST(TextModeReaderTest, OperationsWithoutAScreenOnlyConsumeTheirBytes) {
  HostScreenStream host;
  // Unlike a row update, these messages have a length that doesn't depend on the header, so they
  // can be consumed and dropped without a screen.
  host.CopyRowFromBelow(0).CopyRowFromAbove(0).TextPush().TextType(text_type::kPushAlso).Status(0);
  Feed run(host);
  EXPECT_EQ(run.All(), (std::vector<int32_t>{0, 0, 0, 0, 0}));
  EXPECT_TRUE(run.screen.Calls().empty());
}

TEST(TextModeReaderTest, AliasTypesActLikeTheirHandlers) {
  HostScreenStream host;
  host.TextHeader(3, 2, 2).RowUpdate(1, Pairs(2, 'z', 5), text_type::kRowUpdateAlso).TextType(text_type::kPushAlso);
  host.TextType(text_type::kSkippedBlockAlso).Append(std::vector<uint8_t>{0, 0, 2, 0, 9, 9});
  Feed run(host);
  run.All();
  // On a 2 by 2 screen index 3 is row 1, column 1, the second pair of the update.
  EXPECT_EQ(run.screen.CallsOf<screen_call::DrawTextCells>().at(0).cells[3], (TextCell{'z' + 1, 5}));
}

TEST(TextModeReaderTest, EndInsideAPayloadIsAnEndOfData) {
  HostScreenStream full;
  full.TextHeader(3, 80, 25).RowUpdate(0, Pairs(80, 'a', 1));
  // The cuts keep the header whole and end within the row update, whose cells alone take 160
  // bytes, so the first read succeeds and the second runs dry.
  for (std::size_t cut : {6u, 7u, 100u, 165u}) {
    HostScreenStream host;
    host.Append(std::span(full.Bytes()).first(cut));
    Feed run(host);
    run.reader.ReadMessage();
    EXPECT_THROW(run.reader.ReadMessage(), EndOfDataError) << cut;
  }
}

TEST(TextModeReaderTest, SplittingTheStreamAnywhereGivesTheSameCalls) {
  HostScreenStream host;
  host.TextHeader(3, 20, 5).RowUpdate(2, Pairs(20, 'a', 3)).FlaggedGroups(0x01, std::vector<uint8_t>(4));
  host.SkippedBlock(std::vector<uint8_t>(9)).CopyRowFromAbove(3).TextPush().Notice().Status(3);
  Feed whole(host);
  const auto expected = whole.All();
  // Block sizes from 1 to 9 move the boundaries through the messages, so values of several bytes
  // get split too. Both the results and the recorded calls must match the unsplit run.
  for (std::size_t block = 1; block <= 9; ++block) {
    Feed split(host, {block, block + 3});
    EXPECT_EQ(split.All(), expected) << block;
    EXPECT_EQ(split.screen.Calls(), whole.screen.Calls()) << block;
  }
}

TEST(TextModeTypesTest, TheTableNamesEachTypeOnceAndCoversTheOpenGroup) {
  std::set<uint8_t> types;
  // insert reports false in second when the type is already there, which exposes a duplicate
  // entry.
  for (const auto& entry : kTextTypes) EXPECT_TRUE(types.insert(entry.type).second) << int{entry.type};
  std::set<TextHandler> group;
  for (uint8_t type : {0, 1, 2, 3, 16, 17, 18, 19, 20}) {
    ASSERT_NE(FindTextType(type), nullptr) << int{type};
    group.insert(FindTextType(type)->handler);
  }
  // Nine types lead to six distinct handlers, because some types share one.
  EXPECT_EQ(group.size(), 6u);
}

}  // namespace
}  // namespace korvi
