/*
 * Checks the exact bytes PacketSender puts on its stream, and what it does when a record cannot be
 * built, the stream fails, threads compete or encryption starts. The fixture's sender writes to a
 * CaptureStream that keeps the bytes, counts flushes and notes its calls in a journal, and tests
 * compare these with frames spelled out in hex. Threaded tests take the captured bytes apart
 * again, with ClassifyFrame or a PacketReceiver, to show that no frame was broken up by another.
 * Encryption needs a cipher set before StartEncryption, whose notice goes out plain.
 */
#include "protocol/packets/PacketSender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/core/KorviError.h"
#include "protocol/wire/ChannelMessages.h"
#include "protocol/wire/FrameLayer.h"
#include "protocol/wire/HostOptionList.h"
#include "protocol/packets/PacketReceiver.h"
#include "protocol/packets/SendHold.h"
#include "testsupport/CaptureStream.h"
#include "testsupport/HexBytes.h"
#include "testsupport/MemoryDuplex.h"
#include "testsupport/RecordingLogSink.h"
#include "testsupport/RecordingPacketListener.h"
#include "testsupport/TestCipher.h"

namespace korvi {
namespace {

using Bytes = std::vector<uint8_t>;

// The fields are chosen so that their little-endian bytes run from 01 to 10 hex; a field written
// in the wrong byte order or place breaks the run.
const Guid kGuid{0x04030201, 0x0605, 0x0807, {9, 10, 11, 12, 13, 14, 15, 16}};

// The first flag of the sender permits encryption, the second asks for a flush after each message.
// Here encryption is permitted and the flush is off, so tests about flushing set up a sender with
// it on.
class PacketSenderTest : public ::testing::Test {
 protected:
  // Shared by the streams of a test, so that the order of writes and flushes across two streams
  // can be checked.
  std::shared_ptr<CaptureStream::Journal> journal = std::make_shared<CaptureStream::Journal>();
  std::shared_ptr<CaptureStream> stream = std::make_shared<CaptureStream>("first", journal);
  PacketSender sender{stream, true, false};
};

struct SendCase {
  const char* name;
  std::function<void(PacketSender&)> send;
  const char* bytes;
};

TEST_F(PacketSenderTest, EveryOperationWritesItsFrame) {
  // L counts the bytes after itself, and numbers are little-endian: SendUInt32A(1252) gives E4 04
  // 00 00, with L = 5 for the code and four bytes. Texts end in a zero byte that L includes, so an
  // empty SendTextB has L = 2. SendValuesAndWords is given five words but writes the first four.
  // SendTextAndGuid writes the guid before the text, against the order of its arguments.
  // SendChannelFlag sends its flag as one byte, SendChannelFlagAndValues as four.
  const SendCase cases[] = {
      {"SendChannelOpen", [](PacketSender& s) { s.SendChannelOpen(2, ChannelEncoding::Zlib, 9); },
       "F9 08 03 02 02 00 09 00 00 00"},
      {"SendCode20", [](PacketSender& s) { s.SendCode20(); }, "00 01 14"},
      {"SendCode78", [](PacketSender& s) { s.SendCode78(); }, "00 01 4E"},
      {"SendCode13", [](PacketSender& s) { s.SendCode13(); }, "00 01 0D"},
      {"SendTwoByteFB", [](PacketSender& s) { s.SendTwoByteFB(7); }, "FB 07"},
      {"SendTwoByteFD", [](PacketSender& s) { s.SendTwoByteFD(7); }, "FD 07"},
      {"SendTwoByteFF", [](PacketSender& s) { s.SendTwoByteFF(9); }, "FF 09"},
      {"SendFiveByte", [](PacketSender& s) { s.SendFiveByte(1); }, "FE 01 00 00 00"},
      {"SendFiveByte unsigned", [](PacketSender& s) { s.SendFiveByte(0xFFFFFFFEu); }, "FE FE FF FF FF"},
      {"SendSwitch5", [](PacketSender& s) { s.SendSwitch5(true); }, "F9 06 81 01 05 01 00 01"},
      {"SendSwitch7", [](PacketSender& s) { s.SendSwitch7(false); }, "F9 06 81 01 07 01 00 00"},
      {"SendFlagCode7", [](PacketSender& s) { s.SendFlagCode7(true); }, "00 03 07 01 00"},
      {"SendFlagCode8", [](PacketSender& s) { s.SendFlagCode8(false); }, "00 03 08 00 00"},
      {"SendShortValue", [](PacketSender& s) { s.SendShortValue(9); }, "00 03 40 09 00"},
      {"SendHostOptions", [](PacketSender& s) { s.SendHostOptions(std::vector<HostOptionEntry>{{32, {3}}}); },
       "00 05 81 20 00 01 03"},
      {"SendChannelNotice1", [](PacketSender& s) { s.SendChannelNotice1(16); }, "F9 02 85 10"},
      {"SendChannelNotice2", [](PacketSender& s) { s.SendChannelNotice2(16); }, "F9 02 02 10"},
      {"SendChannelNotice3", [](PacketSender& s) { s.SendChannelNotice3(2); }, "F9 02 86 02"},
      {"SendChannelValue", [](PacketSender& s) { s.SendChannelValue(1, 130); }, "F9 04 01 01 82 00"},
      {"SendChannelOneValue", [](PacketSender& s) { s.SendChannelOneValue(5); }, "F9 04 04 01 05 00"},
      {"SendChannelFlag", [](PacketSender& s) { s.SendChannelFlag(2, true); }, "F9 03 84 02 01"},
      {"SendChannelText", [](PacketSender& s) { s.SendChannelText(2, 5, 6, "abc"); },
       "F9 0C 40 02 05 00 00 00 06 00 61 62 63 00"},
      {"SendChannelGuid", [](PacketSender& s) { s.SendChannelGuid(2, kGuid); },
       "F9 12 A1 02 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"},
      {"SendChannelFlagAndValues",
       [](PacketSender& s) { s.SendChannelFlagAndValues(2, true, {1, 2, 3, 4, 5, 6}); },
       "F9 1E 88 02 01 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06 00 00 00"},
      {"SendUInt32A", [](PacketSender& s) { s.SendUInt32A(1252); }, "00 05 05 E4 04 00 00"},
      {"SendUInt32B", [](PacketSender& s) { s.SendUInt32B(1); }, "00 05 06 01 00 00 00"},
      {"SendUInt32C", [](PacketSender& s) { s.SendUInt32C(1); }, "00 05 0F 01 00 00 00"},
      {"SendUInt32D", [](PacketSender& s) { s.SendUInt32D(0xFFFFFFFFu); }, "00 05 42 FF FF FF FF"},
      {"SendInt32", [](PacketSender& s) { s.SendInt32(-2); }, "00 05 46 FE FF FF FF"},
      {"SendTextA", [](PacketSender& s) { s.SendTextA("a"); }, "00 03 09 61 00"},
      {"SendTextB", [](PacketSender& s) { s.SendTextB("abc"); }, "00 05 0A 61 62 63 00"},
      {"SendTextB empty", [](PacketSender& s) { s.SendTextB(""); }, "00 02 0A 00"},
      {"SendTextC", [](PacketSender& s) { s.SendTextC("a"); }, "00 03 0C 61 00"},
      {"SendTextD", [](PacketSender& s) { s.SendTextD("a"); }, "00 03 0E 61 00"},
      {"SendTextE", [](PacketSender& s) { s.SendTextE("a"); }, "00 03 47 61 00"},
      {"SendCode21Text", [](PacketSender& s) { s.SendCode21Text("a"); }, "00 03 15 61 00"},
      {"SendValueAndText", [](PacketSender& s) { s.SendValueAndText(1, "a"); }, "00 05 03 01 00 61 00"},
      {"SendValuesAndWords", [](PacketSender& s) { s.SendValuesAndWords(1, 2, std::vector<uint16_t>{3, 4, 5, 6, 7}); },
       "00 0D 45 01 00 02 00 03 00 04 00 05 00 06 00"},
      {"SendTextAndGuid", [](PacketSender& s) { s.SendTextAndGuid("a", kGuid); },
       "00 13 02 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 61 00"},
  };
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The sender and stream serve all cases, so the bytes of the last one must go before the next
    // comparison.
    stream->ClearWritten();
    c.send(sender);
    EXPECT_EQ(stream->Written(), HexBytes(c.bytes));
  }
}

// With "b" the frame has 41 bytes, L = 39. Without it the frame is two bytes shorter, so not even
// a terminator is sent; an empty second text would have left one zero byte.
TEST_F(PacketSenderTest, SessionIdentityCarriesTheSecondTextOnlyWhenGiven) {
  sender.SendSessionIdentity("a", kGuid, Guid{}, std::string_view("b"));
  Bytes withSecond = stream->Written();
  ASSERT_EQ(withSecond.size(), 41u);
  EXPECT_EQ(withSecond[1], 39);
  EXPECT_EQ(Bytes(withSecond.end() - 4, withSecond.end()), HexBytes("61 00 62 00"));

  stream->ClearWritten();
  sender.SendSessionIdentity("a", kGuid, Guid{}, std::nullopt);
  Bytes withoutSecond = stream->Written();
  ASSERT_EQ(withoutSecond.size(), 39u);
  EXPECT_EQ(Bytes(withoutSecond.end() - 2, withoutSecond.end()), HexBytes("61 00"));
}

TEST_F(PacketSenderTest, WordListCarriesTheFixedValuesAndName) {
  const uint16_t item = 32;
  sender.SendWordList(std::span<const uint16_t>(&item, 1));
  const Bytes frame = stream->Written();
  // The frame has this size even for one item: the items start at offset 25, and 25 + 112 * 2 =
  // 249 leaves room for 112 of them. L is F7, or 247, the size without the two header bytes.
  ASSERT_EQ(frame.size(), 249u);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 7), HexBytes("00 F7 01 0A 00 08 00"));
  EXPECT_EQ(ShortRecord1::Decode(frame).name, message_codes::kWordListName);
  EXPECT_EQ(Bytes(frame.begin() + 23, frame.begin() + 27), HexBytes("02 00 20 00"));
}

