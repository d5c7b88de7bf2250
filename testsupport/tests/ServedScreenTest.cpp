// The test host's screen as it serves it: the file split where its updates
// begin, the update section sent as often as asked, and records deflated
// ahead going out exactly as the live deflater would have written them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "foundation/core/KorviError.h"
#include "remotecontrol/readers/HostStreamTypes.h"
#include "testsupport/CaptureStream.h"
#include "testsupport/DemoHostScreen.h"
#include "testsupport/DesktopMixFrame.h"
#include "testsupport/ScreenFileSections.h"
#include "testsupport/ServedScreen.h"

namespace korvi {
namespace {

using testing::ServedScreen;

// Joins a preamble and an update section into the bytes of one screen file, so a test knows in
// advance where the split must fall.
std::vector<uint8_t> Concat(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  std::vector<uint8_t> all(a.begin(), a.end());
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

// Inflates everything as one zlib stream: a single inflateInit covers all the bytes, so a stream
// that was begun again halfway would not get through. Only Z_OK and Z_BUF_ERROR are accepted,
// which means that a stream end also fails the expectation: the served stream has to stay open.
std::vector<uint8_t> Inflated(std::span<const uint8_t> deflated) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  std::vector<uint8_t> out;
  std::vector<uint8_t> piece(1 << 16);
  // Without ZLIB_CONST, zlib declares next_in as a pointer to non-const bytes; inflate only reads
  // them.
  z.next_in = const_cast<Bytef*>(deflated.data());
  z.avail_in = static_cast<uInt>(deflated.size());
  // Used-up input is not enough to stop. A completely filled piece can leave output waiting inside
  // zlib, so the loop asks once more; if nothing was waiting, that call returns Z_BUF_ERROR and
  // ends it.
  do {
    z.next_out = piece.data();
    z.avail_out = static_cast<uInt>(piece.size());
    const int status = inflate(&z, Z_SYNC_FLUSH);
    EXPECT_TRUE(status == Z_OK || status == Z_BUF_ERROR) << status;
    // avail_out is the room left over, so the difference from the piece's size is what this call
    // produced.
    out.insert(out.end(), piece.data(), piece.data() + (piece.size() - z.avail_out));
    if (status != Z_OK) break;
  } while (z.avail_in > 0 || z.avail_out == 0);
  inflateEnd(&z);
  return out;
}

std::vector<uint8_t> Served(const ServedScreen& screen) {
  CaptureStream out;
  screen.Serve(out);
  return out.Written();
}

TEST(ScreenFileSectionsTest, TheUpdateSectionStartsAtTheFirstUpdate) {
  const DesktopMix mix{64, 48, 7};
  const std::vector<uint8_t> preamble = DesktopMixFrame::Preamble(mix).Bytes();
  const std::vector<uint8_t> update = DesktopMixFrame::Update(mix, DesktopMixFrame::Tiles(mix)).Bytes();
  const std::vector<uint8_t> file = Concat(preamble, update);
  const ScreenFileSections sections = SplitScreenFile(file);
  EXPECT_EQ(std::vector<uint8_t>(sections.preamble.begin(), sections.preamble.end()), preamble);
  EXPECT_EQ(std::vector<uint8_t>(sections.updates.begin(), sections.updates.end()), update);

  // The demo screen: its text phase, desktop, monitors, cursors and pointer
  // come before its first update.
  const std::vector<uint8_t> demo = DemoHostScreen::Stream();
  const ScreenFileSections demoSections = SplitScreenFile(demo);
  ASSERT_FALSE(demoSections.updates.empty());
  // The split keeps the update's own type byte as the first byte of the update section.
  EXPECT_EQ(demoSections.updates.front(), graphics_type::kPayloadStart);
  EXPECT_GT(demoSections.preamble.size(), DemoHostScreen::TextPhase().Bytes().size());
}

// In order, the cases are an empty file, a preamble with no update after it, a preamble followed
// by a type byte of 0xEE, a preamble lacking its last three bytes, and a text phase alone.
TEST(ScreenFileSectionsTest, AFileWithoutAnUpdateOrCutShortIsRefused) {
  const DesktopMix mix{32, 32, 7};
  const std::vector<uint8_t> preamble = DesktopMixFrame::Preamble(mix).Bytes();
  std::vector<uint8_t> unknownType = preamble;
  unknownType.push_back(0xEE);
  const std::vector<uint8_t> cut(preamble.begin(), preamble.end() - 3);
  HostScreenStream textOnly;
  textOnly.TextHeader(3, 80, 25).TextPush();
  const std::vector<uint8_t> cases[] = {{}, preamble, unknownType, cut, textOnly.Bytes()};
  for (const auto& file : cases) EXPECT_THROW(SplitScreenFile(file), FormatError) << file.size() << " bytes";
}

TEST(ServedScreenTest, RepeatedUpdatesInflateToThePreambleOnceAndTheUpdatesEachTime) {
  // Large enough that each part takes several records.
  const DesktopMix mix{1280, 720, 11};
  const std::vector<uint8_t> file = DesktopMixFrame::ScreenFile(mix);
  const ScreenFileSections sections = SplitScreenFile(file);
  ASSERT_GT(sections.updates.size(), 2 * ServedScreen::kRecordBytes);
  std::vector<uint8_t> expected(sections.preamble.begin(), sections.preamble.end());
  // With a repeat of 3 the expected content is preamble, updates, updates, updates.
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), sections.updates.begin(), sections.updates.end());

  const ServedScreen live(file, 3, false);
  const ServedScreen ahead(file, 3, true);
  const std::vector<uint8_t> liveBytes = Served(live);
  // Checked by content first; the comparison below is on the deflated bytes themselves, which is
  // stricter, because different deflated bytes can inflate to the same content.
  EXPECT_EQ(Inflated(liveBytes), expected);
  // Deflated ahead, the very same bytes go out.
  EXPECT_EQ(Served(ahead), liveBytes);
}

TEST(ServedScreenTest, OnceServesTheFileAsTheHostAlwaysDid) {
  const std::vector<uint8_t> file = DemoHostScreen::Stream();
  // The defaults must mean one pass: the content equals the file, and an explicit repeat of 1
  // deflated ahead gives identical bytes.
  const std::vector<uint8_t> once = Served(ServedScreen(file));
  EXPECT_EQ(Inflated(once), file);
  EXPECT_EQ(Served(ServedScreen(file, 1, true)), once);
}

// The accepted repeats run from 1 to kMaxRepeat, so the values just outside are tried. A text-only
// file has nothing to send again and is refused for 2, yet a single pass over it is allowed.
TEST(ServedScreenTest, RepeatsOutsideTheRangeOrWithoutUpdatesAreRefused) {
  HostScreenStream textOnly;
  textOnly.TextHeader(3, 80, 25).TextPush();
  EXPECT_THROW(ServedScreen(DemoHostScreen::Stream(), 0), FormatError);
  EXPECT_THROW(ServedScreen(DemoHostScreen::Stream(), ServedScreen::kMaxRepeat + 1), FormatError);
  EXPECT_THROW(ServedScreen(textOnly.Bytes(), 2), FormatError);
  EXPECT_NO_THROW(ServedScreen(textOnly.Bytes(), 1));
}

}  // namespace
}  // namespace korvi
