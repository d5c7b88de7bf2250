/*
 * Feeds hand-built CHALLENGE messages to the parser. A fixed 32-byte head is joined to a tail
 * holding the reserved bytes, the target-information descriptor and its data, so each test varies
 * only the part it is about. Malformed input must end in a ResultCodeException with the
 * bad-structure code.
 */
#include <gtest/gtest.h>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/errors/ResultCodes.h"
#include "testsupport/HexBytes.h"
#include "transports/security/NtlmChallengeMessage.h"

namespace korvi {
namespace {

// Signature, type 2, empty target name, flags 0x00000201, challenge 11..18.
const char* const kHead32 =
    "4e 54 4c 4d 53 53 50 00  02 00 00 00  00 00 00 00 30 00 00 00  01 02 00 00  11 12 13 14 15 16 17 18";

std::vector<uint8_t> Message(std::string_view tail) {
  auto bytes = HexBytes(kHead32);
  const auto more = HexBytes(tail);
  bytes.insert(bytes.end(), more.begin(), more.end());
  return bytes;
}

TEST(NtlmChallengeMessage, ReadsFlagsChallengeAndTargetInfo) {
  // After eight reserved bytes the descriptor gives length 3, maximum length 3 and offset 0x30.
  // That is 48, the 32-byte head plus this 16-byte descriptor area, so the data is the last three
  // bytes of a 51-byte message.
  const auto parsed = NtlmChallengeMessage::Parse(Message("00 00 00 00 00 00 00 00  03 00 03 00 30 00 00 00  aa bb cc"));
  EXPECT_EQ(parsed.Flags, 0x201u);
  EXPECT_EQ(std::vector<uint8_t>(parsed.ServerChallenge.begin(), parsed.ServerChallenge.end()),
            HexBytes("11 12 13 14 15 16 17 18"));
  EXPECT_EQ(parsed.TargetInfo, HexBytes("aa bb cc"));
}

TEST(NtlmChallengeMessage, ShortFormWithoutTargetInfoIsAccepted) {
  EXPECT_TRUE(NtlmChallengeMessage::Parse(Message("")).TargetInfo.empty());
}

TEST(NtlmChallengeMessage, MalformedMessagesAreRefusedWithTheBadStructureCode) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  auto wrongSignature = Message("");
  wrongSignature[0] = 'X';
  auto wrongType = Message("");
  auto short31 = Message("");
  short31.pop_back();
  // Byte 8 is the low byte of the little-endian message type, which now reads 3 instead of 2.
  wrongType[8] = 3;
  // Four bytes at offset 48 would end at 52, one past the 51-byte message. Offset 0xFFFFFFFF plus
  // length 1 is 0 in 32-bit arithmetic, which would look in range, so the bounds check must not
  // rely on a sum of that width.
  const Case cases[] = {
      {"empty", {}},
      {"31 bytes", short31},
      {"wrong signature", wrongSignature},
      {"wrong type", wrongType},
      {"target info past the end", Message("00 00 00 00 00 00 00 00  04 00 04 00 30 00 00 00  aa bb cc")},
      {"target info offset past the end", Message("00 00 00 00 00 00 00 00  01 00 01 00 ff ff ff ff  aa")},
      {"offset plus length wraps", Message("00 00 00 00 00 00 00 00  ff ff ff ff ff ff ff ff  aa")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      NtlmChallengeMessage::Parse(c.bytes);
      // This records a failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const ResultCodeException& e) {
      EXPECT_EQ(e.Code(), result_code::kBadStructure);
    }
  }
}

}  // namespace
}  // namespace korvi