TEST_F(PacketSenderTest, RecordsThatCannotBeBuiltThrowAndWriteNothing) {
  // One more than the 112 items the word list frame has room for.
  const std::vector<uint16_t> items113(113, 1);
  // SendValuesAndWords needs at least four words, as it writes exactly that many.
  const std::vector<uint16_t> threeWords = {1, 2, 3};
  // The terminator counts towards the 64 bytes, so 63 characters are the most that fit.
  const std::string text64(64, 'x');
  // Code, 254 characters and terminator make 256, more than the length byte can hold; 253
  // characters would give 255.
  const std::string text254(254, 'x');
  // The length byte would allow this one, as 1 + 1 + 4 + 2 + 240 + 1 = 249, so the refusal comes
  // from the smaller limit of the text area itself.
  const std::string text240(240, 'x');
  // Chunks hold 1 to 240 bytes because the length is also the first byte of the frame: 0 would
  // start a short message, and 241 is F1, another frame kind.
  const Bytes noBytes;
  const Bytes bytes241(241, 1);
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"113 items", [&] { sender.SendWordList(items113); }},
      {"three words", [&] { sender.SendValuesAndWords(1, 2, threeWords); }},
      {"text over its 64-byte area", [&] { sender.SendTextB(text64); }},
      {"text over 253 bytes", [&] { sender.SendCode21Text(text254); }},
      {"channel text over its area", [&] { sender.SendChannelText(2, 0, 0, text240); }},
      {"empty chunk", [&] { sender.WriteChunk(noBytes); }},
      {"chunk of 241 bytes", [&] { sender.WriteChunk(bytes241); }},
  };
  for (const auto& [name, send] : cases) {
    SCOPED_TRACE(name);
    // A record that cannot be built is an error of the caller and is thrown, unlike the stream
    // failures that Send swallows further down.
    EXPECT_THROW(send(), InvalidArgumentError);
    EXPECT_TRUE(stream->Written().empty());
  }
  sender.SendCode20();
  EXPECT_EQ(stream->Written(), HexBytes("00 01 14")) << "the gate is free after a refused record";
}

