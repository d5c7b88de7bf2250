/*
 * Checks that PacketReceiver cuts the peer's bytes into frames and calls the matching listener
 * operation for those it knows, wherever the blocks happen to end. Tests feed blocks to a receiver
 * whose RecordingPacketListener keeps the calls, then compare operation names, decoded records and
 * chunk bytes. Split tests parse one stream whole and again in pieces, with a fresh receiver per
 * run, and compare the results after joining neighbouring chunk calls. For encryption, PeerStream
 * builds what a peer would send, and the receiver has to change over exactly at the byte after a
 * notice.
 */
#include "protocol/packets/PacketReceiver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/clienterrors/ClientException.h"
#include "testsupport/RecordingPacketListener.h"
#include "testsupport/TestCipher.h"

namespace korvi {
namespace {

using Bytes = std::vector<uint8_t>;
using Call = RecordingPacketListener::Call;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Builds a chunk frame, one length byte and then the fill, so Chunk(2, 'z') is 02 7A 7A. The size
// has to stay within 1 to 240: a first byte of 0 starts a short message, and values above 240 are
// other frame kinds.
Bytes Chunk(std::size_t size, uint8_t fill) {
  Bytes chunk(size + 1, fill);
  chunk[0] = static_cast<uint8_t>(size);
  return chunk;
}

// The encryption notice of the peer: short message 7 with a 16-bit value.
Bytes Notice(uint16_t value) { return {0x00, 0x03, 0x07, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}; }

// Consecutive OnChunkData calls joined into one: how chunks are grouped
// depends on where blocks end, what they carry does not.
std::vector<Call> Normalized(std::vector<Call> calls) {
  std::vector<Call> out;
  for (Call& call : calls) {
    // Joins direct neighbours only. A message between two chunks keeps them apart, so the order of
    // chunks and messages is still compared.
    if (call.operation == "OnChunkData" && !out.empty() && out.back().operation == "OnChunkData") {
      out.back().data.insert(out.back().data.end(), call.data.begin(), call.data.end());
    } else {
      out.push_back(std::move(call));
    }
  }
  return out;
}

class PacketReceiverTest : public ::testing::Test {
 protected:
  // Takes the block by value because Process is handed writable bytes; the caller's vector stays
  // as it was.
  void Feed(Bytes block) { receiver.Process(block); }

  // Parses `stream` cut at the given positions with a fresh receiver.
  static std::vector<Call> ParseSplit(const Bytes& stream, const std::vector<std::size_t>& cuts,
                                      std::shared_ptr<TestCipher> cipher = nullptr) {
    // A new recorder and receiver for each run, so no half-read frame or decryption state carries
    // over from the run before.
    RecordingPacketListener recorder;
    PacketReceiver fresh(recorder);
    if (cipher) fresh.SetCipher(cipher);
    std::size_t start = 0;
    // Hands over the bytes from start up to end and moves start on, so the cuts must ascend and
    // lie within the stream. A repeated cut gives an empty block, which is skipped.
    auto feed = [&](std::size_t end) {
      Bytes block(stream.begin() + static_cast<std::ptrdiff_t>(start), stream.begin() + static_cast<std::ptrdiff_t>(end));
      if (!block.empty()) fresh.Process(block);
      start = end;
    };
    for (std::size_t cut : cuts) feed(cut);
    // The rest after the last cut; without cuts this is the whole stream in one block.
    feed(stream.size());
    return recorder.Calls();
  }

