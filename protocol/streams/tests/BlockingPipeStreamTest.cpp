/*
 * Checks BlockingPipeStream, a bounded ring of bytes between writing and reading threads: that
 * bytes arrive whole and in order, and what ends a blocked read, write or flush. Where both sides
 * are needed, one runs on a second thread while the test's own thread acts. AwaitLength shows that
 * a writer has filled the ring, and SideThread shows that the other side is asleep, so neither
 * needs a guessed pause. Tests that use neither before a close or a stop expect a result that
 * holds whichever side comes first.
 */
#include "protocol/streams/BlockingPipeStream.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/core/KorviError.h"

#include "testsupport/HexBytes.h"

namespace korvi {
namespace {

// Spins until the pipe holds `bytes` bytes; a writer that cannot go further
// shows itself this way without any timing.
void AwaitLength(const BlockingPipeStream& pipe, int64_t bytes) {
  while (pipe.Length() != bytes) std::this_thread::yield();
}

// Reads until `size` bytes have arrived or the pipe ends.
std::vector<uint8_t> ReadAll(BlockingPipeStream& pipe, std::size_t size) {
  std::vector<uint8_t> out(size);
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = pipe.Read(std::span(out).subspan(got));
    // The span is never empty inside the loop, so 0 can only mean the end of the pipe.
    if (n == 0) break;
    got += n;
  }
  // Cuts off the zeros that an early end left unfilled, so that comparing the result also compares
  // how much arrived.
  out.resize(got);
  return out;
}

// A thread of the test that tells its kernel thread id, so that the test can
// see when it sleeps.
class SideThread {
 public:
  // Runs the body on the new thread and keeps what it throws for Failure; an exception that left
  // the thread function would end the whole process.
  explicit SideThread(std::function<void(std::stop_token)> body)
      : thread_([this, body = std::move(body)](std::stop_token stop) {
          // The directories under /proc/self/task are named by the kernel's thread id, which
          // std::thread::id does not give.
          tid_ = static_cast<pid_t>(syscall(SYS_gettid));
          try {
            body(stop);
          } catch (...) {
            failure_ = std::current_exception();
          }
          // Set after a return and after an exception alike, so that AwaitSleeping stops at once
          // when the body has ended without sleeping.
          done_ = true;
        }) {}

  // Waits (at most 20 s) until the thread sleeps in the kernel, as a side that
  // waits for the other side does.
  bool AwaitSleeping() const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
      if (done_) return false;
      const pid_t tid = tid_;
      // The id stays 0 until the new thread has run far enough to store it.
      if (tid != 0) {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string line;
        // If the thread has just gone, the file cannot be read, the line stays empty and rfind
        // finds nothing; the next round then sees done_.
        std::getline(stat, line);
        // The state follows the name, which is in parentheses.
        const auto close = line.rfind(')');
        // The search is from the right because the name may itself hold a parenthesis: in "12
        // (a)b) S 1" the last one is at 7 and the state at 9. 'S' is a sleep that a signal can
        // interrupt.
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') return true;
      }
      std::this_thread::yield();
    }
    return false;
  }

  // Reaches the body through the stop token that the jthread handed to it.
  void RequestStop() { thread_.request_stop(); }
  void Join() { thread_.join(); }
  // Call it only after Join: failure_ is not atomic, and the join is what makes the other thread's
  // write visible here.
  std::exception_ptr Failure() const { return failure_; }

 private:
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> done_{false};
  std::exception_ptr failure_;
  // Declared last, so that the members the thread writes exist before it starts, and so that its
  // destructor joins the thread before they are destroyed.
  std::jthread thread_;
};

TEST(BlockingPipeStreamTest, FiveThousandBytesPassAFourKilobyteRing) {
  BlockingPipeStream pipe(4096);
  const auto data = CountingBytes(5000);
  std::atomic<bool> writeReturned{false};
  std::jthread writer([&] {
    pipe.Write(data);
    writeReturned = true;
  });

  AwaitLength(pipe, 4096);
  EXPECT_FALSE(writeReturned);  // 904 bytes cannot go in until a read
  std::vector<uint8_t> out(8192);
  // The read takes what the ring holds and does not wait for the 8192 bytes it has room for.
  ASSERT_EQ(pipe.Read(out), 4096u);
  out.resize(4096);
  // The writer refills the ring while this reads, so the last 904 bytes may come in more than one
  // piece.
  const auto rest = ReadAll(pipe, 904);
  out.insert(out.end(), rest.begin(), rest.end());
  writer.join();

  EXPECT_TRUE(writeReturned);
  EXPECT_EQ(out, data);
  EXPECT_EQ(pipe.Position(), 5000);
  EXPECT_EQ(pipe.Length(), 0);
}