TEST_F(PacketSenderTest, ChunkIsItsLengthByteAndPayloadWithoutFlush) {
  // The flush flag is on here, which shows that it applies to messages and not to chunks.
  PacketSender flushing(stream, true, true);
  Bytes payload(240);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
  flushing.WriteChunk(payload);
  Bytes expected = {0xF0};
  expected.insert(expected.end(), payload.begin(), payload.end());
  EXPECT_EQ(stream->Written(), expected);
  EXPECT_EQ(stream->FlushCount(), 0);
}

// The notice 00 03 07 01 00 must be readable as it stands, since the peer starts to decrypt at the
// byte after it. From there on, chunks and messages draw on one keystream in the order they are
// written.
TEST_F(PacketSenderTest, EncryptionStartsAfterItsPlainNotice) {
  auto cipher = std::make_shared<TestCipher>();
  sender.SetCipher(cipher);
  sender.SendCode20();
  sender.StartEncryption();
  EXPECT_TRUE(sender.EncryptionActive());
  EXPECT_EQ(stream->Written(), HexBytes("00 01 14 00 03 07 01 00"));

  stream->ClearWritten();
  const Bytes payload(240, 0x5A);
  sender.WriteChunk(payload);
  sender.SendCode13();
  Bytes wire = stream->Written();
  ASSERT_EQ(wire.size(), 241u + 3u);
  // All 244 bytes are decrypted in one go, so a length byte encrypted after its payload, or a
  // keystream restarted for the next frame, would not give the expected bytes.
  cipher->Peer()->DecryptBlock(wire);
  Bytes expected = {0xF0};
  expected.insert(expected.end(), payload.begin(), payload.end());
  expected.insert(expected.end(), {0x00, 0x01, 0x0D});
  EXPECT_EQ(wire, expected) << "length byte first, then the payload, then the next frame, as one keystream";
}