  // Declared before the receiver, which is constructed with it: members are initialised in
  // declaration order and destroyed in reverse.
  RecordingPacketListener listener;
  PacketReceiver receiver{listener};
};

// The operations are the expected calls in order; a frame that is to be dropped adds none.
struct FrameCase {
  const char* name;
  Bytes block;
  std::vector<std::string> operations;
};

TEST_F(PacketReceiverTest, FramesOfEveryKindReachTheirOperation) {
  // The chunk 01 'z' at the end of a case arrives only if the frame before it was measured
  // rightly. In FB 00 01 'z', taking the value 00 for a frame start would turn 00 01 'z' into a
  // short message with code 'z'. The numbers in the operation names are not the wire codes: code
  // 0x0D goes to OnShortMessage07 and 0x14 to OnShortMessage28.
  const FrameCase cases[] = {
      {"data chunk of 5", {0x05, 1, 2, 3, 4, 5}, {"OnChunkData"}},
      {"largest chunk", Chunk(240, 0xAA), {"OnChunkData"}},
      {"undefined kind dropped, next byte starts a frame", {0xF1, 0x00, 0x01, 'z'}, {"OnChunkData"}},
      {"undefined kind with payload", Concat({{0xF7, 0x02, 9, 9}, {0x01, 'z'}}), {"OnChunkData"}},
      {"value byte is not a frame start", {0xFB, 0x00, 0x01, 'z'}, {"OnTwoByteMessageFB", "OnChunkData"}},
      {"two-byte FC and FD", {0xFC, 0x01, 0xFD, 0x02}, {"OnTwoByteMessageFC", "OnTwoByteMessageFD"}},
      {"two-byte FF", {0xFF, 0x00, 0x01, 'z'}, {"OnTwoByteMessageFF", "OnChunkData"}},
      {"five-byte", {0xFE, 0x01, 0x00, 0x00, 0x00}, {"OnFiveByteMessageFE"}},
      {"header-only short message", {0x00, 0x01, 0x0D}, {"OnShortMessage07"}},
      {"unknown short code dropped", {0x00, 0x01, 0x63, 0x01, 'z'}, {"OnChunkData"}},
      {"header-only channel message", {0xF9, 0x02, 0x02, 0x02}, {"OnChannelMessage2"}},
      {"channel 133 is not decoded", {0xF9, 0x02, 0x85, 0x02, 0x01, 'z'}, {"OnChunkData"}},
      {"unknown channel code dropped", {0xF9, 0x02, 0x63, 0x02}, {}},
      {"chunks joined", {3, 'a', 'b', 'c', 2, 'd', 'e', 1, 'f'}, {"OnChunkData"}},
      {"chunk, message, chunk in frame order",
       {1, 'a', 0x00, 0x01, 0x0D, 1, 'b'},
       {"OnChunkData", "OnShortMessage07", "OnChunkData"}},
      {"upgrade messages", {0x00, 0x01, 0x14, 0x00, 0x01, 0x4E}, {"OnShortMessage28", "OnShortMessage29"}},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the listener is cleared. The receiver goes on from case to case, so each block here has
    // to end on a frame boundary.
    listener.Clear();
    Feed(c.block);
    EXPECT_EQ(listener.Operations(), c.operations);
  }
}

TEST_F(PacketReceiverTest, RecordsCarryTheFrameValues) {
  // Four frames in one block: FB with its value, a chunk of one byte, FE with four bytes in
  // little-endian order, and a short message whose L = 4 counts the code 09, 'A', 'B' and the
  // terminator.
  Feed({0xFB, 0x07, 0x01, 'z', 0xFE, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0x09, 0x41, 0x42, 0x00});
  const auto calls = listener.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].As<TwoByteRecord>().value, 7);
  EXPECT_EQ(calls[1].data, Bytes{'z'});
  EXPECT_EQ(calls[2].As<Int32MessageFE>().value, 1);
  // A frame that ends before its record: the rest of the text area reads as zero.
  EXPECT_EQ(calls[3].operation, "OnShortMessage10");
  EXPECT_EQ(calls[3].As<ShortRecord9>().text, "AB");
}

TEST_F(PacketReceiverTest, LongestLengthPrefixedFrameIsAccepted) {
  // 257 bytes are the two header bytes plus the largest L, 255. The code takes index 2 and the
  // terminator index 256, which leaves indexes 3 to 255 for 253 characters.
  Bytes frame(257, 'x');
  frame[0] = 0x00;
  frame[1] = 0xFF;
  frame[2] = 21;  // a text of any length
  frame[256] = 0;
  Feed(Concat({frame, {0x01, 'z'}}));
  ASSERT_EQ(listener.Operations(), (std::vector<std::string>{"OnShortMessage13", "OnChunkData"}));
  EXPECT_EQ(listener.Calls()[0].As<ShortTextRecord>().text, std::string(253, 'x'));
}

TEST_F(PacketReceiverTest, ShortRoutesMatchTheCodeTable) {
  // L = 1 covers the code alone, so each route must also be delivered when its record has no data
  // at all. The handler number is padded to two digits, as in OnShortMessage07 for handler 7.
  for (const auto& route : message_codes::kShortRoutes) {
    SCOPED_TRACE(static_cast<int>(route.code));
    listener.Clear();
    Feed({0x00, 0x01, route.code});
    char expected[24];
    std::snprintf(expected, sizeof expected, "OnShortMessage%02d", static_cast<int>(route.handler));
    EXPECT_EQ(listener.Operations(), std::vector<std::string>{expected});
  }
}

