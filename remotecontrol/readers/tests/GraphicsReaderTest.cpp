/*
 * Runs GraphicsReader on streams built by HostScreenStream and compares the calls that reach a
 * RecordingScreen. Feed ties the three together, and most tests build a host stream, feed it
 * through and check the call names or arguments. Update tests begin with a desktop message, since
 * updates are refused before one. The refusal tests check both the exception type and that nothing
 * was drawn, because a host's format fault and a stream that simply ends must stay
 * distinguishable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "foundation/core/KorviError.h"
#include "remotecontrol/compression/HostStreamException.h"
#include "remotecontrol/readers/GraphicsReader.h"
#include "remotecontrol/readers/HostStreamTypes.h"
#include "remotecontrol/screen/ScreenLimits.h"
#include "testsupport/HexBytes.h"
#include "testsupport/HostScreenStream.h"
#include "testsupport/MemoryReadStream.h"
#include "testsupport/RecordingScreen.h"

namespace korvi {
namespace {

using Names = std::vector<std::string>;
// The smallest values that meet each mask: 5 AND 3 is 1, so 5 is not taken for an image.
constexpr int32_t kImage = 3;
constexpr int32_t kHextile = 5;

// Owns the screen, the stream and the reader for one run. The reader is built on the other two, so
// they are declared before it: members are constructed in declaration order, whatever the
// initializer list says.
struct Feed {
  explicit Feed(const HostScreenStream& host, std::vector<std::size_t> blocks = {})
      : stream(host.Bytes(), std::move(blocks)), reader(stream, screen) {
    // Drops the three GetPixelFormat calls that the reader's constructor makes, so that tests see
    // just what the messages cause.
    screen.ClearCalls();
  }
  void All() {
    while (stream.Remaining() > 0) EXPECT_EQ(reader.ReadMessage(), 1);
  }
  // Reads every message; the last one must fail with Error.
  template <class Error>
  void AllButTheLastFail() {
    // The first Error ends the loop and leaves the rest of the stream unread, so a test can carry
    // on with All() after it. An exception of another type is not caught here and fails the test.
    for (;;) {
      try {
        reader.ReadMessage();
      } catch (const Error&) {
        return;
      }
      // Without this check, a stream that is read to its end without a failure would go on to one
      // more ReadMessage, whose end-of-data error could pass for the expected one.
      if (stream.Remaining() == 0) {
        ADD_FAILURE() << "no failure";
        return;
      }
    }
  }

  RecordingScreen screen;
  MemoryReadStream stream;
  GraphicsReader reader;
};

// The side of the largest square desktop the budget allows.
constexpr int32_t kLargestSide = 8192;
// 8192 x 8192 pixels at 4 bytes are 268435456 bytes, exactly 256 MiB. If the budget changes, this
// stops the build before the boundary cases below lose their meaning.
static_assert(int64_t{kLargestSide} * kLargestSide * screen_limits::kScreenBytesPerPixel ==
              screen_limits::kMaxDesktopBytes);

// The most an image update may carry on a desktop of this size.
int64_t MaxImagePayload(int32_t width, int32_t height) {
  // Multiplies in 64 bits and divides before adding the margin. For 64 x 48 the product is 12288
  // bytes, which the divisor then reduces.
  return int64_t{width} * height * screen_limits::kScreenBytesPerPixel / screen_limits::kImagePayloadDesktopDivisor +
         screen_limits::kPayloadMarginBytes;
}

// The usual start of a stream. The message is 37 bytes long: a type byte, a 4-byte value and the
// 32-byte DesktopInfo record.
HostScreenStream Desktop(int32_t width = 64, int32_t height = 48, int32_t bits = 32) {
  HostScreenStream host;
  host.DesktopSize(width, height, bits);
  return host;
}

// The arguments are bytes per pixel, for 16, 24 and 32-bit hosts. The stream is empty, so the
// calls must come from the constructor.
TEST(GraphicsReaderTest, AsksForTheThreeFormatsInOrder) {
  RecordingScreen screen;
  MemoryReadStream stream({});
  GraphicsReader reader(stream, screen);
  EXPECT_EQ(screen.Calls(), (std::vector<ScreenCall>{screen_call::GetPixelFormat{2}, screen_call::GetPixelFormat{3},
                                                      screen_call::GetPixelFormat{4}}));
}

TEST(GraphicsReaderTest, AFormatTheFactoryRefusesFailsTheConstructor) {
  RecordingScreen screen;
  // Changes the answer for one size and leaves the others, so the constructor has to check that
  // reply too and not just the first.
  screen.formats[3] = 5;
  MemoryReadStream stream({});
  EXPECT_THROW(GraphicsReader(stream, screen), InvalidArgumentError);
}

TEST(GraphicsReaderTest, DesktopSizeResizesInBytesPerPixel) {
  Feed run(Desktop(1920, 1080, 24));
  run.All();
  EXPECT_EQ(run.screen.CallsOf<screen_call::Resize>(), (std::vector<screen_call::Resize>{{1920, 1080, 3}}));
}

TEST(GraphicsReaderTest, HostileDesktopSizesAreRefused) {
  struct Case {
    int32_t width, height, bits;
  };
  // 16385 x 10 is far below the byte budget, so it tests the limit on a side. The last row tests
  // the budget, which counts 4 bytes per pixel whatever the host sends: 8192 x 8193 at 16 bits
  // would take about 128 MiB at 2 bytes each, yet it is refused.
  const Case cases[] = {{-1, 10, 32}, {10, -1, 32}, {16385, 10, 32}, {10, 16385, 32}, {INT32_MAX, INT32_MAX, 32},
                        {10, 10, 0},  {10, 10, 12}, {10, 10, 40},    {10, 10, -32},
                        // Nothing to show, and no picture can be taken of it.
                        {0, 0, 32},   {0, 10, 32},  {10, 0, 32},
                        // A size the Hextile decoder cannot read.
                        {10, 10, 8},
                        // Pixels beyond the desktop budget, at any host pixel size.
                        {16384, 16384, 32}, {8193, 8192, 32}, {8192, 8193, 16}, {16384, 4097, 24}};
  for (const auto& c : cases) {
    Feed run(Desktop(c.width, c.height, c.bits));
    EXPECT_THROW(run.reader.ReadMessage(), HostStreamException) << c.width << " " << c.height << " " << c.bits;
    // The size has to be refused before Resize, so the screen must not have been called at all.
    EXPECT_TRUE(run.screen.Calls().empty());
  }
  // Each of these has 67108864 pixels and fills the 256 MiB budget exactly. The two oblong ones
  // also reach the 16384 limit on a side.
  for (const auto& [width, height] : {std::pair{kLargestSide, kLargestSide}, {16384, 4096}, {4096, 16384}}) {
    Feed largest(Desktop(width, height, 32));
    largest.All();
    EXPECT_EQ(largest.screen.CallNames(), Names{"Resize"}) << width << " x " << height;
  }
}

// 16384 x 16384 pixels at 4 bytes are 1073741824 bytes, the 1024 MiB that the message must name.
TEST(GraphicsReaderTest, ADesktopBeyondTheBudgetIsRefusedNamingItsSizeAndTheBudget) {
  Feed run(Desktop(16384, 16384, 32));
  try {
    run.reader.ReadMessage();
    FAIL() << "a 1 GiB desktop was taken";
  } catch (const HostStreamException& e) {
    EXPECT_NE(std::string(e.what()).find("16384 x 16384 pixels would take 1024 MiB, more than the 256 MiB"),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(run.screen.Calls().empty());
}

TEST(GraphicsReaderTest, MonitorLayoutOfNoneSaysNothingAndOfOneGivesTheDesktop) {
  const HostScreenStream::Monitor whole[] = {{0, 0, 64, 48}};
  HostScreenStream host = Desktop();
  host.MonitorLayout({}).MonitorLayout(whole);
  Feed run(host);
  run.All();
  // Two layout messages give one call: the empty one causes none, and the single entry becomes the
  // desktop rectangle with an empty monitor list.
  EXPECT_EQ(run.screen.CallsOf<screen_call::SetMonitorLayout>(),
            (std::vector<screen_call::SetMonitorLayout>{{ScreenRect(0, 0, 64, 48), {}}}));
}

TEST(GraphicsReaderTest, MonitorLayoutListsTheMonitorsAfterTheFirstEntry) {
  const HostScreenStream::Monitor entries[] = {{0, 0, 64, 48}, {0, 0, 32, 48}, {32, 0, 32, 40}};
  HostScreenStream host = Desktop();
  host.MonitorLayout(entries);
  Feed run(host);
  run.All();
  const auto calls = run.screen.CallsOf<screen_call::SetMonitorLayout>();
  ASSERT_EQ(calls.size(), 1u);
  // Entries hold sizes and the screen gets edges: {32, 0, 32, 40} becomes right 32 + 32 = 64 and
  // bottom 0 + 40 = 40. The first entry is the desktop and is left out of the list.
  EXPECT_EQ(calls[0].monitors, (std::vector<ScreenRect>{{0, 0, 32, 48}, {32, 0, 64, 40}}));
}

TEST(GraphicsReaderTest, MonitorEdgesThatOverflowAreClamped) {
  // The right edge would be twice INT32_MAX and the bottom INT32_MAX + 5. Both must stop at
  // INT32_MAX; wrapped sums would be negative.
  const HostScreenStream::Monitor entries[] = {{0, 0, 64, 48}, {INT32_MAX, INT32_MAX, INT32_MAX, 5}};
  HostScreenStream host = Desktop();
  host.MonitorLayout(entries);
  Feed run(host);
  run.All();
  EXPECT_EQ(run.screen.CallsOf<screen_call::SetMonitorLayout>().at(0).monitors.at(0),
            ScreenRect(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX));
}

TEST(GraphicsReaderTest, MoreMonitorsThanTheLimitAreRefusedBeforeReadingThem) {
  for (uint32_t count : {screen_limits::kMaxMonitors + 1, 0xFFFFFFFFu}) {
    HostScreenStream host;
    // The second argument announces a count without sending any entries. A reader that went for
    // the entries first would meet the end of the stream instead of refusing the count.
    host.MonitorLayout({}, count);
    Feed run(host);
    EXPECT_THROW(run.reader.ReadMessage(), HostStreamException) << count;
  }
  std::vector<HostScreenStream::Monitor> most(screen_limits::kMaxMonitors, {0, 0, 1, 1});
  HostScreenStream host;
  host.MonitorLayout(most);
  Feed run(host);
  run.All();
  // One fewer than was sent, because the first entry stands for the desktop.
  EXPECT_EQ(run.screen.CallsOf<screen_call::SetMonitorLayout>().at(0).monitors.size(), most.size() - 1);
}

TEST(GraphicsReaderTest, MonochromeCursorOf32RowsHasA256ByteMask) {
  HostScreenStream::Cursor cursor;
  cursor.colorFormat = 0;
  cursor.width = 32;
  cursor.height = 32;
  cursor.maskStride = 4;
  cursor.monoPlanes = 1;
  cursor.monoBitsPerPixel = 1;
  // The colour fields hold 9 as a decoy; the shape expected below must take its 1 and 1 from the
  // monochrome fields.
  cursor.colorPlanes = 9;
  cursor.colorBitsPerPixel = 9;
  cursor.hotspotX = 3;
  cursor.hotspotY = 4;
  cursor.x = 10;
  cursor.y = 20;
  cursor.flags = 1;
  cursor.cursorId = 77;
  HostScreenStream host;
  // A monochrome mask has twice the cursor's rows: 32 x 2 rows of 4 bytes are 256 bytes.
  host.CursorMessage(cursor, CountingBytes(256));
  Feed run(host);
  run.All();
  EXPECT_EQ(run.screen.CallNames(), (Names{"SetCursorShape", "SelectCursor", "SetPointer"}));
  const auto shape = run.screen.CallsOf<screen_call::SetCursorShape>().at(0);
  EXPECT_EQ(shape.cursorId, 77);
  EXPECT_FALSE(shape.flag);
  EXPECT_EQ(shape.mode, 6);
  const CursorShape expected{3, 4, 32, 32, 4, 1, 1, CountingBytes(256)};
  EXPECT_EQ(shape.shape, expected);
  EXPECT_EQ(run.screen.CallsOf<screen_call::SelectCursor>().at(0).cursorId, 77);
  EXPECT_EQ(run.screen.CallsOf<screen_call::SetPointer>().at(0), (screen_call::SetPointer{10, 20, true}));
}

TEST(GraphicsReaderTest, ColourCursorTakesPlanesAndBitsFromTheColourFields) {
  HostScreenStream::Cursor cursor;
  cursor.width = 2;
  cursor.height = 2;
  cursor.maskStride = 2;
  cursor.colorStride = 8;
  cursor.colorPlanes = 1;
  cursor.colorBitsPerPixel = 32;
  cursor.flags = 0;
  HostScreenStream host;
  // The data is the mask followed by the colour rows: 2 rows of 2 bytes and 2 rows of 8 make 20.
  // Flags 0 must hide the pointer.
  host.CursorMessage(cursor, CountingBytes(4 + 16));
  Feed run(host);
  run.All();
  const auto shape = run.screen.CallsOf<screen_call::SetCursorShape>().at(0).shape;
  EXPECT_EQ(shape.BitsPerPixel, 32);
  EXPECT_EQ(shape.Planes, 1);
  EXPECT_EQ(shape.Data.size(), 20u);
  EXPECT_FALSE(run.screen.CallsOf<screen_call::SetPointer>().at(0).visible);
}

// A bad shape is dropped without ending the stream, and the cursor is still selected and placed.
// Each case changes a good 16 x 16 cursor whose data is 16 * 2 + 16 * 64 = 1056 bytes.
TEST(GraphicsReaderTest, CursorsWithBadSizesAreDroppedButStillSelected) {
  HostScreenStream::Cursor good;
  good.width = 16;
  good.height = 16;
  good.maskStride = 2;
  good.colorStride = 64;
  good.colorBitsPerPixel = 32;
  const std::size_t goodBytes = 16 * 2 + 16 * 64;
  struct Case {
    const char* what;
    HostScreenStream::Cursor cursor;
    std::size_t dataBytes;
  };
  std::vector<Case> cases;
  cases.push_back({"data one byte short", good, goodBytes - 1});
  auto wide = good;
  wide.width = 257;
  cases.push_back({"wider than the limit", wide, goodBytes});
  auto tall = good;
  tall.height = 257;
  // 257 rows of 2 + 64 bytes need 16962 bytes, so 60000 is plenty and the height limit alone must
  // drop the shape.
  cases.push_back({"taller than the limit", tall, 60000});
  auto narrowMask = good;
  // Sixteen pixels need 2 mask bytes per row and, at 32 bits, 64 colour bytes; this case and the
  // next are one byte short of that.
  narrowMask.maskStride = 1;
  cases.push_back({"mask rows too narrow", narrowMask, goodBytes});
  auto narrowColour = good;
  narrowColour.colorStride = 63;
  cases.push_back({"colour rows too narrow", narrowColour, goodBytes});
  auto hugeStride = good;
  // 65535 * 65535 is 4294836225, too large for a signed 32-bit product.
  hugeStride.maskStride = 0xFFFF;
  hugeStride.height = 0xFFFF;
  cases.push_back({"products past 32 bits", hugeStride, 100});
  auto mono = good;
  mono.colorFormat = 0;
  mono.colorStride = 0;
  // As a monochrome mask it needs 32 rows of 2 bytes, 64 in all, and gets 32.
  cases.push_back({"monochrome mask is twice the rows", mono, 16 * 2});
  auto hotspot = good;
  hotspot.hotspotX = 0xFFFF;
  cases.push_back({"hotspot far outside", hotspot, goodBytes});
  for (const auto& c : cases) {
    HostScreenStream host;
    // The extra pointer message shows that a dropped shape's data was still consumed; otherwise
    // its bytes would be read as the next message.
    host.CursorMessage(c.cursor, std::vector<uint8_t>(c.dataBytes)).Pointer(1, 2, 1);
    Feed run(host);
    run.All();
    EXPECT_EQ(run.screen.CallNames(), (Names{"SelectCursor", "SetPointer", "SetPointer"})) << c.what;
  }
  // The unchanged cursor must be accepted, or the cases above could be dropped for some reason
  // they share.
  HostScreenStream host;
  host.CursorMessage(good, std::vector<uint8_t>(goodBytes));
  Feed run(host);
  run.All();
  EXPECT_EQ(run.screen.CallNames(), (Names{"SetCursorShape", "SelectCursor", "SetPointer"}));
}

// 7 meets both masks, since 7 AND 3 is 3 and 7 AND 5 is 5. It must count as an image because that
// test comes first.
TEST(GraphicsReaderTest, ImageEncodingSevenGoesToTheScreenAsIs) {
  HostScreenStream host = Desktop();
  host.Update(7, ScreenRect(1, 2, 11, 12), HexBytes("89 50 4E 47"));
  Feed run(host);
  run.All();
  EXPECT_EQ(run.screen.CallNames(), (Names{"Resize", "DrawHostPixels", "Flush"}));
  EXPECT_EQ(run.screen.CallsOf<screen_call::DrawHostPixels>().at(0),
            (screen_call::DrawHostPixels{HexBytes("89 50 4E 47"), ScreenRect(1, 2, 11, 12)}));
}

TEST(GraphicsReaderTest, OtherEncodingsAreSkippedWithoutFlush) {
  HostScreenStream host = Desktop();
  // Neither 1 nor 0 meets a mask. The second rectangle lies outside the desktop and still causes
  // no failure, so a skipped update's rectangle is not checked.
  host.Update(1, ScreenRect(0, 0, 1, 1), HexBytes("01 02")).Update(0, ScreenRect(-5, -5, 900, 900), HexBytes("01"));
  Feed run(host);
  run.All();
  EXPECT_EQ(run.screen.CallNames(), Names{"Resize"});
}

TEST(GraphicsReaderTest, StartOfNothingThenFourAndSixDrawsOnceAtTheEnd) {
  HostScreenStream host = Desktop();
  host.PayloadStart(10, kImage, ScreenRect(0, 0, 2, 2), {}).PayloadChunk(CountingBytes(4));
  // Fed before the last chunk is appended: with 4 of 10 bytes in, nothing may be drawn yet.
  Feed first(host);
  first.All();
  EXPECT_EQ(first.screen.CallNames(), Names{"Resize"});
  // The stream is then fed again from its start. These six bytes count on from 4, so 4 + 6 joined
  // in order equal CountingBytes(10).
  host.PayloadChunk(CountingBytes(6, 4));
  Feed run(host);
  run.All();
  EXPECT_EQ(run.screen.CallNames(), (Names{"Resize", "DrawHostPixels", "Flush"}));
  EXPECT_EQ(run.screen.CallsOf<screen_call::DrawHostPixels>().at(0).image, CountingBytes(10));
}

TEST(GraphicsReaderTest, HextileUpdateIsDecodedInTheScreensFormat) {
  HextileWriter tiles(4);
  const uint32_t pixels[] = {0x123456, 0xABCDEF};
  tiles.Raw(pixels);
  HostScreenStream host = Desktop();
  host.Update(kHextile, ScreenRect(4, 4, 6, 5), tiles.Bytes());
  Feed run(host);
  run.All();
  EXPECT_EQ(run.screen.CallNames(), (Names{"Resize", "DrawRawPixels", "Flush"}));
  // Each pixel reaches the screen as four bytes, high byte first: 0x123456 becomes 00 12 34 56.
  EXPECT_EQ(run.screen.CallsOf<screen_call::DrawRawPixels>().at(0),
            (screen_call::DrawRawPixels{HexBytes("00 12 34 56 00 AB CD EF"), ScreenRect(4, 4, 6, 5),
                                        pixel_format::kApp32}));
  // The three calls of the constructor were cleared, so the desktop's arrival accounts for a
  // single further request, for 4 bytes per pixel.
  EXPECT_EQ(run.screen.CallsOf<screen_call::GetPixelFormat>(),
            std::vector<screen_call::GetPixelFormat>{{4}});
}

TEST(GraphicsReaderTest, EachHextileUpdateHandsOnExactlyItsOwnPixels) {
  // A large update, one that fails half-way, then smaller ones: nothing of an
  // earlier update reaches the screen with a later one.
  HextileWriter large(4);
  // Hextile tiles are 16 x 16, so four of them fill the 32 x 32 rectangle.
  for (int i = 0; i < 4; ++i) large.Solid(0x111111);
  HextileWriter broken(4);
  // The 32 x 16 rectangle needs two tiles. The second announces raw pixels that do not follow, so
  // decoding fails after the first tile is done.
  broken.Solid(0x222222).Mask(hextile_mask::kRaw);
  HextileWriter small(4);
  // This tile sets no background. If the colour 0x222222 of the failed update were kept, it would
  // show here.
  small.Mask(0);
  HextileWriter raw(4);
  const uint32_t pixels[] = {0x333333, 0x444444, 0x555555};
  raw.Raw(pixels);
  HostScreenStream host = Desktop();
  host.Update(kHextile, ScreenRect(0, 0, 32, 32), large.Bytes());
  host.Update(kHextile, ScreenRect(0, 0, 32, 16), broken.Bytes());
  host.Update(kHextile, ScreenRect(1, 2, 3, 4), small.Bytes());
  host.Update(kHextile, ScreenRect(5, 5, 8, 6), raw.Bytes());
  Feed run(host);
  // Stops at the broken update; All() then reads the two that follow with the same reader, which
  // must still be usable.
  run.AllButTheLastFail<HostStreamException>();
  run.All();
  const auto draws = run.screen.CallsOf<screen_call::DrawRawPixels>();
  ASSERT_EQ(draws.size(), 3u);
  std::vector<uint8_t> whole;
  for (int i = 0; i < 32 * 32; ++i) whole.insert(whole.end(), {0x00, 0x11, 0x11, 0x11});
  EXPECT_EQ(draws[0].pixels, whole);
  // A tile without a background takes the rectangle's starting one, zero.
  EXPECT_EQ(draws[1].pixels, std::vector<uint8_t>(2 * 2 * 4, 0));
  EXPECT_EQ(draws[2].pixels, HexBytes("00 33 33 33 00 44 44 44 00 55 55 55"));
}

TEST(GraphicsReaderTest, HextileOfSixteenBitHostsUsesTheTwoByteFormat) {
  HextileWriter tiles(2);
  tiles.Solid(0x1234);
  HostScreenStream host = Desktop(64, 48, 16);
  // 5 with bit 8 added is 13. 13 AND 5 is 5 and 13 AND 3 is 1, so it is still Hextile and the
  // extra bit changes nothing.
  host.Update(kHextile | 8, ScreenRect(0, 0, 1, 1), tiles.Bytes());
  Feed run(host);
  run.All();
  EXPECT_EQ(run.screen.CallsOf<screen_call::DrawRawPixels>().at(0).pixels, HexBytes("12 34"));
  EXPECT_EQ(run.screen.CallsOf<screen_call::DrawRawPixels>().at(0).format, pixel_format::kApp16);
}

// The failure must come with the desktop message itself, before any update, and its text must say
// which pixel size was refused.
TEST(GraphicsReaderTest, AnEightBitDesktopIsRefusedWhenAnnouncedNamingTheSize) {
  Feed run(Desktop(64, 48, 8));
  try {
    run.reader.ReadMessage();
    FAIL() << "an 8-bit desktop was taken";
  } catch (const HostStreamException& e) {
    EXPECT_NE(std::string(e.what()).find("8 bits per pixel"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(run.screen.Calls().empty());
}

// A whole payload whose Hextile data ends early is the host's fault, not the
// end of its stream: a host-stream error with its value, naming the update.
TEST(GraphicsReaderTest, TruncatedHextileIsAHostStreamError) {
  HextileWriter tiles(4);
  tiles.Solid(1).Solid(2);
  // Takes the last byte off the second tile's colour. The payload's announced length matches what
  // is sent, so the stream itself is complete.
  std::vector<uint8_t> cut(tiles.Bytes().begin(), tiles.Bytes().end() - 1);
  HostScreenStream host = Desktop();
  host.Update(kHextile, ScreenRect(0, 0, 32, 16), cut);
  Feed run(host);
  // The first message is the desktop and must succeed; the update is the second.
  run.reader.ReadMessage();
  try {
    run.reader.ReadMessage();
    FAIL() << "the short update was taken";
  } catch (const HostStreamException& e) {
    EXPECT_EQ(e.HResult(), kHostStreamErrorValue);
    EXPECT_NE(std::string(e.what()).find("32 x 16 update"), std::string::npos) << e.what();
  }
  EXPECT_EQ(run.screen.CallNames(), Names{"Resize"});
}

TEST(GraphicsReaderTest, LargeHextileUpdateWithTooFewBytesIsCutShortBeforeDecoding) {
  HostScreenStream host = Desktop(kLargestSide, kLargestSide, 32);
  // 8192 x 8192 pixels are 512 x 512 = 262144 tiles, and each needs at least its mask byte. Five
  // bytes cannot be enough.
  host.Update(kHextile, ScreenRect(0, 0, kLargestSide, kLargestSide), HexBytes("02 01 02 03 04"));
  Feed run(host);
  run.AllButTheLastFail<HostStreamException>();
  EXPECT_EQ(run.screen.CallNames(), Names{"Resize"});
}

TEST(GraphicsReaderTest, AnnouncedLengthsCostNothingUntilTheBytesArrive) {
  // The largest payloads the largest desktop allows, announced and never sent.
  const auto max = static_cast<int32_t>(MaxImagePayload(kLargestSide, kLargestSide));
  // 8192 * 8192 * 4 * 2 is 536870912 before the margin. The cap keeps the value within the int32_t
  // that the message carries.
  const auto hextileMax = static_cast<int32_t>(
      std::min<int64_t>(INT32_MAX, int64_t{kLargestSide} * kLargestSide * 4 * 2 + screen_limits::kPayloadMarginBytes));
  for (const auto& [encoding, total] : {std::pair{kImage, max}, {kHextile, hextileMax}}) {
    HostScreenStream host = Desktop(kLargestSide, kLargestSide, 32);
    // Two bytes arrive out of the announced total. The payload stays unfinished, which is no
    // error, and nothing is drawn.
    host.PayloadStart(total, encoding, ScreenRect(0, 0, 1, 1), HexBytes("01")).PayloadChunk(HexBytes("02"));
    Feed run(host);
    run.All();
    EXPECT_EQ(run.screen.CallNames(), Names{"Resize"}) << encoding;
  }

  HostScreenStream claims = Desktop(kLargestSide, kLargestSide, 32);
  // The last argument makes the first chunk claim the full length while three bytes follow. The
  // length is allowed, so the failure is the end of the data and not a format fault.
  claims.PayloadStart(max, kImage, ScreenRect(0, 0, 1, 1), HexBytes("01 02 03"), max);
  Feed cut(claims);
  cut.AllButTheLastFail<EndOfDataError>();
  HostScreenStream claimsChunk = Desktop(kLargestSide, kLargestSide, 32);
  claimsChunk.PayloadStart(max, kImage, ScreenRect(0, 0, 1, 1), {}).PayloadChunk(HexBytes("01"), uint32_t(max));
  Feed cutChunk(claimsChunk);
  cutChunk.AllButTheLastFail<EndOfDataError>();
  EXPECT_EQ(cutChunk.stream.Remaining(), 0u);
}

// An image is held whole until it is decoded, so it may carry only a
// quarter of the desktop's pixels; Hextile, drawn as it arrives, twice them.
TEST(GraphicsReaderTest, AnImageMayCarryAQuarterOfTheDesktopAndHextileTwice) {
  const int64_t image = MaxImagePayload(64, 48);
  const int64_t hextile = int64_t{64} * 48 * 4 * 2 + screen_limits::kPayloadMarginBytes;
  struct Case {
    int32_t encoding;
    int64_t total;
    bool taken;
  };
  // Each limit is tested at its exact value and one byte above. Encoding 1, which is skipped, gets
  // the Hextile limit.
  const Case cases[] = {{kImage, image, true}, {kImage, image + 1, false}, {kHextile, hextile, true},
                        {kHextile, hextile + 1, false}, {1, hextile, true}, {1, hextile + 1, false}};
  for (const Case& c : cases) {
    HostScreenStream host = Desktop();
    // No payload bytes are sent, so the announced total alone decides; an accepted start draws
    // nothing.
    host.PayloadStart(static_cast<int32_t>(c.total), c.encoding, ScreenRect(0, 0, 64, 48), {});
    Feed run(host);
    if (c.taken) {
      run.All();
    } else {
      run.AllButTheLastFail<HostStreamException>();
    }
    EXPECT_EQ(run.screen.CallNames(), Names{"Resize"}) << c.encoding << " " << c.total;
  }
}

TEST(GraphicsReaderTest, HostilePayloadsAreRefused) {
  const int64_t max = MaxImagePayload(64, 48);
  const ScreenRect r(0, 0, 1, 1);
  struct Case {
    const char* what;
    HostScreenStream tail;
  };
  std::vector<Case> cases;
  cases.push_back({"total past the limit", HostScreenStream().PayloadStart(static_cast<int32_t>(max + 1), kImage, r, {})});
  cases.push_back({"negative total", HostScreenStream().PayloadStart(-1, kImage, r, {})});
  cases.push_back({"first chunk past the total", HostScreenStream().PayloadStart(4, kImage, r, CountingBytes(5))});
  // Claims 8 bytes against a total of 4 and sends none, so the claim has to be refused before the
  // read.
  cases.push_back({"first chunk claims more than the total", HostScreenStream().PayloadStart(4, kImage, r, {}, 8)});
  cases.push_back({"negative first chunk", HostScreenStream().PayloadStart(4, kImage, r, {}, -1)});
  cases.push_back({"chunk past the total",
                   HostScreenStream().PayloadStart(10, kImage, r, CountingBytes(4)).PayloadChunk(CountingBytes(7))});
  // As an unsigned length, 0xFFFFFFFF added to the 4 bytes already held would wrap to 3 in 32 bits
  // and seem to fit.
  cases.push_back({"chunk length past the total, bytes absent",
                   HostScreenStream().PayloadStart(10, kImage, r, CountingBytes(4)).PayloadChunk({}, 0xFFFFFFFF)});
  cases.push_back({"continuation of nothing", HostScreenStream().PayloadChunk(CountingBytes(3))});
  cases.push_back({"continuation after a payload complete in its start",
                   HostScreenStream().Update(1, r, CountingBytes(4)).PayloadChunk(CountingBytes(1))});
  cases.push_back({"continuation after a completed multi-message payload",
                   HostScreenStream()
                       .PayloadStart(4, 1, r, CountingBytes(2))
                       .PayloadChunk(CountingBytes(2))
                       .PayloadChunk(CountingBytes(1))});
  // 2 + 2 bytes would complete the old payload and cause no failure, so this case shows that a new
  // desktop drops it.
  cases.push_back({"continuation after a new desktop",
                   HostScreenStream().PayloadStart(4, 1, r, CountingBytes(2)).DesktopSize(8, 8, 32).PayloadChunk(
                       CountingBytes(2))});
  for (const auto& c : cases) {
    HostScreenStream host = Desktop();
    host.Append(c.tail.Bytes());
    Feed run(host);
    run.AllButTheLastFail<HostStreamException>();
    for (const auto& name : run.screen.CallNames()) EXPECT_NE(name, "DrawHostPixels") << c.what;
  }
}

TEST(GraphicsReaderTest, PayloadsUpToTheLimitAreAccepted) {
  HostScreenStream host = Desktop(4, 4, 32);
  const auto max = static_cast<int32_t>(MaxImagePayload(4, 4));
  // The announced total is the exact limit and arrives in one continuation, so it must be drawn,
  // not just accepted.
  host.PayloadStart(max, kImage, ScreenRect(0, 0, 4, 4), {}).PayloadChunk(std::vector<uint8_t>(static_cast<std::size_t>(max)));
  Feed run(host);
  run.All();
  EXPECT_EQ(run.screen.CallNames(), (Names{"Resize", "DrawHostPixels", "Flush"}));
}

TEST(GraphicsReaderTest, EmptyContinuationsChangeNothing) {
  HostScreenStream host = Desktop();
  // An empty continuation is allowed even before any start, where one with bytes is refused. The
  // second one must neither finish nor drop the open payload.
  host.PayloadChunk({}).PayloadStart(2, kImage, ScreenRect(0, 0, 1, 1), {}).PayloadChunk({}).PayloadChunk(HexBytes("01 02"));
  Feed run(host);
  run.All();
  EXPECT_EQ(run.screen.CallNames(), (Names{"Resize", "DrawHostPixels", "Flush"}));
}

TEST(GraphicsReaderTest, ANewStartDropsAnUnfinishedPayload) {
  HostScreenStream host = Desktop();
  // One of 8 bytes arrives and is abandoned. The image drawn must be 01 02, without the AA.
  host.PayloadStart(8, kImage, ScreenRect(0, 0, 1, 1), HexBytes("AA"));
  host.PayloadStart(2, kImage, ScreenRect(0, 0, 1, 1), HexBytes("01")).PayloadChunk(HexBytes("02"));
  Feed run(host);
  run.All();
  EXPECT_EQ(run.screen.CallsOf<screen_call::DrawHostPixels>().at(0).image, HexBytes("01 02"));
}

TEST(GraphicsReaderTest, UpdateRectanglesOutsideTheDesktopAreRefused) {
  // On the 64 x 48 desktop these pass each edge by one, then put right before left and bottom
  // before top. The last is 4294967295 wide, more than an int32_t holds.
  const ScreenRect outside[] = {{-1, 0, 4, 4},   {0, -1, 4, 4},  {0, 0, 65, 4},          {0, 0, 4, 49},
                                {10, 10, 5, 20}, {10, 10, 20, 5}, {INT32_MIN, 0, INT32_MAX, 1}};
  for (int32_t encoding : {kImage, kHextile}) {
    for (const auto& rect : outside) {
      HostScreenStream host = Desktop();
      host.Update(encoding, rect, HexBytes("02 01 02 03 04"));
      Feed run(host);
      run.AllButTheLastFail<HostStreamException>();
      EXPECT_EQ(run.screen.CallNames(), Names{"Resize"}) << rect.Left << " " << rect.Right;
    }
  }
  HostScreenStream host = Desktop();
  // The limits are inclusive: the full desktop is taken, and so is an empty rectangle at its far
  // corner.
  host.Update(kImage, ScreenRect(0, 0, 64, 48), HexBytes("00")).Update(kImage, ScreenRect(64, 48, 64, 48), HexBytes("00"));
  Feed run(host);
  run.All();
  EXPECT_EQ(run.screen.CallsOf<screen_call::DrawHostPixels>().size(), 2u);
}

// With no desktop there is no area to check the rectangle against and no pixel budget for the
// payload.
TEST(GraphicsReaderTest, UpdatesBeforeAnyDesktopAreRefused) {
  HostScreenStream host;
  host.Update(kImage, ScreenRect(0, 0, 1, 1), HexBytes("00"));
  Feed run(host);
  EXPECT_THROW(run.reader.ReadMessage(), HostStreamException);
}

TEST(GraphicsReaderTest, PointerMessagesSetThePointer) {
  HostScreenStream host;
  // Bit 0 of the flags alone decides visibility: 3 shows the pointer and 2 hides it. The
  // keep-current cursor id reaches the screen unchanged as -1.
  host.Pointer(5, 6, 3).Pointer(7, 8, 2).PointerWithCursor(9, 10, 1, kKeepCurrentCursor);
  Feed run(host);
  run.All();
  EXPECT_EQ(run.screen.Calls(), (std::vector<ScreenCall>{screen_call::SetPointer{5, 6, true},
                                                          screen_call::SetPointer{7, 8, false},
                                                          screen_call::SelectCursor{-1},
                                                          screen_call::SetPointer{9, 10, true}}));
}

TEST(GraphicsReaderTest, FlushMessageFlushesThenActivates) {
  HostScreenStream host;
  host.GraphicsFlush();
  Feed run(host);
  run.All();
  EXPECT_EQ(run.screen.CallNames(), (Names{"Flush", "Activate"}));
}

TEST(GraphicsReaderTest, NotificationsReadTheirBytesAndCode32SetsTheHostRegion) {
  HostScreenStream host;
  host.Notification(31, 5).Notification(kHostRegionNotification, 0, ScreenRect(1, 2, 3, 4)).GraphicsFlush();
  Feed run(host);
  EXPECT_EQ(run.reader.ReadMessage(), 1);
  // The 5-byte message header and the 6-byte notification record. Code 31 has no rectangle after
  // it, so reading one would move the position to 27.
  EXPECT_EQ(run.stream.Position(), 5u + 6u);
  run.All();
  // The flush that follows is recognised only if the rectangle's 16 bytes were consumed.
  EXPECT_EQ(run.screen.Calls(), (std::vector<ScreenCall>{screen_call::SetHostRegion{ScreenRect(1, 2, 3, 4)},
                                                          screen_call::Flush{}, screen_call::Activate{}}));
}

TEST(GraphicsReaderTest, CopyRectCopiesThenFlushes) {
  HostScreenStream host = Desktop();
  host.CopyRect(0, 0, ScreenRect(10, 10, 20, 20));
  Feed run(host);
  run.All();
  EXPECT_EQ(run.screen.CallNames(), (Names{"Resize", "CopyRect", "Flush"}));
  EXPECT_EQ(run.screen.CallsOf<screen_call::CopyRect>().at(0),
            (screen_call::CopyRect{ScreenPoint(0, 0), ScreenRect(10, 10, 20, 20)}));
}

TEST(GraphicsReaderTest, CopyRectsLeavingTheDesktopAreRefused) {
  struct Case {
    int32_t x, y;
    ScreenRect to;
  };
  // In order: the target passes 64 at the right, the source does (60 + 10 = 70), the source starts
  // at -1, the target is reversed, and INT32_MAX + 10 does not fit 32 bits.
  const Case cases[] = {{0, 0, {60, 0, 70, 10}}, {60, 0, {0, 0, 10, 10}}, {-1, 0, {0, 0, 10, 10}},
                        {0, 0, {5, 5, 0, 0}},    {INT32_MAX, 0, {0, 0, 10, 10}}};
  for (const auto& c : cases) {
    HostScreenStream host = Desktop();
    host.CopyRect(c.x, c.y, c.to);
    Feed run(host);
    run.AllButTheLastFail<HostStreamException>();
    EXPECT_EQ(run.screen.CallNames(), Names{"Resize"});
  }
}

TEST(GraphicsReaderTest, UnknownTypesFailNamingTheType) {
  // Values next to the known groups (31, 35, 48, 51, 63 and 69) and both ends of the byte.
  for (uint8_t type : {0, 31, 35, 48, 51, 63, 69, 255}) {
    HostScreenStream host;
    host.GraphicsHeader(type);
    Feed run(host);
    try {
      run.reader.ReadMessage();
      ADD_FAILURE() << int{type};
    } catch (const HostStreamException& e) {
      EXPECT_NE(std::string(e.what()).find(std::to_string(type)), std::string::npos) << e.what();
    }
  }
}

TEST(GraphicsReaderTest, RecordsCutShortAreAnEndOfData) {
  HostScreenStream full = Desktop();
  full.PointerWithCursor(1, 2, 3, 4);
  // The desktop message ends at byte 37 and the pointer message at 58. The cuts fall inside one or
  // the other; 37 is left out because the stream would then end cleanly between messages.
  for (std::size_t cut : {2u, 5u, 20u, 36u, 38u, 50u}) {
    HostScreenStream host;
    host.Append(std::span(full.Bytes()).first(cut));
    Feed run(host);
    run.AllButTheLastFail<EndOfDataError>();
  }
}

// The result may not depend on how many bytes a read returns, so a run over the unsplit stream is
// the reference for the others.
TEST(GraphicsReaderTest, SplittingTheStreamAnywhereGivesTheSameCalls) {
  HextileWriter tiles(4);
  const HextileWriter::Subrect subrects[] = {{1, 1, 2, 2}};
  // The rectangle below is 20 x 4, which takes two tiles: one 16 pixels wide and one 4.
  tiles.Subrects(1, 2, subrects).Solid(3);
  HostScreenStream::Cursor cursor;
  cursor.width = 2;
  cursor.height = 2;
  cursor.maskStride = 1;
  cursor.colorStride = 8;
  const HostScreenStream::Monitor monitors[] = {{0, 0, 64, 48}, {0, 0, 64, 48}};
  HostScreenStream host = Desktop();
  host.MonitorLayout(monitors).CursorMessage(cursor, CountingBytes(18)).Pointer(1, 1, 1);
  host.PayloadStart(static_cast<int32_t>(tiles.Bytes().size()), kHextile, ScreenRect(0, 0, 20, 4),
                    std::span(tiles.Bytes()).first(3));
  host.PayloadChunk(std::span(tiles.Bytes()).subspan(3));
  host.Notification(32, 1, ScreenRect(0, 0, 1, 1)).CopyRect(1, 1, ScreenRect(2, 2, 3, 3)).GraphicsFlush();
  Feed whole(host);
  whole.All();
  // Checked on the reference itself; otherwise runs that all failed to draw would still agree.
  EXPECT_EQ(whole.screen.CallsOf<screen_call::DrawRawPixels>().size(), 1u);
  for (std::size_t block = 1; block <= 11; ++block) {
    // Block sizes run from 1 and 3 up to 11 and 23 bytes, so the breaks fall at different places
    // within the records.
    Feed split(host, {block, 2 * block + 1});
    split.All();
    EXPECT_EQ(split.screen.Calls(), whole.screen.Calls()) << block;
  }
}

TEST(GraphicsTypesTest, TenTypesSelectTenHandlersOneToOne) {
  std::set<uint8_t> types;
  std::set<GraphicsHandler> handlers;
  for (const auto& entry : kGraphicsTypes) {
    types.insert(entry.type);
    handlers.insert(entry.handler);
  }
  EXPECT_EQ(types, (std::set<uint8_t>{32, 33, 34, 49, 50, 64, 65, 66, 67, 68}));
  // Sets drop repeats, so two of the ten types sharing a handler would leave fewer than ten here.
  EXPECT_EQ(handlers.size(), 10u);
}

}  // namespace
}  // namespace korvi