// StartEncryption does nothing without a cipher, without permission, or after a swap that
// withdraws the permission. It must not write its notice either, or the peer would start to
// decrypt plain bytes.
TEST_F(PacketSenderTest, EncryptionStaysOffWithoutCipherOrPermission) {
  sender.StartEncryption();
  EXPECT_FALSE(sender.EncryptionActive());

  PacketSender notAllowed(stream, false, false);
  notAllowed.SetCipher(std::make_shared<TestCipher>());
  notAllowed.StartEncryption();
  EXPECT_FALSE(notAllowed.EncryptionActive());
  EXPECT_TRUE(stream->Written().empty());

  // After an in-place upgrade the cipher is no longer allowed.
  sender.SetCipher(std::make_shared<TestCipher>());
  sender.SwapStream(stream, false, false);
  sender.StartEncryption();
  EXPECT_FALSE(sender.EncryptionActive());
  EXPECT_TRUE(stream->Written().empty());
}

// The swap also turns on flushing. The message is written and both streams are flushed, the new
// one first, so bytes it passes on to the previous stream while flushing would still go out. The
// chunk is only written, four bytes with its length, and waits for the explicit Flush.
TEST_F(PacketSenderTest, AfterSwapSendFlushesTheNewStreamThenThePrevious) {
  auto second = std::make_shared<CaptureStream>("second", journal);
  sender.SwapStream(second, false, true);
  sender.SendCode20();
  const Bytes chunk = {1, 2, 3};
  sender.WriteChunk(chunk);
  sender.Flush();
  EXPECT_EQ(*journal, (CaptureStream::Journal{"second write 3", "second flush", "first flush", "second write 4",
                                              "second flush", "first flush"}));
  EXPECT_TRUE(stream->Written().empty());
  EXPECT_EQ(second->Written(), HexBytes("00 01 14 03 01 02 03"));
}

// Sending without a stream must return quietly, even with the flush flag on; reaching the end
// without a crash or an exception is the whole check.
TEST_F(PacketSenderTest, NullStreamIsSkipped) {
  PacketSender detached(nullptr, true, true);
  detached.SendCode20();
  const Bytes chunk = {1};
  detached.WriteChunk(chunk);
  detached.Flush();
  SUCCEED();
}

// An exception_ptr lets one table hold errors of unrelated types and keeps the type of each when
// it is thrown.
struct FailureCase {
  const char* name;
  std::exception_ptr error;
  bool logged;  // by Send; SendChecked throws exactly these
};

std::vector<FailureCase> FailureCases() {
  return {
      {"closed stream", std::make_exception_ptr(ObjectClosedError("closed")), false},
      {"broken stream", std::make_exception_ptr(IoError("broken")), false},
      {"other failure", std::make_exception_ptr(KorviError("refused")), true},
      {"time-out", std::make_exception_ptr(TimeoutError("slow")), true},
      {"foreign exception", std::make_exception_ptr(std::runtime_error("odd")), true},
  };
}