struct MalformedCase {
  const char* name;
  Bytes frame;
};

// A short message needs L of at least 1 for its code, a channel message at least 2 for code and
// channel. The last case therefore fails although it does carry a code.
TEST_F(PacketReceiverTest, MessageFrameWithoutCodeFailsTheBlockAndLeavesTheReceiverIdle) {
  const MalformedCase cases[] = {
      {"short message, L = 0", {0x00, 0x00}},
      {"channel message, L = 0", {0xF9, 0x00}},
      {"channel message, L = 1", {0xF9, 0x01, 0x05}},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    listener.Clear();
    EXPECT_THROW(Feed(Concat({c.frame, {0x01, 'z'}})), ProtocolException);
    EXPECT_TRUE(listener.Calls().empty()) << "bytes after the bad frame are not processed";
    // The error belongs to the block that completed the frame.
    EXPECT_THROW(Feed(c.frame), ProtocolException);
    // Were anything of the bad frame still kept, these two bytes would be read as its continuation
    // and not as a new chunk.
    Feed({0x01, 'y'});
    EXPECT_EQ(listener.ChunkBytes(), Bytes{'y'});
  }
}

// The exception of the listener passes through Process to the caller. The receiver must then have
// no frame in progress, so that the next block is read from a frame start.
TEST_F(PacketReceiverTest, ListenerFailureEndsTheBlockAndLeavesTheReceiverIdle) {
  const char* failing[] = {"OnShortMessage07", "OnChunkData"};
  for (const char* operation : failing) {
    SCOPED_TRACE(operation);
    listener.Clear();
    listener.SetHook([operation](const Call& call) {
      if (call.operation == operation) throw std::runtime_error("listener failed");
    });
    // The first round fails on the first frame, the second on the chunk after it; in both, frames
    // remain unread in the block and are given up.
    EXPECT_THROW(Feed({0x00, 0x01, 0x0D, 0x02, 'a', 'b', 0x00, 0x01, 0x14}), std::runtime_error);
    listener.SetHook(nullptr);
    Feed({0x00, 0x01, 0x14});
    EXPECT_EQ(listener.Operations().back(), "OnShortMessage28");
  }
  // A chunk completed by a later block.
  listener.SetHook([](const Call& call) {
    if (call.operation == "OnChunkData") throw std::runtime_error("listener failed");
  });
  // Here the frame is held over from an earlier block when the listener throws, so the held bytes
  // must be dropped as well, or the next message would be read as part of the old chunk.
  Feed({0x03, 'a'});
  EXPECT_THROW(Feed({'b', 'c'}), std::runtime_error);
  listener.SetHook(nullptr);
  Feed({0x00, 0x01, 0x0D});
  EXPECT_EQ(listener.Operations().back(), "OnShortMessage07");
}

// The first block delivers "abc" and keeps 02 'd'. The second completes it with 'e' and passes
// "de" on alone, then joins the two whole chunks that follow into "fg".
TEST_F(PacketReceiverTest, ChunkCutByTheBlockEndIsDeliveredByItself) {
  Feed({3, 'a', 'b', 'c', 2, 'd'});
  Feed({'e', 1, 'f', 1, 'g'});
  const auto calls = listener.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].data, (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(calls[1].data, (Bytes{'d', 'e'}));
  EXPECT_EQ(calls[2].data, (Bytes{'f', 'g'})) << "the fast path starts again after the cut chunk";
}

TEST_F(PacketReceiverTest, FrameWhoseFirstByteEndsABlockIsHandledOnce) {
  Feed({0x01, 'a', 0x00});
  EXPECT_EQ(listener.Operations(), std::vector<std::string>{"OnChunkData"});
  // If the 00 kept from the last block were forgotten, this 01 would start a one-byte chunk and
  // the 0D would become its payload.
  Feed({0x01});
  Feed({0x0D});
  EXPECT_EQ(listener.Operations(), (std::vector<std::string>{"OnChunkData", "OnShortMessage07"}));
}

