/*
 * Checks that rectangle sizes keep their sign and are computed in 64 bits, and that an array of
 * text cells lies in memory as character, attribute, character, attribute.
 */
#include <gtest/gtest.h>

#include "remotecontrol/screen/ScreenTypes.h"

namespace korvi {
namespace {

TEST(ScreenRectTest, WidthAndHeightAreNotClamped) {
  const ScreenRect rect(10, 10, 5, 20);
  EXPECT_EQ(rect.Width(), -5);
  EXPECT_EQ(rect.Height(), 10);
}

TEST(ScreenRectTest, ExtremeEdgesDoNotOverflow) {
  const ScreenRect rect(INT32_MIN, 0, INT32_MAX, 1);
  // 4294967295, which a signed 32-bit difference could not hold.
  EXPECT_EQ(rect.Width(), int64_t{INT32_MAX} - INT32_MIN);
}

TEST(TextCellTest, IsTwoBytesCharacterFirst) {
  const TextCell cells[2] = {{'A', 7}, {'B', 15}};
  const auto* bytes = reinterpret_cast<const uint8_t*>(cells);
  EXPECT_EQ(bytes[0], 'A');
  EXPECT_EQ(bytes[1], 7);
  EXPECT_EQ(bytes[2], 'B');
  EXPECT_EQ(bytes[3], 15);
}

}  // namespace
}  // namespace korvi
