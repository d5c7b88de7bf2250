/*
 * Exercises ReadExactly against scripted streams, whose pushed pieces, time-outs and end decide
 * what the reads meet, and against a pipe fed by a second thread. The cases cover a count gathered
 * from short reads, counts that need no read, an early end, and failures raised by the stream or
 * by a stop.
 */
#include "protocol/streams/StreamReadHelper.h"

#include <gtest/gtest.h>

#include <thread>

#include "foundation/core/KorviError.h"
#include "protocol/streams/BlockingPipeStream.h"
#include "testsupport/RecordingLogSink.h"
#include "testsupport/ScriptedStream.h"

namespace korvi {
namespace {

TEST(StreamReadHelperTest, ShortReadsMakeOneArrayInOrder) {
  ScriptedStream stream;
  stream.Push({1, 2});
  stream.Push({3});
  stream.Push({4, 5, 6, 7});
  // The reads yield 2 bytes, then 1, then 3 of the last piece's 4, so byte 7 stays in the stream.
  EXPECT_EQ(StreamReadHelper::ReadExactly(stream, 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(stream.ReadCalls(), 3u);
  EXPECT_EQ(stream.Waiting(), 1u);  // nothing read beyond the count
}

TEST(StreamReadHelperTest, ZeroBytesTouchNothing) {
  ScriptedStream stream;
  EXPECT_TRUE(StreamReadHelper::ReadExactly(stream, 0).empty());
  EXPECT_EQ(stream.ReadCalls(), 0u);
}

TEST(StreamReadHelperTest, AnEarlyEndIsOneLogLineThenAnIoError) {
  struct Case {
    std::vector<std::vector<uint8_t>> pieces;
    int32_t count;
  };
  const Case cases[] = {
      {{{1, 2, 3}}, 5},  // ends part-way
      {{}, 4},           // already at its end
  };
  for (const Case& c : cases) {
    // A fresh capture for each case keeps the expected count at one record.
    testing::ScopedLogCapture capture;
    ScriptedStream stream;
    for (const auto& piece : c.pieces) stream.Push(piece);
    stream.End();
    EXPECT_THROW(StreamReadHelper::ReadExactly(stream, c.count), IoError);
    const auto records = capture.Records();
    ASSERT_EQ(records.size(), 1u) << c.count;
    EXPECT_EQ(records[0].logger, "Korvi.NetClient");
  }
  ScriptedStream ended;
  ended.End();
  // The loop's IoError check also accepts derived types; this one pins the more exact error for a
  // stream already at its end.
  EXPECT_THROW(StreamReadHelper::ReadExactly(ended, 1), EndOfDataError);
}

TEST(StreamReadHelperTest, TheStreamsOwnFailuresPassOnUnchanged) {
  ScriptedStream failing;
  failing.Push({1});
  failing.PushTimeout();
  EXPECT_THROW(StreamReadHelper::ReadExactly(failing, 2), TimeoutError);

  ScriptedStream quiet;
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(StreamReadHelper::ReadExactly(quiet, 2, stop.get_token()), OperationCanceledError);
}

TEST(StreamReadHelperTest, NegativeCountIsRefused) {
  ScriptedStream stream;
  EXPECT_THROW(StreamReadHelper::ReadExactly(stream, -1), InvalidArgumentError);
  EXPECT_EQ(stream.ReadCalls(), 0u);
}

TEST(StreamReadHelperTest, ReadsARecordThatArrivesThroughAPipeInPieces) {
  BlockingPipeStream pipe(4);
  // Declared after the pipe, so the thread is joined before the pipe it writes to is destroyed.
  std::jthread writer([&] {
    for (uint8_t i = 0; i < 10; ++i) pipe.Write(std::vector<uint8_t>{i});
  });
  const auto bytes = StreamReadHelper::ReadExactly(pipe, 10);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
}  // namespace korvi