// Every frame kind, several message records, chunks and undefined frames.
Bytes MixedStream() {
  // Starts and ends with a chunk, so copies laid end to end have neighbouring chunks at the seam.
  // The 240 and 3 byte chunks in the middle are neighbours too.
  return Concat({
      Chunk(5, 'a'),
      {0x00, 0x03, 0x40, 0x0A, 0x00},                    // protocol version 10
      {0xF9, 0x08, 0x03, 0x02, 0x02, 0x00, 0x09, 0x00, 0x00, 0x00},  // channel open
      {0xFB, 0x07},
      Chunk(240, 'b'),
      Chunk(3, 'c'),
      {0xF3, 0x00},                                      // undefined, L = 0
      {0xFE, 0x78, 0x56, 0x34, 0x12},
      {0xFF, 0x2A},
      {0x00, 0x05, 0x0A, 'a', 'b', 'c', 0x00},            // text of code 10: unknown to the receiver
      {0x00, 0x04, 0x09, 'h', 'i', 0x00},
      {0xF9, 0x06, 0x81, 0x01, 0x05, 0x01, 0x00, 0x01},  // channel data block
      {0xF6, 0x03, 1, 2, 3},                             // undefined with payload
      {0x00, 0x01, 0x0D},
      Chunk(1, 'd'),
      {0xFD, 0x10},
      Chunk(17, 'e'),
  });
}

TEST_F(PacketReceiverTest, SplitAtEveryByteGivesTheSameMessages) {
  const Bytes stream = MixedStream();
  const auto whole = Normalized(ParseSplit(stream, {}));
  // The stream has 17 frames. Two undefined ones and the text of code 10 produce no call, and the
  // neighbouring chunks of 240 and 3 bytes count as one after Normalized: 17 - 3 - 1 = 13.
  ASSERT_EQ(whole.size(), 13u);
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    ASSERT_EQ(Normalized(ParseSplit(stream, {cut})), whole);
  }
  // Cuts at 1, 2 and so on up to size - 1, which makes every block a single byte.
  std::vector<std::size_t> everyByte(stream.size() - 1);
  std::iota(everyByte.begin(), everyByte.end(), std::size_t{1});
  EXPECT_EQ(Normalized(ParseSplit(stream, everyByte)), whole);
}

TEST_F(PacketReceiverTest, RandomSplitsGiveTheSameMessages) {
  const Bytes stream = Concat({MixedStream(), MixedStream(), MixedStream()});
  const auto whole = Normalized(ParseSplit(stream, {}));
  // The fixed seed makes the cuts the same on each run, so a failing round can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::size_t> cuts;
    for (std::size_t p = 0;;) {
      // Steps of 1 to 40 bytes keep the cuts ascending, as ParseSplit needs, and often put several
      // cuts inside a 240-byte chunk.
      p += 1 + random() % 40;
      if (p >= stream.size()) break;
      cuts.push_back(p);
    }
    ASSERT_EQ(Normalized(ParseSplit(stream, cuts)), whole) << "round " << round;
  }
}

