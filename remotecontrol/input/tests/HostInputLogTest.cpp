// The viewer's input as the test host reads it: the same table on both sides,
// however the compressed bytes are cut on the way.
#include "testsupport/HostInputLog.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "foundation/core/KorviError.h"
#include "remotecontrol/input/InputController.h"
#include "remotecontrol/input/InputDeflateStream.h"
#include "testsupport/CaptureStream.h"
#include "testsupport/HexBytes.h"

namespace korvi {
namespace {

// Captures the compressed bytes while the stream is still open. Nothing needs closing first,
// because every message is followed by a full flush.
std::vector<uint8_t> Compressed(const std::function<void(InputController&)>& typing) {
  auto out = std::make_shared<CaptureStream>();
  InputController controller;
  controller.AttachStream(std::make_shared<InputDeflateStream>(out));
  typing(controller);
  return out->Written();
}

TEST(HostInputLogTest, ReadsEveryMessageHoweverTheBytesAreCut) {
  const auto bytes = Compressed([](InputController& c) {
    c.KeyDown(0x41, 0, 0x1E);
    c.KeyUp(0x41, 0, 0x1E);
    c.LeftButtonDown(0, {100, 200});
    c.Wheel(0, {100, 200}, -120);
  });
  // The left button press expects flags 3, the move bit 1 plus the left-down bit 2, while the
  // wheel expects 0x800 with no move bit.
  const std::vector<ReceivedInput> expected = {
      HostInputLog::Key(0x41, false, 0x1E), HostInputLog::Key(0x41, true, 0x1E),
      HostInputLog::Pointer(3, 100, 200), HostInputLog::Pointer(0x800, 100, 200, -120)};
  // Both ends are included, so the first or the second piece is empty once each.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    HostInputLog log;
    log.Feed(std::span(bytes).first(cut));
    log.Feed(std::span(bytes).subspan(cut));
    EXPECT_EQ(log.Messages(), expected);
    EXPECT_EQ(log.PendingBytes(), 0u);
  }
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& plain) {
  // compressBound gives the worst-case size, so compress cannot run out of room; size then returns
  // the length really used.
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(plain.size())) + 16);
  uLongf size = static_cast<uLongf>(out.size());
  EXPECT_EQ(compress(out.data(), &size, plain.data(), static_cast<uLong>(plain.size())), Z_OK);
  out.resize(size);
  // Without the trailer: the viewer's stream never ends.
  out.resize(out.size() - 4);
  // The four bytes cut off are the zlib checksum that follows the compressed data.
  return out;
}

TEST(HostInputLogTest, RefusesWhatIsNoKeyOrPointerMessage) {
  const std::vector<uint8_t> refused[] = {
      HexBytes("13 08 00 00 00 00 00 00 00 00 00"),  // unknown type
      HexBytes("11 09 00 41 00 1E 00 00 00 00 00"),  // wrong length
  };
  for (const auto& plain : refused) {
    HostInputLog log;
    EXPECT_THROW(log.Feed(Deflate(plain)), FormatError);
    EXPECT_THROW(log.Feed(Deflate(plain)), FormatError) << "a failed log stays failed";
  }
  // These bytes form a valid key message but were never compressed. The low four bits of a zlib
  // stream's first byte must be 8, and 0x11 has 1 there.
  HostInputLog notZlib;
  EXPECT_THROW(notZlib.Feed(HexBytes("11 08 00 41 00 1E 00 00 00 00 00")), FormatError);
}

}  // namespace
}  // namespace korvi