TEST(BlockingPipeStreamTest, WritesAndReadsAcrossTheRingEndFromEveryPosition) {
  constexpr int32_t kCapacity = 8;
  for (int32_t start = 0; start < kCapacity; ++start) {
    for (int32_t size = 1; size <= kCapacity; ++size) {
      BlockingPipeStream pipe(kCapacity);
      // Writing and reading back `start` bytes moves the place where the next write begins. With a
      // start of 6 and a size of 5, two bytes go at the ring's end and three at its front.
      std::vector<uint8_t> skip(static_cast<std::size_t>(start));
      pipe.Write(skip);
      ASSERT_EQ(pipe.Read(skip), skip.size());

      // The values count up from 100, so a zero left over from the skipped bytes would show.
      const auto data = CountingBytes(static_cast<std::size_t>(size), 100);
      pipe.Write(data);
      std::vector<uint8_t> out(2 * kCapacity);
      // A read that spans the ring's end returns both pieces at once.
      ASSERT_EQ(pipe.Read(out), data.size()) << start << "/" << size;
      out.resize(data.size());
      EXPECT_EQ(out, data) << start << "/" << size;
    }
  }
}

TEST(BlockingPipeStreamTest, EmptyReadReturnsAtOnceOpenOrClosed) {
  BlockingPipeStream pipe(16);
  std::vector<uint8_t> none;
  // The pipe is open and empty, where a read with room for bytes would wait; a 0 therefore means
  // the end only when the buffer was not empty.
  EXPECT_EQ(pipe.Read(none), 0u);
  pipe.MarkClosed();
  EXPECT_EQ(pipe.Read(none), 0u);
}

TEST(BlockingPipeStreamTest, ReadOnAnEmptyPipeTimesOutAndTakesNothing) {
  BlockingPipeStream pipe(16);
  pipe.SetReadTimeout(100);
  std::vector<uint8_t> out(4);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(pipe.Read(out), TimeoutError);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

  // The next read gets all three bytes, so the read that timed out has left no claim on them.
  pipe.Write(CountingBytes(3));
  EXPECT_EQ(pipe.Read(out), 3u);
}

TEST(BlockingPipeStreamTest, BytesWrittenBeforeTheCloseAreReadBeforeTheEnd) {
  BlockingPipeStream pipe(16);
  pipe.Write(CountingBytes(10));
  pipe.MarkClosed();
  std::vector<uint8_t> out(64);
  EXPECT_EQ(pipe.Read(out), 10u);
  EXPECT_EQ(pipe.Read(out), 0u);
  EXPECT_EQ(pipe.Read(out), 0u);
}

TEST(BlockingPipeStreamTest, CloseEndsABlockedReadAndResetOpensAgain) {
  BlockingPipeStream pipe(16);
  // A read into 4 bytes cannot return 99, so the 0 expected later must come from the reader.
  std::size_t result = 99;
  std::jthread reader([&] {
    std::vector<uint8_t> out(4);
    result = pipe.Read(out);
  });
  // The reader may not have reached its read yet; it gets 0 in either order.
  pipe.Close();
  reader.join();
  EXPECT_EQ(result, 0u);

  pipe.ResetClosed();
  EXPECT_FALSE(pipe.IsClosed());
  // With no time to wait, an open empty pipe throws at once, while a closed one would return 0;
  // this tells the two apart.
  pipe.SetReadTimeout(0);
  std::vector<uint8_t> out(4);
  EXPECT_THROW(pipe.Read(out), TimeoutError);
}