// Builds what the peer sends: its encryption notices switch its own
// encryption, the notice itself still going out as before the switch.
class PeerStream {
 public:
  explicit PeerStream(std::shared_ptr<TestCipher> cipher) : cipher_(std::move(cipher)) {}
  // Encrypts its own copy of the bytes, which may hold several frames. Bytes added while
  // encryption is off do not touch the cipher, so the keystream later goes on from where it
  // stopped.
  PeerStream& Add(Bytes frame) {
    if (encrypting_) cipher_->EncryptBlock(frame);
    bytes_.insert(bytes_.end(), frame.begin(), frame.end());
    return *this;
  }
  PeerStream& Switch(uint16_t value) {
    // Must come before the flag changes: the notice that turns encryption on goes out plain, and
    // the one that turns it off is still encrypted.
    Add(Notice(value));
    encrypting_ = value != 0;
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  std::shared_ptr<TestCipher> cipher_;
  bool encrypting_ = false;
  Bytes bytes_;
};

// Everything arrives in one block, so the receiver learns of the switch only while parsing it. The
// 3 + 5 bytes up to the end of the notice must stay untouched, and the 3 + 3 after it must be
// decrypted.
TEST_F(PacketReceiverTest, DecryptionSwitchedOnMidBlockDecryptsOnlyTheBytesAfterTheNotice) {
  auto cipher = std::make_shared<TestCipher>();
  PeerStream peer(cipher->Peer());
  peer.Add({0x00, 0x01, 0x0D}).Switch(1).Add(Chunk(2, 'z')).Add({0x00, 0x01, 0x14});
  receiver.SetCipher(cipher);
  Feed(peer.bytes());
  EXPECT_EQ(listener.Operations(),
            (std::vector<std::string>{"OnShortMessage07", "OnShortMessage09", "OnChunkData", "OnShortMessage28"}));
  EXPECT_EQ(listener.ChunkBytes(), (Bytes{'z', 'z'}));
  EXPECT_TRUE(receiver.DecryptionActive());
  EXPECT_EQ(cipher->Decrypted(), 3u + 3u) << "exactly the bytes after the notice";
}

TEST_F(PacketReceiverTest, DecryptionSwitchedOffMidBlockLeavesTheBytesAfterTheNoticePlain) {
  auto cipher = std::make_shared<TestCipher>();
  PeerStream peer(cipher->Peer());
  peer.Switch(1).Add(Chunk(4, 'a')).Switch(0).Add(Chunk(2, 'b')).Add({0x00, 0x01, 0x0D});
  receiver.SetCipher(cipher);
  // The second block begins with decryption on and switches it off inside.
  const Bytes& bytes = peer.bytes();
  // The first five bytes are exactly the plain notice. The other 16 hold 10 encrypted bytes and 6
  // plain ones, so decrypting the whole second block would count 16 and garble the last two
  // frames.
  Feed(Bytes(bytes.begin(), bytes.begin() + 5));
  Feed(Bytes(bytes.begin() + 5, bytes.end()));
  EXPECT_EQ(listener.Operations(), (std::vector<std::string>{"OnShortMessage09", "OnChunkData", "OnShortMessage09",
                                                             "OnChunkData", "OnShortMessage07"}));
  EXPECT_EQ(listener.ChunkBytes(), (Bytes{'a', 'a', 'a', 'a', 'b', 'b'}));
  EXPECT_FALSE(receiver.DecryptionActive());
  EXPECT_EQ(cipher->Decrypted(), 5u + 5u) << "the chunk and the switching notice only";
}

TEST_F(PacketReceiverTest, EncryptedStreamSplitAnywhereGivesTheSameMessages) {
  auto cipher = std::make_shared<TestCipher>();
  PeerStream peer(cipher->Peer());
  const Bytes mixed = MixedStream();
  peer.Add(mixed).Switch(1).Add(mixed).Switch(0).Add(Chunk(9, 'p')).Switch(1).Add(mixed);
  const Bytes& stream = peer.bytes();

  auto parse = [&](const std::vector<std::size_t>& cuts) {
    // A new cipher for each parse, because decrypting moves the keystream on and a used one would
    // start at the wrong place.
    return Normalized(ParseSplit(stream, cuts, std::make_shared<TestCipher>()));
  };
  const auto whole = parse({});
  const auto plain = Normalized(ParseSplit(mixed, {}));
  // The notices and the single chunk keep the copies apart, so no chunks join at a seam: 3 * 13 +
  // 4 = 43 calls.
  ASSERT_EQ(whole.size(), 3 * plain.size() + 4) << "three copies, one chunk and three notices";
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), whole.end() - static_cast<std::ptrdiff_t>(plain.size())))
      << "bytes after switching off and on again decrypt with the keystream where it left off";
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    ASSERT_EQ(parse({cut}), whole);
  }
}

// The first block ends with the notice, so decryption is already on when the second begins and its
// 4 + 3 bytes are all encrypted.
TEST_F(PacketReceiverTest, LaterBlocksAreDecryptedWhole) {
  auto cipher = std::make_shared<TestCipher>();
  PeerStream peer(cipher->Peer());
  peer.Switch(1).Add(Chunk(3, 'q')).Add({0x00, 0x01, 0x0D});
  receiver.SetCipher(cipher);
  const Bytes& bytes = peer.bytes();
  Feed(Bytes(bytes.begin(), bytes.begin() + 5));
  Feed(Bytes(bytes.begin() + 5, bytes.end()));
  EXPECT_EQ(listener.Operations(), (std::vector<std::string>{"OnShortMessage09", "OnChunkData", "OnShortMessage07"}));
  EXPECT_EQ(listener.ChunkBytes(), (Bytes{'q', 'q', 'q'}));
}

// The notice still sets the decryption state, but with no cipher the following bytes are parsed
// unchanged.
TEST_F(PacketReceiverTest, DecryptionWithoutCipherParsesBytesAsReceived) {
  Feed(Concat({Notice(1), Chunk(2, 'k'), {0x00, 0x01, 0x0D}}));
  EXPECT_TRUE(receiver.DecryptionActive());
  EXPECT_EQ(listener.ChunkBytes(), (Bytes{'k', 'k'}));
  EXPECT_EQ(listener.Operations().back(), "OnShortMessage07");
}

}  // namespace
}  // namespace korvi