// A broken or closed stream is passed over in silence, and other failures are logged, but in no
// case does Send throw.
TEST_F(PacketSenderTest, FailedSendIsSwallowedAndTheGateIsFreeAgain) {
  for (const FailureCase& c : FailureCases()) {
    SCOPED_TRACE(c.name);
    testing::ScopedLogCapture capture(kLogError);
    stream->ClearWritten();
    // Fails the next write only; the second SendCode20 below has to succeed.
    stream->FailWrites(c.error);
    EXPECT_NO_THROW(sender.SendCode20());
    std::size_t errors = 0;
    // The comparison adds 0 or 1 per record. A logged failure has to leave two such records, a
    // quiet one none.
    for (const auto& record : capture.Records()) errors += record.kind == "Error" || record.kind == "Exception";
    EXPECT_EQ(errors, c.logged ? 2u : 0u);
    // This call would block if the failed send had kept the gate.
    sender.SendCode20();
    EXPECT_EQ(stream->Written(), HexBytes("00 01 14"));
  }
}

TEST_F(PacketSenderTest, FailedFlushAfterWriteIsSwallowed) {
  PacketSender flushing(stream, true, true);
  stream->FailFlushes(std::make_exception_ptr(KorviError("flush refused")));
  EXPECT_NO_THROW(flushing.SendCode20());
  flushing.SendCode20();
  // The failed flush is not counted and its error is used up, so the one flush counted here is
  // that of the second message.
  EXPECT_EQ(stream->FlushCount(), 1);
}

// SendCode13 and SendCode78 are used because their callers are told of failures. The same two
// quiet kinds as in Send are still swallowed, and the rest are thrown.
TEST_F(PacketSenderTest, CheckedSendThrowsAllButTheQuietFailures) {
  for (const FailureCase& c : FailureCases()) {
    SCOPED_TRACE(c.name);
    stream->ClearWritten();
    stream->FailWrites(c.error);
    if (c.logged) {
      EXPECT_ANY_THROW(sender.SendCode13());
    } else {
      EXPECT_NO_THROW(sender.SendCode13());
    }
    sender.SendCode78();
    EXPECT_EQ(stream->Written(), HexBytes("00 01 4E"));
  }
}

// WriteChunk and Flush make no exception for the quiet kinds: IoError and ObjectClosedError, which
// both ways of sending a message swallow, are thrown here. The gate is free afterwards as well.
TEST_F(PacketSenderTest, ChunkAndFlushFailuresReachTheCaller) {
  const Bytes chunk = {7};
  stream->FailWrites(std::make_exception_ptr(IoError("broken")));
  EXPECT_THROW(sender.WriteChunk(chunk), IoError);
  stream->FailFlushes(std::make_exception_ptr(ObjectClosedError("closed")));
  EXPECT_THROW(sender.Flush(), ObjectClosedError);
  sender.WriteChunk(chunk);
  EXPECT_EQ(stream->Written(), HexBytes("01 07"));
}

// Splits the written bytes into frames, failing on any byte that cannot start one.
std::vector<Bytes> Frames(const Bytes& wire) {
  std::vector<Bytes> frames;
  for (std::size_t p = 0; p < wire.size();) {
    const FrameClass frame = ClassifyFrame(std::span<const uint8_t>(wire).subspan(p));
    // EXPECT is used because ASSERT would need a function returning void. The break then stops at
    // a frame that is not complete, as its size cannot be relied on to move p forward.
    EXPECT_EQ(frame.status, FrameStatus::Complete) << "at " << p;
    if (frame.status != FrameStatus::Complete) break;
    frames.emplace_back(wire.begin() + static_cast<std::ptrdiff_t>(p),
                        wire.begin() + static_cast<std::ptrdiff_t>(p + frame.size));
    p += frame.size;
  }
  return frames;
}

// Each thread writes chunks and texts of its own letter, so a frame holding more than one letter,
// or one that cannot be classified, shows that two writes were mixed.
TEST_F(PacketSenderTest, ConcurrentSendersNeverInterleaveFrames) {
  stream->SetTrickle(true);
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      const Bytes payload(240, static_cast<uint8_t>('a' + t));
      const std::string text(30, static_cast<char>('a' + t));
      for (int i = 0; i < kRounds; ++i) {
        sender.WriteChunk(payload);
        sender.SendTextA(text);
      }
    });
  }
  // Destroying the jthreads joins them, so every write is over before the stream is read.
  threads.clear();
  const auto frames = Frames(stream->Written());
  // Two frames per round from 4 threads with 40 rounds each make 320.
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(2 * kThreads * kRounds));
  for (const Bytes& frame : frames) {
    // A first byte of 240 is a full chunk, whose bytes must all equal the first one. The texts
    // start with 0 and have 2 + 1 + 30 + 1 = 34 bytes, with the first letter at index 3.
    if (frame[0] == 240) {
      EXPECT_EQ(Bytes(frame.begin() + 1, frame.end()), Bytes(240, frame[1]));
    } else {
      ASSERT_EQ(frame.size(), 34u);
      EXPECT_EQ(ShortRecord9::Decode(frame).text, std::string(30, static_cast<char>(frame[3])));
    }
  }
}