TEST(BlockingPipeStreamTest, CancelledReadThrowsAndTakesNothing) {
  BlockingPipeStream pipe(16);
  std::exception_ptr failure;
  std::jthread reader([&](std::stop_token stop) {
    std::vector<uint8_t> out(4);
    try {
      pipe.Read(out, stop);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  // The stop may come before the read starts or while it waits, and the read must throw in both
  // cases.
  reader.request_stop();
  reader.join();
  EXPECT_THROW(std::rethrow_exception(failure), OperationCanceledError);

  pipe.Write(CountingBytes(5));
  std::vector<uint8_t> out(8);
  EXPECT_EQ(pipe.Read(out), 5u);
}

TEST(BlockingPipeStreamTest, CloseEndsAWriterWaitingForSpaceAndDropsTheRest) {
  BlockingPipeStream pipe(4);
  std::jthread writer([&] { pipe.Write(CountingBytes(10)); });
  // Without this the close could come before the write, and the four bytes expected below would
  // not be in the ring.
  AwaitLength(pipe, 4);
  pipe.MarkClosed();
  writer.join();

  // Asks for 10 bytes and gets 4: the writer returned without an exception, and the six that had
  // no room are gone.
  EXPECT_EQ(ReadAll(pipe, 10), CountingBytes(4));
}

TEST(BlockingPipeStreamTest, CancelledWriteThrowsAfterTheBytesThatFit) {
  BlockingPipeStream pipe(4);
  std::exception_ptr failure;
  std::jthread writer([&](std::stop_token stop) {
    try {
      pipe.Write(CountingBytes(10), stop);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  AwaitLength(pipe, 4);
  writer.request_stop();
  writer.join();
  EXPECT_THROW(std::rethrow_exception(failure), OperationCanceledError);
  // The bytes that went in before the stop stay in the ring for a reader.
  EXPECT_EQ(pipe.Length(), 4);
}

TEST(BlockingPipeStreamTest, SeveralWritersThroughATinyRingLoseNothing) {
  // Writers waiting for space must all be woken: one woken writer that takes
  // only part of the freed space must not leave the others asleep.
  constexpr int kWriters = 4;
  constexpr std::size_t kPerWriter = 20000;
  BlockingPipeStream pipe(16);
  std::vector<std::jthread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&pipe, w] {
      // Writers send pieces of 1, 4, 7 and 10 bytes, each filled with the writer's number, so that
      // the bytes can be counted by sender.
      const std::vector<uint8_t> piece(static_cast<std::size_t>(1 + w * 3), static_cast<uint8_t>(w));
      // The last piece is cut to end at exactly 20000 bytes: writer 2 sends 2857 pieces of 7 and
      // then a single byte.
      for (std::size_t sent = 0; sent < kPerWriter; sent += piece.size())
        pipe.Write(std::span(piece).first(std::min(piece.size(), kPerWriter - sent)));
    });
  }
  const auto all = ReadAll(pipe, kWriters * kPerWriter);
  for (auto& writer : writers) writer.join();

  std::size_t counts[kWriters] = {};
  // Only the count for each writer is checked, since the order in which the writers' pieces mix is
  // not fixed.
  for (uint8_t byte : all) ++counts[byte];
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(counts[w], kPerWriter) << w;
}

TEST(BlockingPipeStreamTest, FlushReturnsOnceTheReaderHasTakenEverything) {
  BlockingPipeStream pipe(16);
  pipe.Flush();  // empty: at once

  pipe.Write(CountingBytes(10));
  // No length is negative, so the 0 expected below proves that the flush returned and stored it.
  int64_t lengthAfterFlush = -1;
  std::jthread flusher([&] {
    pipe.Flush();
    lengthAfterFlush = pipe.Length();
  });
  std::vector<uint8_t> out(16);
  ASSERT_EQ(pipe.Read(out), 10u);
  flusher.join();
  EXPECT_EQ(lengthAfterFlush, 0);
}

TEST(BlockingPipeStreamTest, BoundedFlushGivesUpQuietlyAndCloseEndsAFlush) {
  BlockingPipeStream pipe(16);
  pipe.Write(CountingBytes(10));
  // Nobody reads, so the 20 ms run out; the flush then returns without an exception and the bytes
  // stay.
  pipe.Flush(20);
  EXPECT_EQ(pipe.Length(), 10);

  std::stop_source cancel;
  cancel.request_stop();
  // A stopped token makes a flush return quietly, where a read or a write throws
  // OperationCanceledError.
  pipe.Flush(kInfiniteTimeout, cancel.get_token());
  EXPECT_EQ(pipe.Length(), 10);

  std::jthread flusher([&] { pipe.Flush(); });
  pipe.MarkClosed();
  flusher.join();
  EXPECT_EQ(pipe.Length(), 10);
}

TEST(BlockingPipeStreamTest, LengthIsWhatWaitsAndPositionWhatWasRead) {
  BlockingPipeStream pipe(16);
  EXPECT_EQ(pipe.Length(), 0);
  EXPECT_EQ(pipe.Position(), 0);
  pipe.Write(CountingBytes(10));
  std::vector<uint8_t> out(4);
  ASSERT_EQ(pipe.Read(out), 4u);
  EXPECT_EQ(pipe.Length(), 6);
  EXPECT_EQ(pipe.Position(), 4);
}

TEST(BlockingPipeStreamTest, RangesOutsideTheBufferAreRefusedBeforeAnyCopy) {
  struct Case {
    int32_t offset, count;
  };
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // An offset past the end is refused even for a count of 0, and 5 + 6 is one more than the 10
  // bytes there are. In the last two cases offset + count does not fit an int32, so a check that
  // adds them in that type would go wrong.
  const Case cases[] = {{-1, 1}, {0, -1}, {11, 0}, {5, 6}, {0, 11}, {kMax, kMax}, {1, kMax}};

  BlockingPipeStream pipe(64);
  std::vector<uint8_t> buffer(10);
  // With bytes waiting, a read that got past its range check would shorten the pipe and be
  // noticed.
  pipe.Write(CountingBytes(3));
  for (const Case& c : cases) {
    EXPECT_THROW(pipe.Write(buffer, c.offset, c.count), InvalidArgumentError) << c.offset << "+" << c.count;
    EXPECT_THROW(pipe.Read(buffer, c.offset, c.count), InvalidArgumentError) << c.offset << "+" << c.count;
    EXPECT_EQ(pipe.Length(), 3);
  }
}

TEST(BlockingPipeStreamTest, RangesInsideTheBufferMoveExactlyThoseBytes) {
  BlockingPipeStream pipe(64);
  const auto source = CountingBytes(10, 1);
  // The source counts from 1, so the three bytes from offset 2 are 3, 4 and 5.
  pipe.Write(source, 2, 3);
  std::vector<uint8_t> out(10, 0);
  // Has room for five bytes from offset 5 but gets three; the zeros around them show that nothing
  // else was touched.
  ASSERT_EQ(pipe.Read(out, 5, 5), 3u);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 0, 0, 3, 4, 5, 0, 0}));
}

