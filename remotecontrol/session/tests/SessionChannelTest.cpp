/*
 * Checks the session's channel from the capability check and opening through data in both
 * directions to closing. Host data is handed to a ChannelDataPath, which inflates it or passes it
 * on and writes it to a stream the test inspects. Input runs the other way, through the session's
 * deflater into a pipe that the test reads as the sending side would. The session tests use a
 * SessionRig, and the data path tests need no session at all.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <numeric>

#include "foundation/core/KorviError.h"
#include "remotecontrol/session/ChannelDataPath.h"
#include "remotecontrol/session/RemoteSession.h"
#include "remotecontrol/session/SessionErrors.h"
#include "testsupport/RemoteSessionTestKit.h"
#include "testsupport/CaptureStream.h"
#include "testsupport/HostInputLog.h"

namespace korvi::testing {
namespace {

std::vector<uint8_t> Deflate(std::span<const uint8_t> data) {
  // compressBound gives the largest size the result can have, so compress cannot run out of room;
  // the vector is then cut to the size actually written. The result is one complete zlib stream.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(size);
  EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
  out.resize(size);
  return out;
}

// The same values are accepted or refused for both kinds; the kind decides only which exception
// reports the refusal.
TEST(SessionChannelTest, CapabilityValues) {
  struct Case {
    uint16_t value;
    bool accepted;
  };
  const Case cases[] = {{34, true}, {32 + 2, true}, {131, true}, {33, false}, {30, false}, {134, false}, {0, false}};
  for (SessionKind kind : {SessionKind::Live, SessionKind::Recording}) {
    SessionRig rig;
    rig.Connecting(kind);
    for (const Case& c : cases) {
      if (c.accepted) {
        EXPECT_NO_THROW(rig.session->CheckHostCapabilities(c.value)) << c.value;
      } else if (kind == SessionKind::Live) {
        EXPECT_THROW(rig.session->CheckHostCapabilities(c.value), HostCapabilityException) << c.value;
      } else {
        EXPECT_THROW(rig.session->CheckHostCapabilities(c.value), PlaybackCapabilityException) << c.value;
      }
    }
  }
}

// Opening creates the input pipe, then sends a notice followed by the open request, in that order.
// The 9 is the parameter the host is asked to use with zlib.
TEST(SessionChannelTest, OpeningAsksForZlibWithParameter9) {
  SessionRig rig;
  rig.session->Open(rig.sender, 5);
  EXPECT_EQ(rig.session->OpenValue(), 5);
  EXPECT_NE(rig.session->GetStream(), nullptr);
  const auto calls = rig.sender->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "SendChannelNotice1");
  EXPECT_EQ(calls[0].value, 2u);
  EXPECT_EQ(calls[1].op, "SendChannelOpen");
  EXPECT_EQ(calls[1].bytes, (std::vector<uint8_t>{2}));
  EXPECT_EQ(calls[1].value, 9u);
}

TEST(SessionChannelTest, HostEncodingPlainOrZlibOnly) {
  SessionRig rig;
  EXPECT_NO_THROW(rig.session->OnChannelOpened(ChannelOpenMessage{2, ChannelEncoding::Zlib, 9}));
  EXPECT_EQ(rig.session->ChannelEncodingValue(), 2);
  EXPECT_EQ(rig.session->ChannelParameter(), 9);
  // A refused encoding must change nothing: the encoding and parameter of the previous opening, 2
  // and 9, are still in place afterwards.
  EXPECT_THROW(rig.session->OnChannelOpened(ChannelOpenMessage{2, static_cast<ChannelEncoding>(1), 4}),
               ChannelEncodingException);
  EXPECT_EQ(rig.session->ChannelEncodingValue(), 2);
  EXPECT_EQ(rig.session->ChannelParameter(), 9);
  EXPECT_NO_THROW(rig.session->OnChannelOpened(ChannelOpenMessage{2, ChannelEncoding::Plain, 0}));
  EXPECT_EQ(rig.session->ChannelEncodingValue(), 0);
}

TEST(SessionChannelTest, InflatedChunkGoesOutIn4096BytePieces) {
  std::vector<uint8_t> plain(5000);
  std::iota(plain.begin(), plain.end(), 0);
  const auto packed = Deflate(plain);
  ChannelDataPath path(std::make_unique<ZlibDecompressor>(9));
  auto journal = std::make_shared<CaptureStream::Journal>();
  CaptureStream out("host", journal);
  // Deliver returns the number of inflated bytes, not of those received. The 5000 bytes leave as
  // one full piece of 4096 and a rest of 904.
  EXPECT_EQ(path.Deliver(packed, out), 5000);
  EXPECT_EQ(*journal, (CaptureStream::Journal{"host write 4096", "host write 904"}));
  EXPECT_EQ(out.Written(), plain);
}

// Counts what is written and keeps only a checksum of it.
class CountingStream final : public Stream {
 public:
  std::size_t Read(std::span<uint8_t>, std::stop_token) override { return 0; }
  void Write(std::span<const uint8_t> data, std::stop_token) override {
    for (uint8_t b : data) sum += b;
    bytes += data.size();
  }
  void Close() override {}
  std::size_t bytes = 0;
  uint64_t sum = 0;
};

TEST(SessionChannelTest, ABombLikeChunkDoesNotKeepItsMemory) {
  // 32 MiB of zeros deflate to about 32 KiB: one chunk that inflates 1000-fold.
  const auto bomb = Deflate(std::vector<uint8_t>(32 << 20));
  ChannelDataPath path(std::make_unique<ZlibDecompressor>(9));
  CountingStream out;
  EXPECT_EQ(path.Deliver(bomb, out), 32 << 20);
  EXPECT_EQ(out.bytes, std::size_t{32} << 20);
  // The limit depends on the path's own constants and not on the chunk, so memory taken for 32 MiB
  // of output must have been released by now.
  EXPECT_LE(path.RetainedBytes(), ChannelDataPath::kKeptOutputArrays * ZlibDecompressor::kStepBytes);

  // The path goes on with the next zlib stream as before.
  std::vector<uint8_t> plain(10000);
  std::iota(plain.begin(), plain.end(), 0);
  CaptureStream next;
  EXPECT_EQ(path.Deliver(Deflate(plain), next), 10000);
  EXPECT_EQ(next.Written(), plain);
}

// A path built without a decompressor hands the bytes on as they came.
TEST(SessionChannelTest, PlainBytesPassUnchanged) {
  ChannelDataPath path;
  CaptureStream out;
  const std::vector<uint8_t> bytes{1, 2, 3};
  EXPECT_EQ(path.Deliver(bytes, out), 3);
  EXPECT_EQ(out.Written(), bytes);
}

TEST(SessionChannelTest, CorruptZlibDataThrows) {
  ChannelDataPath path(std::make_unique<ZlibDecompressor>(9));
  CaptureStream out;
  // The first two bytes form a valid zlib header, so the failure comes from the compressed data
  // behind it.
  const std::vector<uint8_t> bytes{0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_THROW(path.Deliver(bytes, out), KorviError);
}

// Data that arrives while still connecting is discarded quietly: nothing is drawn, nothing is
// thrown and the state does not move.
TEST(SessionChannelTest, DataBeforeConnectedIsDropped) {
  SessionRig rig;
  rig.Connecting();
  const std::vector<uint8_t> bytes{1, 2, 3};
  rig.session->Receive(bytes);
  EXPECT_TRUE(rig.screen->Calls().empty());
  EXPECT_EQ(rig.session->State(), RemoteSessionState::Connecting);
}

TEST(SessionChannelTest, CloseChannelWithoutSenderClosesPipeAndRaises) {
  SessionRig rig;
  rig.session->OpenInputStream();
  // The test keeps its own reference, since the session lets go of the pipe on closing and the
  // pipe must still be readable then.
  const auto pipe = rig.session->GetStream();
  ASSERT_NE(pipe, nullptr);
  int closed = 0;
  auto s = rig.session->ChannelClosed.Subscribe([&](const SessionObjectEventArgs&) { ++closed; });
  rig.session->CloseChannel();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(rig.session->GetStream(), nullptr);
  uint8_t buffer[4];
  // A closed pipe reports its end with 0 instead of blocking the reader.
  EXPECT_EQ(pipe->Read(buffer), 0u);
  EXPECT_TRUE(rig.sender->Calls().empty());
}

TEST(SessionChannelTest, InputGoesThroughTheDeflaterIntoThePipe) {
  SessionRig rig;
  rig.session->Open(rig.sender, 0);
  rig.session->Input()->KeyDown(0x41, 0, 0x1E);
  const auto pipe = std::dynamic_pointer_cast<BlockingPipeStream>(rig.session->GetStream());
  ASSERT_NE(pipe, nullptr);
  std::vector<uint8_t> compressed(512);
  const std::size_t n = pipe->Read(compressed);
  compressed.resize(n);
  HostInputLog log;
  log.Feed(compressed);
  // What the pipe yields is compressed, and the log turns it back into messages. The `false` marks
  // a key going down.
  EXPECT_EQ(log.Messages(), (std::vector<ReceivedInput>{HostInputLog::Key(0x41, false, 0x1E)}));
}

}  // namespace
}  // namespace korvi::testing