// The switch must fall between two chunks. A chunk encrypted in part, or written plain after the
// notice, would come out of the peer's receiver as wrong frames or mixed letters.
TEST_F(PacketSenderTest, ChunksWrittenWhileEncryptionStartsAreNeverHalfPlain) {
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    auto wire = std::make_shared<CaptureStream>();
    wire->SetTrickle(true);
    auto cipher = std::make_shared<TestCipher>();
    PacketSender racing(wire, true, false);
    racing.SetCipher(cipher);
    std::atomic<int> sent{0};
    std::vector<std::jthread> writers;
    for (int t = 0; t < 3; ++t) {
      // The letter index is captured by value since the loop variable changes while the thread
      // runs.
      writers.emplace_back([&, t](std::stop_token stop) {
        const Bytes payload(240, static_cast<uint8_t>('a' + t));
        while (!stop.stop_requested()) {
          racing.WriteChunk(payload);
          ++sent;
        }
      });
    }
    while (sent.load() < 3) std::this_thread::yield();
    // By now at least three chunks have gone out plain, so the notice lands among running writers
    // and not at the start of the stream.
    racing.StartEncryption();
    // Each of the three writers may have written one plain chunk that it has not counted yet. Of
    // the next six counted, at least three were therefore written after the switch.
    const int atStart = sent.load();
    while (sent.load() < atStart + 6) std::this_thread::yield();
    // The destructor of a jthread requests a stop and then joins, which ends the loops before the
    // bytes are read.
    writers.clear();

    // The peer decrypts from the byte after the notice on.
    RecordingPacketListener peer;
    PacketReceiver receiver(peer);
    receiver.SetCipher(cipher->Peer());
    // A copy, because Process needs writable bytes.
    Bytes bytes = wire->Written();
    ASSERT_NO_THROW(receiver.Process(bytes));
    int notices = 0;
    for (const auto& call : peer.Calls()) {
      if (call.operation == "OnShortMessage09") {
        ++notices;
        continue;
      }
      ASSERT_EQ(call.operation, "OnChunkData");
      // The receiver joins whole chunks that follow each other in a block, so one call can carry
      // many. They are checked in slices of 240, each filled with a single letter.
      ASSERT_EQ(call.data.size() % 240, 0u);
      for (std::size_t i = 0; i < call.data.size(); i += 240)
        ASSERT_EQ(Bytes(call.data.begin() + i, call.data.begin() + i + 240), Bytes(240, call.data[i]));
    }
    EXPECT_EQ(notices, 1);
  }
}