TEST(BlockingPipeStreamTest, BadCapacityAndTimeoutAreRefused) {
  EXPECT_THROW(BlockingPipeStream(0), InvalidArgumentError);
  EXPECT_THROW(BlockingPipeStream(-1), InvalidArgumentError);
  BlockingPipeStream pipe(4);
  EXPECT_THROW(pipe.SetReadTimeout(-2), InvalidArgumentError);
  // The refused value has not replaced the default.
  EXPECT_EQ(pipe.ReadTimeout(), kInfiniteTimeout);
}

// Odd piece sizes on both sides through rings smaller and larger than the
// pieces: every byte arrives once and in order, across many turns of the ring.
TEST(BlockingPipeStreamTest, ManyTurnsOfTheRingBetweenTwoThreadsKeepEveryByteInOrder) {
  struct Case {
    int32_t capacity;
    std::size_t maxWrite, maxRead;
  };
  // The pairs cover pieces larger than the ring, equal to it and much smaller, and a reader that
  // takes one byte at a time.
  const Case cases[] = {{1, 3, 2}, {7, 13, 5}, {16, 16, 16}, {4096, 240, 8192}, {4096, 5000, 1}};
  constexpr std::size_t kBytes = 200000;
  for (const Case& c : cases) {
    BlockingPipeStream pipe(c.capacity);
    std::vector<uint8_t> data(kBytes);
    // i * 7 alone repeats every 256 bytes and would hide a shift by that much. Adding i / 251
    // breaks the repeat: byte 0 is 0, while byte 256 is 1792 + 1, which is stored as 1.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    std::jthread writer([&] {
      // A fixed seed gives the same piece sizes in every run, and each thread has a generator of
      // its own, so the two share none.
      std::mt19937 random(1);
      for (std::size_t at = 0; at < data.size();) {
        // The 1 keeps a piece from being empty, which would leave `at` where it is; the minimum
        // stops the last piece at the end of the data.
        const std::size_t piece = std::min(data.size() - at, 1 + random() % c.maxWrite);
        pipe.Write(std::span(data).subspan(at, piece));
        at += piece;
      }
    });
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(c.maxRead);
    std::mt19937 random(2);
    while (out.size() < data.size()) {
      const std::size_t want = 1 + random() % c.maxRead;
      const std::size_t n = pipe.Read(std::span(buffer).first(want));
      // The pipe is never closed here, so a 0 would be a false end, and without this check the
      // loop could go on forever.
      ASSERT_GT(n, 0u);
      out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    writer.join();
    EXPECT_EQ(out, data) << c.capacity;
    EXPECT_EQ(pipe.Position(), static_cast<int64_t>(kBytes));
    EXPECT_EQ(pipe.Length(), 0);
  }
}

