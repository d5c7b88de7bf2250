/*
 * Exercises TextScreen directly, without a stream: a grid of character and attribute cells that is
 * written in memory and handed to a screen sink on Push. Creation already calls the sink, while
 * writes and row copies change only the cells. The tests pin down two ways of treating bad
 * positions: WriteCells clips or ignores them, whereas GetRow and the row copies throw
 * InvalidArgumentError.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/core/KorviError.h"
#include "remotecontrol/readers/TextScreen.h"
#include "testsupport/RecordingLogSink.h"
#include "testsupport/RecordingScreen.h"

namespace korvi {
namespace {

std::vector<uint8_t> Pairs(std::size_t count, uint8_t character, uint8_t attribute) {
  std::vector<uint8_t> pairs;
  for (std::size_t i = 0; i < count; ++i) {
    pairs.push_back(static_cast<uint8_t>(character + i));
    pairs.push_back(attribute);
  }
  return pairs;
}

// The sink must be declared before the screen, whose constructor already calls it. Cell uses a
// fixed stride of 80 and therefore fits only this fixture's screen.
class TextScreenTest : public ::testing::Test {
 protected:
  RecordingScreen sink;
  TextScreen screen{sink, 3, 80, 25};

  TextCell Cell(int row, int column) const { return screen.Cells()[static_cast<std::size_t>(row * 80 + column)]; }
  int CountWritten() const {
    int n = 0;
    for (const auto& cell : screen.Cells()) n += cell != TextCell{} ? 1 : 0;
    return n;
  }
};

TEST_F(TextScreenTest, CreationSetsUpTheTextModeRowsFirst) {
  EXPECT_EQ(sink.CallsOf<screen_call::SetupTextMode>(), (std::vector<screen_call::SetupTextMode>{{25, 80}}));
  EXPECT_EQ(screen.Cells().size(), 2000u);
}

TEST_F(TextScreenTest, PushHandsOverAllCellsThenFlushesAndActivates) {
  // Drops the SetupTextMode call recorded during construction, leaving only what Push does.
  sink.ClearCalls();
  screen.Push();
  EXPECT_EQ(sink.CallNames(), (std::vector<std::string>{"DrawTextCells", "Flush", "Activate"}));
  EXPECT_EQ(sink.CallsOf<screen_call::DrawTextCells>()[0].cells.size(), 2000u);
}

TEST_F(TextScreenTest, PushLogsTheSizeButNeverTheText) {
  // Capturing starts before the write, so log records from WriteText are searched for the text as
  // well. The screen was built earlier, so its creation can't supply the size.
  testing::ScopedLogCapture capture;
  screen.WriteText(3, 0, 7, u"secret-password");
  screen.Push();
  bool sawSize = false;
  for (const auto& record : capture.Records()) {
    EXPECT_EQ(record.message.find("secret"), std::string::npos) << record.message;
    if (record.message.find("80") != std::string::npos) sawSize = true;
  }
  EXPECT_TRUE(sawSize);
}

TEST_F(TextScreenTest, WriteCellsStopsAtTheEndOfTheRow) {
  // Columns 70 to 79 take 10 of the 20 cells; the rest is dropped and doesn't wrap into row 1.
  screen.WriteCells(0, Pairs(20, 'a', 7), 70, 20);
  EXPECT_EQ(CountWritten(), 10);
  EXPECT_EQ(Cell(0, 70), (TextCell{'a', 7}));
  EXPECT_EQ(Cell(0, 79), (TextCell{'a' + 9, 7}));
  EXPECT_EQ(Cell(1, 0), TextCell{});
}

TEST_F(TextScreenTest, WriteCellsOutsideTheScreenOrWithoutDataWritesNothing) {
  struct Case {
    int32_t row, column, count;
    std::size_t pairs;
  };
  // The extreme values guard the bounds checks against overflow, as INT32_MAX * 80 doesn't fit in
  // 32 bits. The cases share one screen, so a stray write would also fail those after it.
  const Case cases[] = {
      {25, 0, 5, 5},  {-1, 0, 5, 5},  {0, 80, 5, 5},      {0, -1, 5, 5},
      {0, 0, 0, 5},   {0, 0, -3, 5},  {0, 0, 5, 0},       {INT32_MAX, 0, 5, 5},
      {0, INT32_MIN, 5, 5},
  };
  for (const auto& c : cases) {
    screen.WriteCells(c.row, Pairs(c.pairs, 'x', 1), c.column, c.count);
    EXPECT_EQ(CountWritten(), 0) << c.row << " " << c.column << " " << c.count;
  }
}

TEST_F(TextScreenTest, WriteCellsTakesOnlyWholePairs) {
  std::vector<uint8_t> data = Pairs(3, 'a', 2);
  data.push_back('z');
  // Seven bytes hold three pairs, so the lone 'z' is dropped, and the requested count of 10 can't
  // read past the data.
  screen.WriteCells(4, data, 0, 10);
  EXPECT_EQ(CountWritten(), 3);
}

TEST_F(TextScreenTest, WriteTextWritesAtMostEightyCharactersAndLeavesTheRest) {
  screen.WriteCells(2, Pairs(80, 'A', 1), 0, 80);
  screen.WriteText(2, 0, 9, u"hello");
  EXPECT_EQ(Cell(2, 4), (TextCell{'o', 9}));
  EXPECT_EQ(Cell(2, 5), (TextCell{'A' + 5, 1}));

  // The fixture's 80 columns would hide the character limit behind the row's end; 160 columns show
  // that 80 of the 100 characters are written.
  TextScreen wide(sink, 3, 160, 2);
  wide.WriteText(0, 0, 4, std::u16string(100, u'\u0141'));  // low 8 bits 0x41
  int written = 0;
  for (const auto& cell : wide.Cells()) written += cell == TextCell{0x41, 4} ? 1 : 0;
  EXPECT_EQ(written, 80);
}

TEST_F(TextScreenTest, RowsCopyFromBelowAndAbove) {
  screen.WriteCells(5, Pairs(80, 'a', 3), 0, 80);
  screen.CopyRowFromBelow(4);
  screen.CopyRowFromAbove(6);
  EXPECT_EQ(screen.GetRow(4), screen.GetRow(5));
  EXPECT_EQ(screen.GetRow(6), screen.GetRow(5));
  // A row is returned as bytes, two for each of its 80 cells.
  EXPECT_EQ(screen.GetRow(5).size(), 160u);
}

TEST_F(TextScreenTest, RowsOutsideTheScreenAreRefusedByGetRow) {
  EXPECT_THROW(screen.GetRow(25), InvalidArgumentError);
  EXPECT_THROW(screen.GetRow(-1), InvalidArgumentError);
  // Row 24 would need row 25 as its source, and row 0 would need row -1. For INT32_MAX even
  // computing the row below would overflow, so the check can't rely on that sum.
  EXPECT_THROW(screen.CopyRowFromBelow(24), InvalidArgumentError);
  EXPECT_THROW(screen.CopyRowFromAbove(0), InvalidArgumentError);
  EXPECT_THROW(screen.CopyRowFromBelow(INT32_MAX), InvalidArgumentError);
  EXPECT_EQ(CountWritten(), 0);
}

TEST(TextScreenSizeTest, SizesOutsideOneTo160AreRefused) {
  RecordingScreen sink;
  for (auto [columns, rows] : {std::pair{0, 25}, {161, 25}, {80, 0}, {80, 161}, {-1, -1}}) {
    EXPECT_THROW(TextScreen(sink, 3, columns, rows), InvalidArgumentError) << columns << " " << rows;
  }
  // Refused sizes must throw before the sink is touched.
  EXPECT_TRUE(sink.Calls().empty());
  // The upper limit is inclusive on both sides: 160 * 160 = 25600 cells.
  TextScreen largest(sink, 3, 160, 160);
  EXPECT_EQ(largest.Cells().size(), 25600u);
}

}  // namespace
}  // namespace korvi