// While an in-place handshake holds the senders, every gated operation of
// another thread waits for the release; the holder's own answer goes out.
TEST_F(PacketSenderTest, WhileHeldOtherThreadsWaitAndTheHoldersAnswerGoesOut) {
  // Each case runs with its own stream, hold and sender, because StartEncryption changes the
  // sender for good and the flushes are counted from zero.
  struct Case {
    const char* name;
    std::function<void(PacketSender&)> operation;
    const char* bytes;  // what the operation writes after the answer
    int32_t flushes;
  };
  const Case cases[] = {
      {"Send", [](PacketSender& s) { s.SendCode20(); }, "00 01 14", 0},
      {"SendChecked", [](PacketSender& s) { s.SendCode13(); }, "00 01 0D", 0},
      {"WriteChunk", [](PacketSender& s) { s.WriteChunk(HexBytes("AA BB")); }, "02 AA BB", 0},
      {"Flush", [](PacketSender& s) { s.Flush(); }, "", 1},
      {"StartEncryption", [](PacketSender& s) { s.StartEncryption(); }, "00 03 07 01 00", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto wire = std::make_shared<CaptureStream>();
    auto hold = std::make_shared<SendHold>();
    // The flush flag is off, so the one flush expected in the Flush case can only come from the
    // operation itself.
    PacketSender held(wire, true, false, hold);
    held.SetCipher(std::make_shared<TestCipher>());
    // Taken by this thread, which makes it the holder: its SendCode78 below passes while the other
    // thread has to wait.
    hold->Hold();
    std::atomic<bool> done{false};
    std::thread other([&] {
      c.operation(held);
      done = true;
    });
    // Gives the other thread time to reach the gate before the check that it has not finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done.load()) << "another thread's send waits while the hold is on";
    held.SendCode78();
    EXPECT_EQ(wire->Written(), HexBytes("00 01 4E")) << "the holder's answer is not held";
    hold->Release();
    // The operation has to be over before its bytes and flushes are compared; they come after the
    // answer, although the call may have started earlier.
    other.join();
    EXPECT_EQ(wire->Written(), HexBytes(std::string("00 01 4E ") + c.bytes));
    EXPECT_EQ(wire->FlushCount(), c.flushes);
  }
}

// 600 bytes become chunks of 240, 240 and 120. With three length bytes that makes 603, which must
// reach the stream in a single write. An empty payload makes no write at all, as a chunk of length
// 0 does not exist.
TEST_F(PacketSenderTest, ManyChunksGoOutFramedAsOneByOneInOneWrite) {
  Bytes payload(600);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
  sender.WriteChunks(payload);
  Bytes expected;
  for (std::size_t at = 0; at < payload.size(); at += 240) {
    const std::size_t n = std::min<std::size_t>(240, payload.size() - at);
    expected.push_back(static_cast<uint8_t>(n));
    expected.insert(expected.end(), payload.begin() + std::ptrdiff_t(at), payload.begin() + std::ptrdiff_t(at + n));
  }
  EXPECT_EQ(stream->Written(), expected) << "the same frames as three WriteChunk calls";
  EXPECT_EQ(*journal, (CaptureStream::Journal{"first write 603"})) << "one write of the stream";
  sender.WriteChunks({});
  EXPECT_EQ(journal->size(), 1u) << "nothing for no bytes";
}

// Runs sender and receiver against each other over a pipe in memory, so both must agree on the
// frames and on the byte where encryption begins.
TEST(PacketSenderDuplexTest, PeerReceiverReadsWhatTheSenderWroteAcrossTheEncryptionSwitch) {
  MemoryDuplex duplex = MakeMemoryDuplex();
  auto cipher = std::make_shared<TestCipher>();
  PacketSender sender(duplex.local, true, true);
  sender.SetCipher(cipher);
  sender.SendShortValue(10);
  sender.StartEncryption();
  const Bytes payload(100, 0x42);
  sender.WriteChunk(payload);
  // Goes out as chunks of 240 and 60 bytes, both encrypted like the one before.
  sender.WriteChunks(Bytes(300, 0x43));
  sender.SendChannelOpen(2, ChannelEncoding::Zlib, 9);
  // Closing ends the stream for the remote side, so that Read returns 0 once all is read and the
  // loop below stops.
  duplex.local->Close();

  RecordingPacketListener peer;
  PacketReceiver receiver(peer);
  receiver.SetCipher(cipher->Peer());
  Bytes block(7);  // small blocks: the switch and the frames fall across them
  while (const std::size_t n = duplex.remote->Read(block)) receiver.Process(std::span<uint8_t>(block.data(), n));

  // None of the chunks of 100, 240 and 60 bytes fits into a block of 7, so each is delivered by
  // itself and there are three calls.
  EXPECT_EQ(peer.Operations(),
            (std::vector<std::string>{"OnShortMessage06", "OnShortMessage09", "OnChunkData", "OnChunkData",
                                      "OnChunkData", "OnChannelMessage3"}));
  Bytes chunkBytes = payload;
  chunkBytes.insert(chunkBytes.end(), 300, 0x43);
  EXPECT_EQ(peer.ChunkBytes(), chunkBytes);
  const auto open = peer.Calls().back().As<ChannelOpenMessage>();
  EXPECT_EQ(open.encoding, ChannelEncoding::Zlib);
  EXPECT_EQ(open.parameter, 9);
  // The three are the short value, the encryption notice and the channel open message.
  EXPECT_EQ(duplex.local->FlushCount(), 3) << "each message flushed, the chunks not";
}

}  // namespace
}  // namespace korvi