// Each case puts one side to sleep, then the other side acts.
TEST(BlockingPipeStreamTest, ASleepingSideIsWokenByWhatItWaitsFor) {
  enum class Outcome { Returns, Canceled };
  // One scenario: `sleeper` runs on a SideThread and has to block in the pipe, `waker` runs on the
  // test's thread once it sleeps, and `outcome` is how the sleeper must end. `check`, which may be
  // empty, looks at the pipe after the join.
  struct Case {
    const char* name;
    std::function<void(BlockingPipeStream&, std::stop_token)> sleeper;
    std::function<void(BlockingPipeStream&, SideThread&)> waker;
    Outcome outcome;
    std::function<void(BlockingPipeStream&)> check;
  };
  const auto readFour = [](BlockingPipeStream& pipe, std::stop_token stop) {
    std::vector<uint8_t> out(4);
    // What a sleeper throws ends up in SideThread::Failure, so a wrong result fails the case on
    // the test's thread.
    if (pipe.Read(out, stop) != 0) throw std::runtime_error("read returned bytes");
  };
  const auto fillThenWrite = [](BlockingPipeStream& pipe, std::stop_token stop) {
    pipe.Write(CountingBytes(6), stop);  // the ring holds 4
  };
  const Case cases[] = {
      {"a close ends a sleeping read with the end", readFour,
       [](BlockingPipeStream& pipe, SideThread&) { pipe.Close(); }, Outcome::Returns, nullptr},
      {"a stop ends a sleeping read", readFour, [](BlockingPipeStream&, SideThread& side) { side.RequestStop(); },
       Outcome::Canceled, nullptr},
      {"a write wakes a sleeping read",
       [](BlockingPipeStream& pipe, std::stop_token stop) {
         std::vector<uint8_t> out(4);
         if (pipe.Read(out, stop) != 3) throw std::runtime_error("read did not take the write");
       },
       [](BlockingPipeStream& pipe, SideThread&) { pipe.Write(CountingBytes(3)); }, Outcome::Returns, nullptr},
      {"the end of a burst wakes a sleeping read",
       [](BlockingPipeStream& pipe, std::stop_token stop) {
         std::vector<uint8_t> out(4);
         if (pipe.Read(out, stop) != 3) throw std::runtime_error("read did not take the burst");
       },
       [](BlockingPipeStream& pipe, SideThread&) {
         // The burst ends with this lambda, and that end is what wakes the reader. The reader
         // expects 1 + 2 = 3 bytes from one read; a wake-up at the first write could have given it
         // just 1.
         BlockingPipeStream::Burst burst(pipe);
         pipe.Write(CountingBytes(1));
         pipe.Write(CountingBytes(2, 1));
       },
       Outcome::Returns, nullptr},
      {"a burst that fills the ring wakes a sleeping read for room",
       [](BlockingPipeStream& pipe, std::stop_token) {
         if (ReadAll(pipe, 6) != CountingBytes(6)) throw std::runtime_error("the burst's bytes did not all arrive");
       },
       [](BlockingPipeStream& pipe, SideThread&) {
         // The write has to wait for room while the burst is still open. If the reader were woken
         // only at the burst's end, both sides would sleep forever.
         BlockingPipeStream::Burst burst(pipe);
         pipe.Write(CountingBytes(6));  // the ring holds 4
       },
       Outcome::Returns, nullptr},
      {"a close ends a write sleeping for room and drops the rest", fillThenWrite,
       [](BlockingPipeStream& pipe, SideThread&) { pipe.Close(); }, Outcome::Returns,
       [](BlockingPipeStream& pipe) { EXPECT_EQ(ReadAll(pipe, 6), CountingBytes(4)); }},
      {"a stop ends a write sleeping for room", fillThenWrite,
       [](BlockingPipeStream&, SideThread& side) { side.RequestStop(); }, Outcome::Canceled,
       [](BlockingPipeStream& pipe) { EXPECT_EQ(pipe.Length(), 4); }},
      {"a read wakes a write sleeping for room", fillThenWrite,
       [](BlockingPipeStream& pipe, SideThread&) {
         std::vector<uint8_t> out(4);
         ASSERT_EQ(pipe.Read(out), 4u);
       },
       Outcome::Returns, [](BlockingPipeStream& pipe) {
         const auto all = CountingBytes(6);
         // These are the two bytes that had no room at first and went in after the read.
         EXPECT_EQ(ReadAll(pipe, 2), std::vector<uint8_t>(all.begin() + 4, all.end()));
       }},
      {"the last read wakes a sleeping flush",
       [](BlockingPipeStream& pipe, std::stop_token) {
         // Three bytes fit into the ring of 4, so this write does not block and the sleep that the
         // test waits for is the flush's.
         pipe.Write(CountingBytes(3));
         pipe.Flush();
         if (pipe.Length() != 0) throw std::runtime_error("flush returned early");
       },
       [](BlockingPipeStream& pipe, SideThread&) {
         std::vector<uint8_t> out(4);
         // Takes everything in one read, because a flush waits until the ring is empty.
         ASSERT_EQ(pipe.Read(out), 3u);
       },
       Outcome::Returns, nullptr},
      {"a close ends a sleeping flush",
       [](BlockingPipeStream& pipe, std::stop_token) {
         // Nobody reads these bytes, so only the close can end the flush, and all three are still
         // there afterwards.
         pipe.Write(CountingBytes(3));
         pipe.Flush();
       },
       [](BlockingPipeStream& pipe, SideThread&) { pipe.Close(); }, Outcome::Returns,
       [](BlockingPipeStream& pipe) { EXPECT_EQ(pipe.Length(), 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before `side`, so that the thread is joined before the pipe it uses is destroyed.
    BlockingPipeStream pipe(4);
    SideThread side([&](std::stop_token stop) { c.sleeper(pipe, stop); });
    // Without this the waker could act first, and the case would pass without any sleeper having
    // been woken.
    ASSERT_TRUE(side.AwaitSleeping());
    c.waker(pipe, side);
    side.Join();
    if (c.outcome == Outcome::Canceled) {
      EXPECT_THROW(std::rethrow_exception(side.Failure()), OperationCanceledError);
    } else if (side.Failure()) {
      ADD_FAILURE() << "the sleeping side failed";
    }
    if (c.check) c.check(pipe);
  }
}

// 2400 bytes a second is ten 240-byte units, three of them in a burst: the
// first 720 bytes go at once, the next 2400 would wait a full second.
TEST(BlockingPipeStreamTest, CloseDuringTheRateWaitWritesNothing) {
  BlockingPipeStream pipe(4096);
  pipe.SetRateLimit(2400);
  pipe.Write(CountingBytes(720));
  EXPECT_EQ(pipe.Length(), 720);
  // The close may come before the second write or during its wait; either way the write returns
  // without an exception and adds nothing.
  std::jthread closer([&] { pipe.MarkClosed(); });
  pipe.Write(std::vector<uint8_t>(2400));
  EXPECT_EQ(pipe.Length(), 720);
}

TEST(BlockingPipeStreamTest, CancelledRateWaitIsNoPermissionToWrite) {
  BlockingPipeStream pipe(4096);
  pipe.SetRateLimit(2400);
  pipe.Write(CountingBytes(720));
  std::stop_source cancel;
  std::jthread canceller([&] { cancel.request_stop(); });
  // The ring still has room for 4096 - 720 = 3376 bytes, so it is the rate and not the space that
  // holds the 2400 back. Unlike a close, a stop makes the write throw.
  EXPECT_THROW(pipe.Write(std::vector<uint8_t>(2400), cancel.get_token()), OperationCanceledError);
  EXPECT_EQ(pipe.Length(), 720);
}

}  // namespace
}  // namespace korvi
