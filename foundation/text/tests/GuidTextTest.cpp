/*
 * Checks that GUID text parses into the right fields, prints back in lower case and is refused
 * with FormatError when malformed. Random GUIDs are checked only for being different, not empty
 * and marked as version 4.
 */
#include "foundation/text/GuidText.h"

#include <gtest/gtest.h>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

TEST(GuidTextTest, TextGivesTheFieldsAndRoundTrips) {
  const Guid id = ParseGuid("00112233-4455-6677-8899-AABBCCDDEEFF");
  EXPECT_EQ(id.data1, 0x00112233u);
  EXPECT_EQ(id.data2, 0x4455);
  EXPECT_EQ(id.data3, 0x6677);
  EXPECT_EQ(id.data4, (std::array<uint8_t, 8>{0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
  EXPECT_EQ(GuidToText(id), "00112233-4455-6677-8899-aabbccddeeff");
  // Parsing has to tolerate white space around the text.
  EXPECT_EQ(ParseGuid("  " + GuidToText(id) + "\n"), id);
}

TEST(GuidTextTest, MalformedTextsFailWithFormatError) {
  // The misplaced-dash and braced rows are 36 characters long, as a good GUID is, so a length
  // check alone would let them pass.
  const char* cases[] = {
      "",
      "not a guid",
      "00112233-4455-6677-8899-aabbccddeef",    // one digit short
      "00112233-4455-6677-8899-aabbccddeeff0",  // one digit over
      "001122334-455-6677-8899-aabbccddeeff",   // dash misplaced
      "00112233-4455-6677-8899-aabbccddeefg",   // not hexadecimal
      "{00112233-4455-6677-8899-aabbccddee}",
  };
  for (const char* text : cases) EXPECT_THROW(ParseGuid(text), FormatError) << text;
}

TEST(GuidTextTest, RandomGuidsDifferAndCarryVersionFour) {
  const Guid a = NewRandomGuid();
  const Guid b = NewRandomGuid();
  EXPECT_NE(a, b);
  EXPECT_FALSE(a.IsEmpty());
  // Index 14 is the first digit of the third group, after 8 digits, a dash, 4 digits and a dash.
  EXPECT_EQ(GuidToText(a)[14], '4');
}

}  // namespace
}  // namespace korvi
