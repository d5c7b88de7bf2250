// The inflate stage between the channel thread and the receiver: what is fed
// in any cut arrives inflated, whole and in order; a failure to inflate ends
// the host stream with that failure; Finish inflates what has arrived; Stop
// ends the stage while its host stream is full and its feeder waits.
#include "remotecontrol/session/InflateStage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "client/signin/ZlibChannelStreams.h"
#include "foundation/core/KorviError.h"
#include "protocol/streams/StreamReadHelper.h"
#include "testsupport/CaptureStream.h"

namespace korvi {
namespace {

// Host data as a desktop sends it: runs a deflater shrinks well between
// stretches of noise it cannot shrink.
std::vector<uint8_t> HostBytes(std::size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (std::size_t at = 0; at < size;) {
    const std::size_t run = std::min<std::size_t>(size - at, 1 + random() % 3000);
    const bool noise = random() % 4 == 0;
    const auto value = static_cast<uint8_t>(random());
    for (std::size_t i = 0; i < run; ++i) bytes[at + i] = noise ? static_cast<uint8_t>(random()) : value;
    at += run;
  }
  return bytes;
}

// One zlib stream of records, each after a full flush, as the host sends them.
std::vector<uint8_t> Deflated(std::span<const uint8_t> plain, std::size_t recordBytes) {
  auto capture = std::make_shared<CaptureStream>();
  signin::DeflatingWriter deflater(capture);
  for (std::size_t at = 0; at < plain.size(); at += recordBytes) {
    deflater.WriteRecord(plain.subspan(at, std::min(recordBytes, plain.size() - at)));
  }
  return capture->Written();
}

// Reads exactly `count` bytes of the host stream on a thread of its own.
class Reader {
 public:
  Reader(ProgressStream& stream, std::size_t count)
      : thread_([&stream, this, count] {
          try {
            bytes_ = StreamReadHelper::ReadExactly(stream, static_cast<int32_t>(count));
          } catch (...) {
            failure_ = std::current_exception();
          }
        }) {}
  const std::vector<uint8_t>& Bytes() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
  std::exception_ptr failure_;
  std::jthread thread_;
};

TEST(InflateStageTest, WhatIsFedInAnyCutArrivesInflatedWholeAndInOrder) {
  // Several times both rings, so each wraps many times.
  const std::vector<uint8_t> plain = HostBytes(6 << 20, 7);
  const std::vector<uint8_t> deflated = Deflated(plain, 16384);
  ASSERT_GT(deflated.size(), std::size_t{4} * InflateStage::kInputRingBytes);
  auto host = std::make_shared<ProgressStream>(1 << 20);
  InflateStage stage(std::make_unique<ZlibDecompressor>(9), host);
  Reader reader(*host, plain.size());
  // Cuts of odd sizes, from one byte to more than the ring holds.
  const std::size_t cuts[] = {1, 7, 240, 4095, 4097, 65537, 3, InflateStage::kInputRingBytes + 11};
  std::size_t at = 0;
  for (std::size_t i = 0; at < deflated.size(); ++i) {
    const std::size_t n = std::min(cuts[i % std::size(cuts)], deflated.size() - at);
    stage.Feed(std::span(deflated).subspan(at, n));
    at += n;
  }
  EXPECT_EQ(reader.Bytes(), plain);
}

TEST(InflateStageTest, DataThatDoesNotInflateEndsTheHostStreamWithItsFailure) {
  const std::vector<uint8_t> plain = HostBytes(300000, 11);
  std::vector<uint8_t> fed = Deflated(plain, 16384);
  // A stored block whose length and its complement disagree.
  const std::vector<uint8_t> corrupt{0x00, 0x05, 0x00, 0x05, 0x00};
  fed.insert(fed.end(), corrupt.begin(), corrupt.end());
  auto host = std::make_shared<ProgressStream>(1 << 20);
  InflateStage stage(std::make_unique<ZlibDecompressor>(9), host);
  stage.Feed(fed);
  // Bytes fed after the failure are dropped, and the feeder does not wait.
  stage.Feed(Deflated(HostBytes(2 * InflateStage::kInputRingBytes, 12), 16384));

  // What was inflated before the failing piece, in order, then the failure.
  std::vector<uint8_t> got;
  std::vector<uint8_t> buffer(4096);
  std::exception_ptr failure;
  try {
    for (std::size_t n = host->Read(buffer); n > 0; n = host->Read(buffer)) {
      got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
  } catch (const KorviError&) {
    failure = std::current_exception();
  }
  ASSERT_TRUE(failure) << "the stream ended without its failure";
  ASSERT_LE(got.size(), plain.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin()));
  // It stays the stream's end.
  EXPECT_THROW(host->Read(buffer), KorviError);
}

TEST(InflateStageTest, FinishInflatesWhatHasArrived) {
  const std::vector<uint8_t> plain = HostBytes(200000, 13);
  auto host = std::make_shared<ProgressStream>(1 << 20);
  InflateStage stage(std::make_unique<ZlibDecompressor>(9), host);
  stage.Feed(Deflated(plain, 16384));
  stage.Finish();
  ASSERT_EQ(host->Length(), static_cast<int64_t>(plain.size()));
  EXPECT_EQ(StreamReadHelper::ReadExactly(*host, static_cast<int32_t>(plain.size())), plain);
  // Finished, it takes no more.
  stage.Feed(Deflated(plain, 16384));
  EXPECT_EQ(host->Length(), 0);
}

TEST(InflateStageTest, StopEndsTheStageWhileNothingReadsAndItsFeederWaits) {
  // Noise does not shrink: far more than the host stream and the ring hold.
  const std::vector<uint8_t> deflated = Deflated(HostBytes(4 << 20, 17), 16384);
  auto host = std::make_shared<ProgressStream>(4096);
  InflateStage stage(std::make_unique<ZlibDecompressor>(9), host);
  std::thread feeder([&] { stage.Feed(deflated); });
  // The host stream fills and nobody reads it; the feeder waits for room.
  while (host->Length() < host->Capacity()) std::this_thread::yield();
  stage.Stop();
  feeder.join();
  // Stopped, it takes no more, and stopping again changes nothing.
  stage.Feed(deflated);
  stage.Stop();
  EXPECT_EQ(host->Length(), host->Capacity());
}

}  // namespace
}  // namespace korvi
