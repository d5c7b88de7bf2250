/*
 * Checks the input controller by attaching a capturing stream and comparing the bytes that arrive.
 * No compressing stream sits between them, so the expected values are the plain 11-byte messages.
 * The tests go from single message layouts through stream attachment and mode changes to logging,
 * write failures and concurrent use. A last test covers the key record type, which needs no
 * controller.
 */
#include "remotecontrol/input/InputController.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "remotecontrol/input/KeyDescriptor.h"
#include "testsupport/CaptureStream.h"
#include "testsupport/HexBytes.h"
#include "testsupport/RecordingLogSink.h"

namespace korvi {
namespace {

// The stream is attached in the constructor body, when both members exist. Each test builds its
// own pair, so captured bytes never carry over.
struct Attached {
  InputController controller;
  std::shared_ptr<CaptureStream> stream = std::make_shared<CaptureStream>();
  Attached() { controller.AttachStream(stream); }
};

TEST(InputControllerTest, KeyUpWritesTheElevenByteKeyMessage) {
  Attached a;
  a.controller.KeyUp(0x41, 1, 0x1E);
  // Type 11, length 8 as 08 00, key 41, released flag 80, scan code 1E 00, then four zero bytes.
  // The extra value 1 passed above appears nowhere.
  EXPECT_EQ(a.stream->Written(), HexBytes("11 08 00 41 80 1E 00 00 00 00 00"));
  EXPECT_EQ(a.stream->WriteCalls(), 1u);
  EXPECT_EQ(a.stream->FlushCount(), 1);
}

TEST(InputControllerTest, KeyDownDiffersOnlyInTheFlagsByte) {
  Attached a;
  a.controller.KeyDown(0x41, 1, 0x1E);
  EXPECT_EQ(a.stream->Written(), HexBytes("11 08 00 41 00 1E 00 00 00 00 00"));
}

TEST(InputControllerTest, ExtendedScanCodeTravelsAsSixteenBits) {
  Attached a;
  a.controller.KeyDown(0x2E, 0, 0x153);  // E0-prefixed 0x53 as the key tables give it
  // The scan code 0x153 goes low byte first, as 53 01.
  EXPECT_EQ(a.stream->Written(), HexBytes("11 08 00 2E 00 53 01 00 00 00 00"));
}

TEST(InputControllerTest, WheelWritesTheDeltaWithoutMove) {
  Attached a;
  a.controller.Wheel(0, {10, 20}, -120);
  // Flags 0x0800 travel as 00 08, the position as 0A 00 and 14 00, and -120 as 88 FF, the low 16
  // bits of its two's complement form.
  EXPECT_EQ(a.stream->Written(), HexBytes("12 08 00 00 08 0A 00 14 00 88 FF"));
}

TEST(InputControllerTest, EachPointerOperationSendsItsFlags) {
  using Call = std::function<void(InputController&, PointerPosition)>;
  struct Case {
    const char* name;
    Call call;
    uint16_t flags;
  };
  // Presses and releases of the three standard buttons include the move bit, so left down is 2 + 1
  // = 3. The extra buttons send their flag alone, so 128 stays 128.
  const Case cases[] = {
      {"move", [](InputController& c, PointerPosition p) { c.MovePointer(7, p); }, 1},
      {"left down", [](InputController& c, PointerPosition p) { c.LeftButtonDown(7, p); }, 3},
      {"left up", [](InputController& c, PointerPosition p) { c.LeftButtonUp(7, p); }, 5},
      {"right down", [](InputController& c, PointerPosition p) { c.RightButtonDown(7, p); }, 9},
      {"right up", [](InputController& c, PointerPosition p) { c.RightButtonUp(7, p); }, 17},
      {"middle down", [](InputController& c, PointerPosition p) { c.MiddleButtonDown(7, p); }, 33},
      {"middle up", [](InputController& c, PointerPosition p) { c.MiddleButtonUp(7, p); }, 65},
      {"extra 1 down", [](InputController& c, PointerPosition p) { c.ExtraButtonDown(7, 1, p); }, 128},
      {"extra 1 up", [](InputController& c, PointerPosition p) { c.ExtraButtonUp(7, 1, p); }, 256},
      {"extra 2 down", [](InputController& c, PointerPosition p) { c.ExtraButtonDown(7, 2, p); }, 512},
      {"extra 2 up", [](InputController& c, PointerPosition p) { c.ExtraButtonUp(7, 2, p); }, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Attached a;
    c.call(a.controller, {0x1234, 0x0567});
    // The coordinates have two different bytes each, so a swapped byte order or swapped axes would
    // show.
    std::vector<uint8_t> expected = {0x12, 0x08, 0x00, static_cast<uint8_t>(c.flags & 0xFF),
                                     static_cast<uint8_t>(c.flags >> 8), 0x34, 0x12, 0x67, 0x05, 0x00, 0x00};
    EXPECT_EQ(a.stream->Written(), expected);
  }
}

TEST(InputControllerTest, CoordinatesAreCutToTheirLowSixteenBits) {
  Attached a;
  a.controller.MovePointer(0, {65536 + 3, -1});
  // 65539 is 0x10003, which leaves 03 00; -1 leaves FF FF.
  EXPECT_EQ(a.stream->Written(), HexBytes("12 08 00 01 00 03 00 FF FF 00 00"));
}

TEST(InputControllerTest, NothingIsWrittenBeforeAStreamIsAttached) {
  InputController controller;
  controller.SetMode(0);  // no writer yet: nothing to install
  controller.KeyDown(0x41, 0, 0x1E);
  controller.MovePointer(0, {1, 2});
  auto stream = std::make_shared<CaptureStream>();
  controller.AttachStream(stream);
  // Input sent before the attachment is dropped, not queued for the new stream.
  EXPECT_TRUE(stream->Written().empty());
}

TEST(InputControllerTest, DetachingTheStreamSilencesInputUntilTheNextMode) {
  Attached a;
  a.controller.AttachStream(nullptr);
  a.controller.KeyDown(0x41, 0, 0x1E);
  EXPECT_TRUE(a.stream->Written().empty());
  // The writer is kept: a new mode writes to the same stream again.
  a.controller.SetMode(1);
  a.controller.KeyDown(0x41, 0, 0x1E);
  EXPECT_EQ(a.stream->Written().size(), 11u);
}

TEST(InputControllerTest, ModeTwoDiscardsInputUntilModeZeroOrOne) {
  Attached a;
  a.controller.SetMode(2);
  a.controller.KeyDown(0x41, 0, 0x1E);
  a.controller.LeftButtonDown(0, {1, 1});
  EXPECT_TRUE(a.stream->Written().empty());
  a.controller.SetMode(0);
  a.controller.KeyDown(0x41, 0, 0x1E);
  EXPECT_EQ(a.stream->Written().size(), 11u);
}

TEST(InputControllerTest, UnknownModeThrowsWithTheModeAndKeepsTheSink) {
  for (int32_t mode : {3, 4, -1, 1000}) {
    SCOPED_TRACE(mode);
    Attached a;
    // Starting from the discarding mode makes a wrongly replaced sink visible, since the key below
    // would then be written.
    a.controller.SetMode(2);
    try {
      a.controller.SetMode(mode);
      FAIL() << "mode accepted";
    } catch (const UnsupportedInputModeError& error) {
      EXPECT_EQ(error.Mode(), mode);
      EXPECT_NE(std::string(error.what()).find(std::to_string(mode)), std::string::npos);
    }
    // Still discarding: the failed change left mode 2's sink in place.
    a.controller.KeyDown(0x41, 0, 0x1E);
    EXPECT_TRUE(a.stream->Written().empty());
  }
}

// With no writer, even an unsupported mode number is accepted without an exception.
TEST(InputControllerTest, UnknownModeBeforeAnyStreamDoesNothing) {
  InputController controller;
  EXPECT_NO_THROW(controller.SetMode(3));
}

TEST(InputControllerTest, KeyValuesNeverReachTheLogAtAnyMask) {
  // Values that no other part of a log line can contain by chance.
  constexpr uint8_t kKey = 0xA7;       // 167
  constexpr int32_t kExtra = 9876543;
  constexpr uint16_t kScan = 0x1F3;    // 499
  // Each value is listed in decimal and in hex of both cases; 9876543, for instance, is 0x96b43f.
  const std::string forbidden[] = {"167", "a7", "A7", "9876543", "96b43f", "96B43F", "499", "1f3", "1F3"};
  for (uint64_t mask : {~uint64_t{0}, uint64_t{0x800000}, uint64_t{0}}) {
    SCOPED_TRACE(mask);
    testing::ScopedLogCapture capture(kLogDebug, mask);
    Attached a;
    a.controller.KeyDown(kKey, kExtra, kScan);
    a.controller.KeyUp(kKey, kExtra, kScan);
    const auto records = capture.Records();
    // An empty log would pass the search below without proving anything, so records are required
    // for the masks that are not zero.
    if (mask != 0) {
      EXPECT_FALSE(records.empty()) << "key sends should leave a trace";
    }
    for (const auto& record : records) {
      for (const auto& text : forbidden) {
        EXPECT_EQ(record.message.find(text), std::string::npos) << record.message;
      }
    }
  }
}

TEST(InputControllerTest, WriteFailurePassesToTheCaller) {
  Attached a;
  // The injected error must reach the caller with its own type, not be swallowed by the
  // controller.
  a.stream->FailWrites(std::make_exception_ptr(IoError("pipe broke")));
  EXPECT_THROW(a.controller.KeyDown(0x41, 0, 0x1E), IoError);
  // The next call goes through again.
  a.controller.KeyDown(0x41, 0, 0x1E);
  EXPECT_EQ(a.stream->Written().size(), 11u);
}

TEST(InputControllerTest, ModeChangesOnAnotherThreadNeverSplitAMessage) {
  // The receiver switches modes on its thread while the main thread types.
  Attached a;
  a.stream->SetTrickle(true);
  std::atomic<bool> done{false};
  std::jthread receiver([&] {
    int32_t mode = 0;
    while (!done.load()) {
      a.controller.SetMode(mode);
      // Cycles through 0, 1 and 2, so sending and discarding alternate while keys are typed.
      mode = (mode + 1) % 3;
    }
  });
  std::jthread attacher([&] {
    for (int i = 0; i < 200 && !done.load(); ++i) a.controller.AttachStream(a.stream);
  });
  // Key and scan code come from the same counter, so their low bytes agree: 300 gives key 0x2C and
  // scan code 0x012C.
  for (int i = 0; i < 2000; ++i) a.controller.KeyDown(static_cast<uint8_t>(i), 0, static_cast<uint16_t>(i));
  done.store(true);
  // Both threads must have finished before the captured bytes are examined.
  receiver.join();
  attacher.join();
  const auto written = a.stream->Written();
  // Keys typed during mode 2 vanish, so the total is unpredictable; only whole messages can be
  // required.
  ASSERT_EQ(written.size() % 11, 0u);
  for (std::size_t at = 0; at < written.size(); at += 11) {
    ASSERT_EQ(written[at], 0x11);
    ASSERT_EQ(written[at + 1], 0x08);
    ASSERT_EQ(written[at + 3], written[at + 5]) << "key and scan code of one message";
  }
}

TEST(KeyDescriptorTest, TakesFourValuesAndClassifiesTheCode) {
  const uint16_t values[] = {1, 2, 3, 4};
  const KeyDescriptor key(0xE012, 5, values);
  EXPECT_EQ(key.Value4, 4);
  EXPECT_TRUE(key.IsSpecialKey());
  EXPECT_FALSE(key.IsCharacter());
  EXPECT_TRUE(KeyDescriptor(0x41, 0, values).IsCharacter());
  // 0xE312 lies above the character range, yet its high byte 0xE3 is not a special-key prefix, so
  // it belongs to neither group.
  EXPECT_FALSE(KeyDescriptor(0xE312, 0, values).IsSpecialKey());
  const uint16_t three[] = {1, 2, 3};
  EXPECT_THROW(KeyDescriptor(0x41, 0, three), InvalidArgumentError);
}

}  // namespace
}  // namespace korvi
